// Domain errors as the page sees them: the router answers each kind with its
// status and the error's own `{error, message}`; n8n's refusals keep n8n's status.

#include "server/http/error_status.h"

#include <gtest/gtest.h>

#include "server/errors/domain_error.h"
#include "server/http/router.h"

namespace tw {
namespace {

// Pairs a thrown error with the HTTP status the router must answer.
struct StatusCase {
  DomainError error;
  int status;
};

// n8n refusals keep n8n's own status (404, 413). The other n8n, mail and reply-size kinds answer
// 502, internal answers 500 and unavailable answers 503.
const StatusCase kCases[] = {
    {invalid_input("\"lang\" must be zh or en."), 400},
    {not_found("No report 7."), 404},
    {DomainError(ErrorKind::kConflict, "workflow_changed", "Changed in n8n."), 409},
    {n8n_refused(404, "Not Found"), 404},
    {n8n_refused(413, "Response too large"), 413},
    {DomainError(ErrorKind::kN8nUnreachable, "n8n_unreachable", "Cannot reach n8n."), 502},
    {DomainError(ErrorKind::kN8nBadReply, "n8n_bad_reply", "Not JSON."), 502},
    {DomainError(ErrorKind::kN8nFailed, "n8n_error", "n8n answered 503"), 502},
    {DomainError(ErrorKind::kReplyTooLarge, "n8n_reply_too_large", "Too much."), 502},
    {DomainError(ErrorKind::kMailFailed, "mail_failed", "The mail was not sent."), 502},
    {DomainError(ErrorKind::kInternal, "xlsx_failed", "No workbook."), 500},
    {DomainError(ErrorKind::kUnavailable, "database_unreachable", "No answer."), 503},
};

TEST(ErrorStatus, EachKindAnswersItsStatusWithTheErrorsOwnBody) {
  for (const StatusCase& c : kCases) {
    // Names the failing case by its error code.
    SCOPED_TRACE(c.error.error);
    EXPECT_EQ(http_status_of(c.error), c.status);

    // Each case checks the mapping twice: directly through http_status_of, and end to end through
    // a fresh Router whose handler throws the error.
    Router router;
    router.add("GET", "/api/fails",
               [&c](const ApiRequest&) -> nlohmann::ordered_json { throw c.error; });
    httplib::Request req;
    req.method = "GET";
    req.target = req.path = "/api/fails";
    httplib::Response res;
    router.dispatch(req, res);
    EXPECT_EQ(res.status, c.status);
    const auto body = nlohmann::json::parse(res.body);
    EXPECT_EQ(body["error"], c.error.error);
    // The body's message is the error's what() text, unchanged.
    EXPECT_EQ(body["message"], c.error.what());
  }
}

TEST(ErrorStatus, AnN8nRefusalIsNamedByItsStatus) {
  const DomainError refused = n8n_refused(403, "Forbidden");
  EXPECT_EQ(refused.kind, ErrorKind::kN8nRefused);
  // The refusal's error code is "n8n_" followed by the status.
  EXPECT_EQ(refused.error, "n8n_403");
  EXPECT_EQ(refused.n8n_status, 403);
}

}  // namespace
}  // namespace tw
