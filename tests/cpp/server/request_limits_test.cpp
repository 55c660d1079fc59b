/*
 * Tests the checks run on the bytes buffered for a request. check_request_bytes sorts them into a
 * Refusal with its status, a PartialRequest that may be waiting to send "100 Continue", or a
 * WholeRequest whose size covers only the first request's head and body. Further tests cover
 * parse_request_head, refusal_reply, and lane_of, which picks the worker lane for a route.
 */
#include "server/http/request_limits.h"

#include <gtest/gtest.h>

#include "server/http/request_lane.h"

namespace tw {
namespace {

// Small limits let each one be crossed by short inputs: a 200-byte head, 3 headers and a 10-byte
// body.
constexpr RequestLimits kLimits{/*max_head_bytes=*/200, /*max_headers=*/3, /*max_body_bytes=*/10};

// The request line is 21 bytes. The blank line after the given header lines ends the head.
std::string head(const std::string& lines) { return "PUT /api/x HTTP/1.1\r\n" + lines + "\r\n"; }

TEST(RequestLimits, JudgesWhatHasArrived) {
  struct Case {
    const char* name;
    std::string received;
    int refused;          // 0: not refused
    size_t whole;         // size of a whole request; 0: still partial
    bool wants_continue;  // partial and waiting for "100 Continue"
  };
  // Sizes traced: "GET / HTTP/1.1\r\n" (16) plus "Host: a\r\n" (9) plus "\r\n" (2) gives 27. With
  // head(): 21 + 19 for the Content-Length line + 2 gives a 42-byte head, and the 3-byte body
  // makes 45. The trailing "GET" is the start of the next request and is never counted.
  const Case cases[] = {
      {"head not ended", "GET / HTTP/1.1\r\nHost: a\r\n", 0, 0, false},
      {"head without body", "GET / HTTP/1.1\r\nHost: a\r\n\r\nGET", 0, 27, false},
      {"body complete", head("Content-Length: 3\r\n") + "abcGET", 0, 45, false},
      {"body partial", head("Content-Length: 3\r\n") + "ab", 0, 0, false},
      {"body awaited after 100 Continue", head("Content-Length: 3\r\nExpect: 100-continue\r\n"), 0,
       0, true},
      {"request line ending in a bare LF", "GET / HTTP/1.1\nHost: a\n\r\n", 400, 0, false},
      {"body past the limit", head("Content-Length: 11\r\n"), 413, 0, false},
      {"length not a number", head("Content-Length: -1\r\n"), 400, 0, false},
      {"two lengths", head("Content-Length: 1\r\nContent-Length: 2\r\n"), 400, 0, false},
      {"chunked", head("Transfer-Encoding: chunked\r\n"), 411, 0, false},
      {"too many headers", head("A: 1\r\nB: 2\r\nC: 3\r\nD: 4\r\n"), 431, 0, false},
      {"unended head past the limit", "GET / HTTP/1.1\r\nA: " + std::string(300, 'a'), 431, 0,
       false},
      {"ended head past the limit", head("A: " + std::string(300, 'a') + "\r\n"), 431, 0, false},
      {"no request line", "\r\n\r\n", 400, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto check = check_request_bytes(c.received, kLimits);
    // The expected variant follows the first non-zero field: refused, then whole, else partial. A
    // failed ASSERT ends the whole test at that row.
    if (c.refused) {
      ASSERT_TRUE(std::holds_alternative<Refusal>(check));
      EXPECT_EQ(std::get<Refusal>(check).status, c.refused);
    } else if (c.whole) {
      ASSERT_TRUE(std::holds_alternative<WholeRequest>(check));
      EXPECT_EQ(std::get<WholeRequest>(check).size, c.whole);
    } else {
      ASSERT_TRUE(std::holds_alternative<PartialRequest>(check));
      EXPECT_EQ(std::get<PartialRequest>(check).expects_continue, c.wants_continue);
    }
  }
}

TEST(RequestLimits, HeaderValuesStayAsSent) {
  // Header names are looked up without regard to case. The value loses its surrounding blanks but
  // is not decoded, so %41 and + stay as sent. The empty header and the line ending in a bare LF
  // are dropped, which leaves one header.
  const auto head = parse_request_head(
      "GET /a?b HTTP/1.1\r\nX-N8n-Api-Key:  abc%41+x \r\nNo-Value:\r\nbare LF line\n\r\n");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->method, "GET");
  EXPECT_EQ(head->target, "/a?b");
  ASSERT_EQ(head->headers.size(), 1u);
  EXPECT_EQ(head->header("x-n8n-api-key"), "abc%41+x");
}

TEST(RequestLimits, RefusalIsACompleteJsonReply) {
  // refusal_reply gives a status line with its reason phrase and a Content-Length that matches the
  // JSON body of error code and message.
  const std::string reply = refusal_reply({413, "payload_too_large", "Too large."});
  const std::string body = R"({"error":"payload_too_large","message":"Too large."})";
  EXPECT_TRUE(reply.starts_with("HTTP/1.1 413 Payload Too Large\r\n"));
  EXPECT_NE(reply.find("Content-Length: " + std::to_string(body.size()) + "\r\n"),
            std::string::npos);
  EXPECT_TRUE(reply.ends_with("\r\n\r\n" + body));
}

// Routes are matched by whole path segment, and the query is ignored. So /api/pricingx and
// /api/report-settingsx are not the local routes and fall to Outbound.
TEST(RequestLane, OnlyCallsThatWaitOnN8nLeaveTheLocalWorkers) {
  struct Case {
    const char* method;
    const char* target;
    RequestLane lane;
  };
  const Case cases[] = {
      {"GET", "/app.js", RequestLane::Local},
      {"GET", "/", RequestLane::Local},
      {"PUT", "/api/pricing", RequestLane::Local},
      {"GET", "/api/pricing/base?x=1", RequestLane::Local},
      {"GET", "/api/changelog", RequestLane::Local},
      {"GET", "/api/custom-models", RequestLane::Local},
      {"GET", "/api/update/status", RequestLane::Local},
      {"GET", "/api/reports/r1", RequestLane::Local},
      {"GET", "/api/report-settings", RequestLane::Local},
      {"PUT", "/api/report-settings", RequestLane::Local},
      {"GET", "/api/service", RequestLane::Local},
      {"GET", "/metrics", RequestLane::Local},
      {"GET", "/readyz", RequestLane::Local},
      {"GET", "/api/workflows", RequestLane::Outbound},
      {"GET", "/api/pricingx", RequestLane::Outbound},
      {"POST", "/api/reports/generate", RequestLane::Outbound},
      {"POST", "/api/stats/w1", RequestLane::Outbound},
      {"GET", "/api/credentials", RequestLane::Outbound},
      {"GET", "/api/report-settingsx", RequestLane::Outbound},
      {"POST", "/api/reports/test-email", RequestLane::Outbound},
      {"POST", "/api/reports/n8n-email-setup", RequestLane::Outbound},
      {"POST", "/api/reports/r1/email", RequestLane::Outbound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(lane_of(RequestHead{c.method, c.target, {}}), c.lane);
  }
}

}  // namespace
}  // namespace tw
