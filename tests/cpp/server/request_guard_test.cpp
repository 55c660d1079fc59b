/*
 * Tests the request guard that checks the Host and Origin headers, the token check on /api/ calls,
 * the bind policy and the parsing of Bearer headers. status_of runs check_request and then
 * Authenticator::identify in that order, so a 403 from the guard hides whatever the token would
 * have given. Each table row is named in a SCOPED_TRACE, so a failing row says which case it was.
 */
#include "server/http/request_guard.h"

#include <gtest/gtest.h>

#include <variant>

#include "server/http/authenticator.h"
#include "server/http/bind_policy.h"

namespace tw {
namespace {

// One table row: the Host and Origin headers, the token sent, whether the path is under /api/, and
// the status expected.
struct GuardCase {
  const char* name;
  const char* host;
  const char* origin;
  const char* token;
  bool is_api;
  int status;  // 0: allowed
};

// The guard, then for /api/ calls the token: the order the server checks them in.
int status_of(const GuardSettings& settings, const GuardCase& c) {
  // check_request holds a refusal only when the request is refused. An empty result lets the call
  // go on to the token step.
  if (auto refusal = check_request(settings, {c.host, c.origin})) return refusal->status;
  if (!c.is_api) return 0;
  // identify returns a variant that holds a Refusal when the token does not pass. Any other
  // alternative counts as allowed.
  const auto caller = Authenticator(settings.token, {}).identify(c.token);
  const auto* refusal = std::get_if<Refusal>(&caller);
  return refusal ? refusal->status : 0;
}

TEST(RequestGuard, Table) {
  // Port 5757 with no token and no bind address: only loopback names on exactly that port pass,
  // and any Origin must be that same http address.
  const GuardSettings web{5757, "", ""};
  const GuardSettings shell{5757, "secret-token", ""};
  const GuardCase cases[] = {
      {"own address", "127.0.0.1:5757", "", "", true, 0},
      {"localhost any case", "LocalHost:5757", "", "", true, 0},
      {"same-origin page", "127.0.0.1:5757", "http://127.0.0.1:5757", "", true, 0},
      {"page via localhost", "localhost:5757", "http://localhost:5757", "", true, 0},
      {"rebinding name", "evil.example:5757", "", "", true, 403},
      {"other port", "127.0.0.1:80", "", "", true, 403},
      {"no port", "127.0.0.1", "", "", true, 403},
      {"empty host", "", "", "", true, 403},
      {"prefix trick", "127.0.0.1:57570", "", "", true, 403},
      {"foreign origin", "127.0.0.1:5757", "http://evil.example", "", true, 403},
      {"origin lookalike", "127.0.0.1:5757", "http://127.0.0.1:5757.evil.example", "", true, 403},
      {"https origin", "127.0.0.1:5757", "https://127.0.0.1:5757", "", true, 403},
      {"null origin", "127.0.0.1:5757", "null", "", true, 403},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(status_of(web, c), c.status);
  }
}

TEST(RequestGuard, TokenIsRequiredOnApiCallsWhenSet) {
  const GuardSettings shell{5757, "secret-token", ""};
  auto check = [&](const char* token, bool is_api) {
    return status_of(shell, {"", "127.0.0.1:5757", "", token, is_api, 0});
  };
  EXPECT_EQ(check("secret-token", true), 0);
  EXPECT_EQ(check("", true), 401);
  // The token is compared whole and by case: a changed last letter or an added suffix each get
  // 401.
  EXPECT_EQ(check("secret-tokeN", true), 401);
  EXPECT_EQ(check("secret-token-longer", true), 401);
  EXPECT_EQ(check("", false), 0) << "the page files need no token";
}

TEST(RequestGuard, WithATokenAnyHostMayAskButOnlyItsOwnPagesAndOnlyWithTheToken) {
  // Web mode behind a reverse proxy, or bound beyond loopback.
  const GuardSettings web{5757, "s3cret", "0.0.0.0"};
  const GuardCase cases[] = {
      {"public name", "tw.example.com", "", "s3cret", true, 0},
      {"page of that name", "tw.example.com", "https://tw.example.com", "s3cret", true, 0},
      {"page over plain http", "10.0.0.5:5757", "http://10.0.0.5:5757", "s3cret", true, 0},
      {"loopback page", "127.0.0.1:5757", "http://127.0.0.1:5757", "s3cret", true, 0},
      {"page files need no token", "tw.example.com", "", "", false, 0},
      {"no token", "tw.example.com", "", "", true, 401},
      {"wrong token", "tw.example.com", "https://tw.example.com", "s3crex", true, 401},
      {"another site's page", "tw.example.com", "https://evil.example", "s3cret", true, 403},
      {"rebound name's page", "evil.example:5757", "http://evil.example:5757", "", true, 401},
      {"origin of another port", "tw.example.com", "https://tw.example.com:8443", "s3cret", true,
       403},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(status_of(web, c), c.status);
  }
}

TEST(RequestGuard, AnotherLoopbackBindIsOwnToo) {
  const GuardSettings v6{5757, "", "::1"};
  // An IPv6 bind address is matched in its bracketed Host form. Another address in the same style,
  // [::2], is refused.
  EXPECT_FALSE(check_request(v6, {"[::1]:5757", "http://[::1]:5757"}));
  EXPECT_TRUE(check_request(v6, {"[::2]:5757", ""}));
  const GuardSettings other{5757, "", "127.0.0.2"};
  EXPECT_FALSE(check_request(other, {"127.0.0.2:5757", ""}));
}

TEST(BindPolicy, LoopbackAlwaysOtherAddressesOnlyWithAToken) {
  struct Case {
    const char* address;
    bool without_token, with_token;
  };
  const Case cases[] = {
      {"127.0.0.1", true, true},  {"127.8.9.10", true, true}, {"::1", true, true},
      {"localhost", true, true},  {"0.0.0.0", false, true},   {"::", false, true},
      {"192.0.2.7", false, true}, {"128.0.0.1", false, true}, {"host.example", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    // bind_refusal is empty when the bind is allowed; its second argument says whether a token is
    // set. The 127/8 range, ::1 and localhost pass either way. Wildcards and other literal
    // addresses pass only with a token. A host name other than localhost, or an empty address,
    // never passes.
    EXPECT_EQ(!bind_refusal(c.address, false), c.without_token);
    EXPECT_EQ(!bind_refusal(c.address, true), c.with_token);
  }
}

TEST(RequestGuard, BearerCredentialsAreTheTokenOfABearerHeaderOnly) {
  // The scheme is matched without regard to case. Blanks around the token are dropped, but blanks
  // inside it are kept. Another scheme, a missing token or no space after "Bearer" each give an
  // empty string.
  const std::pair<const char*, const char*> cases[] = {
      {"Bearer abc", "abc"}, {"bearer abc", "abc"}, {"BEARER   abc  ", "abc"}, {"Basic YWJj", ""},
      {"Bearer", ""},        {"Bearer   ", ""},     {"Bearerabc", ""},         {"", ""},
      {"Token abc", ""},     {"Bearer a b", "a b"},
  };
  for (const auto& [header, credentials] : cases) {
    SCOPED_TRACE(header);
    EXPECT_EQ(bearer_credentials(header), credentials);
  }
}

}  // namespace
}  // namespace tw
