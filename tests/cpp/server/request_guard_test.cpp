#include "server/http/request_guard.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

struct GuardCase {
  const char* name;
  const char* host;
  const char* origin;
  const char* token;
  bool is_api;
  int status;  // 0: allowed
};

TEST(RequestGuard, Table) {
  const GuardSettings web{5757, ""};
  const GuardSettings shell{5757, "secret-token"};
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
    auto result = check_request(web, {c.host, c.origin, c.token, c.is_api});
    EXPECT_EQ(result ? result->status : 0, c.status);
  }
}

TEST(RequestGuard, TokenIsRequiredOnApiCallsWhenSet) {
  const GuardSettings shell{5757, "secret-token"};
  auto check = [&](const char* token, bool is_api) {
    auto r = check_request(shell, {"127.0.0.1:5757", "", token, is_api});
    return r ? r->status : 0;
  };
  EXPECT_EQ(check("secret-token", true), 0);
  EXPECT_EQ(check("", true), 401);
  EXPECT_EQ(check("secret-tokeN", true), 401);
  EXPECT_EQ(check("secret-token-longer", true), 401);
  EXPECT_EQ(check("", false), 0) << "the page files need no token";
}

}  // namespace
}  // namespace tw
