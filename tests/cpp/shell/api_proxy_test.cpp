/*
 * Checks that ApiProxy forwards a page's API call to a local HTTP server unchanged, and that
 * PageBridge routes bridge messages to it. The fixture starts a test server whose catch-all routes
 * record each request's method, rebuilt target, body and headers under a mutex, then answer a
 * fixed JSON body. Tests build a proxy aimed at that server's port with the run token "run-token"
 * and inspect the single recorded request. A raw-server test checks the method text on the wire.
 * The bridge tests use RecordingReply, which logs each resolve or reject and wakes waiters through
 * a condition variable.
 */
#include "shell/proxy/api_proxy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>

#include "raw_http_server.h"
#include "shell/proxy/page_bridge.h"
#include "shell/startup/port_reservation.h"
#include "support/http_test_server.h"

using namespace tw::shell;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// One request as the backend saw it. The target is the path plus a query rebuilt from the parsed
// params, so it can be compared with the path the page sent.
struct SeenRequest {
  std::string method, target, body;
  httplib::Headers headers;
};

class ApiProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Runs on the server's handler threads, so every write to seen is made under mutex;
    // only_request reads under the same lock.
    auto record = [this](const httplib::Request& request, httplib::Response& response) {
      std::lock_guard lock(mutex);
      std::string target = request.path;
      // Rebuilds the query from httplib's params multimap: each pair appends k=v&, then the
      // trailing & is dropped. For example, params {limit: 5} give /api/workflows?limit=5. A query
      // with several keys would come back ordered by key, not as sent.
      if (!request.params.empty()) {
        target += "?";
        for (const auto& [k, v] : request.params) target += k + "=" + v + "&";
        target.pop_back();
      }
      seen.push_back({request.method, target, request.body, request.headers});
      response.set_content("{\"ok\":true}", "application/json");
    };
    auto& http = server.server();
    // httplib takes the first route that matches: specific ones first.
    http.Get("/api/status500",
             [](const httplib::Request&, httplib::Response& response) { response.status = 500; });
    http.Get("/api/broken-text", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("caf\xe9 \xff!", "text/plain");
    });
    // The same recorder serves GET, PUT and POST, so each test can check which method reached the
    // backend.
    http.Get("/api/.*", record);
    http.Put("/api/.*", record);
    http.Post("/api/.*", record);
    server.start();
  }

  // Builds a proxy with a fresh HttpClient for any port, so a test can aim it at a closed port;
  // proxy() aims it at the fixture's server.
  ApiProxy proxy_on(std::uint16_t port) {
    return ApiProxy(std::make_shared<tw::HttpClient>(), port, "run-token");
  }
  ApiProxy proxy() { return proxy_on(static_cast<std::uint16_t>(server.port())); }

  // Expects exactly one request to have reached the backend. On zero it returns an empty
  // SeenRequest, so the remaining checks fail instead of reading past the vector.
  SeenRequest only_request() {
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen.size(), 1u);
    return seen.empty() ? SeenRequest{} : seen.front();
  }

  // Joins every value stored under name with '|'. A header sent twice shows as a|b, so a duplicate
  // can be told from a single value; an absent header gives an empty string. httplib::Headers
  // compares names without regard to case, so X-Tokenwarden-Token is found under the lower-case
  // name.
  static std::string header_values(const httplib::Headers& headers, const std::string& name) {
    std::string joined;
    auto [from, to] = headers.equal_range(name);
    for (auto it = from; it != to; ++it) joined += (joined.empty() ? "" : "|") + it->second;
    return joined;
  }

  tw::test::HttpTestServer server;
  std::mutex mutex;
  std::vector<SeenRequest> seen;
};

// Unwraps a ProxyResult that is expected to succeed. On a failure it records a test failure
// carrying the proxy's message and returns a default ProxyResponse, so the test can go on.
ProxyResponse success(const ProxyResult& result) {
  EXPECT_TRUE(std::holds_alternative<ProxyResponse>(result))
      << std::get<ProxyFailure>(result).message;
  return std::holds_alternative<ProxyResponse>(result) ? std::get<ProxyResponse>(result)
                                                       : ProxyResponse{};
}

// Counterpart of success: returns the failure message, or an empty string plus a recorded failure
// when the call unexpectedly succeeded.
std::string failure(const ProxyResult& result) {
  EXPECT_TRUE(std::holds_alternative<ProxyFailure>(result));
  return std::holds_alternative<ProxyFailure>(result) ? std::get<ProxyFailure>(result).message : "";
}

// The page's headers, Content-Type included, pass through once each, and the query stays inside
// the path.
TEST_F(ApiProxyTest, GetCarriesThePagesHeadersOnceAndThePathUnchanged) {
  ProxyResponse response = success(proxy().call({"GET",
                                                 "/api/workflows?limit=5",
                                                 std::nullopt,
                                                 {{"x-n8n-url", "http://localhost:5678"},
                                                  {"x-n8n-api-key", "k"},
                                                  {"Content-Type", "application/json"}}}));

  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "{\"ok\":true}");
  SeenRequest request = only_request();
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.target, "/api/workflows?limit=5");
  EXPECT_EQ(header_values(request.headers, "x-n8n-url"), "http://localhost:5678");
  EXPECT_EQ(header_values(request.headers, "x-n8n-api-key"), "k");
  EXPECT_EQ(header_values(request.headers, "Content-Type"), "application/json");
  // The proxy adds the run token given to proxy_on even though the page sent no token header.
  EXPECT_EQ(header_values(request.headers, "x-tokenwarden-token"), "run-token");
  // A body of std::nullopt means nothing is sent, not even a zero Content-Length; compare the
  // empty-body POST below.
  EXPECT_FALSE(request.headers.contains("Content-Length")) << "no body at all";
}

TEST_F(ApiProxyTest, PutBodyArrivesByteForByte) {
  // Non-ASCII text and a trailing newline show that the body is neither re-encoded nor trimmed.
  const std::string body = "{\"name\":\"Flüsse 🌊\",\"nodes\":[]}\n";
  success(proxy().call({"PUT", "/api/workflows/1", body, {{"Content-Type", "application/json"}}}));
  SeenRequest request = only_request();
  EXPECT_EQ(request.method, "PUT");
  EXPECT_EQ(request.body, body);
  EXPECT_EQ(header_values(request.headers, "Content-Type"), "application/json");
}

TEST_F(ApiProxyTest, EmptyBodyIsSentAndNoContentTypeIsInvented) {
  // An empty std::string, unlike std::nullopt, is a present but empty body, so the backend sees
  // Content-Length 0. The page gave no headers, so none is added for the content type.
  success(proxy().call({"POST", "/api/reports", std::string(), {}}));
  SeenRequest request = only_request();
  EXPECT_EQ(header_values(request.headers, "Content-Length"), "0");
  EXPECT_FALSE(request.headers.contains("Content-Type"));
}

TEST_F(ApiProxyTest, ThePagesOwnTokenHeaderIsReplacedByTheRunToken) {
  // The page supplies its own token header in different case. Exactly one value reaches the
  // backend, the run token; header_values would show a|b if both had been sent.
  success(proxy().call({"GET", "/api/x", std::nullopt, {{"X-Tokenwarden-Token", "forged"}}}));
  EXPECT_EQ(header_values(only_request().headers, "x-tokenwarden-token"), "run-token");
}

TEST_F(ApiProxyTest, ErrorStatusesAndBrokenTextAreStillReplies) {
  // A 500 from the backend is still a ProxyResponse, not a ProxyFailure: the page gets the status
  // and the empty body.
  ProxyResponse error = success(proxy().call({"GET", "/api/status500", std::nullopt, {}}));
  EXPECT_EQ(error.status, 500);
  EXPECT_EQ(error.body, "");

  // The backend answers with bytes that are not valid UTF-8. The proxy still returns a reply with
  // those bytes replaced, and to_json embeds the resulting text as a JSON string.
  ProxyResponse text = success(proxy().call({"GET", "/api/broken-text", std::nullopt, {}}));
  EXPECT_EQ(text.body, "caf\xEF\xBF\xBD \xEF\xBF\xBD!");
  EXPECT_EQ(to_json(text), "{\"status\":200,\"body\":\"caf\xEF\xBF\xBD \xEF\xBF\xBD!\"}");
}

TEST_F(ApiProxyTest, BackendDownFailsWithTheClientsText) {
  // Nothing listens on this port, so the call fails at the connection, and the failure text is
  // expected to include the port number.
  const std::uint16_t closed = ReservedPort::bind_loopback().port();  // released at once
  std::string message = failure(proxy_on(closed).call({"GET", "/api/x", std::nullopt, {}}));
  EXPECT_THAT(message, HasSubstr(std::to_string(closed)));
}

// The raw server records each request's text exactly as received, so the request line can be
// compared byte for byte.
TEST(ApiProxyRaw, MethodIsSentAsGivenAndInvalidRequestsAreNeverSent) {
  test::RawHttpServer raw;
  ApiProxy proxy(std::make_shared<tw::HttpClient>(), raw.port(), "t");

  // Each of these must be refused before anything is sent: an empty method, a method containing a
  // space, a path beginning with '@' instead of '/', a header value carrying CR LF, and a header
  // name containing a space.
  for (const ProxyRequest& bad : std::vector<ProxyRequest>{
           {"", "/api/x", std::nullopt, {}},
           {"GET X", "/api/x", std::nullopt, {}},
           {"GET", "@evil.example/api/x", std::nullopt, {}},
           {"GET", "/api/x", std::nullopt, {{"x-n8n-url", "a\r\nx-injected: 1"}}},
           {"GET", "/api/x", std::nullopt, {{"bad name", "v"}}},
       }) {
    EXPECT_FALSE(failure(proxy.call(bad)).empty());
  }
  // Only the two method cases are held to the exact text "bad method"; the others just need some
  // message.
  EXPECT_EQ(failure(proxy.call({"", "/api/x", std::nullopt, {}})), "bad method");
  EXPECT_EQ(failure(proxy.call({"GET X", "/api/x", std::nullopt, {}})), "bad method");
  // The raw server received nothing, so all the refusals above happened locally.
  EXPECT_THAT(raw.requests(), IsEmpty());

  // Lower-case and unknown methods are valid tokens and go out unchanged, neither upper-cased nor
  // refused.
  success(proxy.call({"get", "/api/x", std::nullopt, {}}));
  success(proxy.call({"PURGE", "/api/x", std::nullopt, {}}));
  std::vector<std::string> requests = raw.requests();
  ASSERT_EQ(requests.size(), 2u);
  // starts_with checks only the request line; the headers follow it.
  EXPECT_TRUE(requests[0].starts_with("get /api/x HTTP/1.1\r\n")) << requests[0];
  EXPECT_TRUE(requests[1].starts_with("PURGE /api/x HTTP/1.1\r\n")) << requests[1];
}

// The page's side: replies arrive on the "UI thread" (here: recorded in order).
class RecordingReply : public BridgeReply {
 public:
  // Holds references to the test's log, mutex and condition variable, so these must outlive every
  // reply. Each resolve or reject appends "name ..." to the log.
  RecordingReply(std::string name, std::vector<std::string>& log, std::mutex& mutex,
                 std::condition_variable& changed)
      : name_(std::move(name)), log_(log), mutex_(mutex), changed_(changed) {}
  void resolve_json(const std::string& json) override { record(name_ + " " + json); }
  void reject(const std::string& message) override { record(name_ + " rejected: " + message); }

 private:
  // Appends and notifies while holding the lock, so a waiter that re-checks its predicate on the
  // log cannot miss an entry.
  void record(const std::string& entry) {
    std::lock_guard lock(mutex_);
    log_.push_back(entry);
    changed_.notify_all();
  }
  std::string name_;
  std::vector<std::string>& log_;
  std::mutex& mutex_;
  std::condition_variable& changed_;
};

// The packaged page's URL. PageBridge answers messages only from this page, as
// AnswersOnlyThePackedPage checks.
constexpr const char* kPage = "tokenwarden://app/index.html";

// Two calls that block in the server must not delay a third, fast call, so the bridge must not
// handle calls one at a time.
TEST(PageBridge, AFastCallIsNotHeldUpBySlowOnes) {
  tw::test::HttpTestServer server;
  std::mutex release_mutex;
  std::condition_variable release;
  bool fast_done = false;
  // Each slow handler blocks until the test sets fast_done, which happens only after the fast
  // reply has been logged. If calls were served one after another, this test would never finish.
  server.server().Get("/api/slow", [&](const httplib::Request&, httplib::Response& response) {
    std::unique_lock lock(release_mutex);
    release.wait(lock, [&] { return fast_done; });
    response.set_content("slow", "text/plain");
  });
  server.server().Get("/api/fast", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("fast", "text/plain");
  });
  server.start();

  std::vector<std::string> log;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::function<void()>> ui_tasks;
  {
    auto proxy =
        std::make_shared<const ApiProxy>(std::make_shared<tw::HttpClient>(), server.port(), "t");
    // The dispatch function runs each task immediately, on whichever thread calls it.
    PageBridge bridge(proxy, [](std::function<void()> task) { task(); });
    auto send = [&](const std::string& name, const std::string& path) {
      // Splices the path into an api_proxy message; body null means no body is sent.
      bridge.on_message(
          kPage,
          R"({"cmd":"api_proxy","method":"GET","path":")" + path + R"(","body":null,"headers":{}})",
          std::make_unique<RecordingReply>(name, log, mutex, changed));
    };
    send("slow1", "/api/slow");
    send("slow2", "/api/slow");
    send("fast", "/api/fast");
    {
      std::unique_lock lock(mutex);
      // Waits for the first log entry, which must be the fast reply, since both slow calls are
      // still held by the server.
      changed.wait(lock, [&] { return !log.empty(); });
      EXPECT_EQ(log.front(), R"(fast {"status":200,"body":"fast"})");
    }
    {
      // fast_done is set under release_mutex before notifying, so a slow handler checking its
      // predicate cannot miss the change.
      std::lock_guard lock(release_mutex);
      fast_done = true;
    }
    release.notify_all();
    std::unique_lock lock(mutex);
    // Waits for both slow replies inside the block, so the bridge and proxy are destroyed only
    // after every reply is logged.
    changed.wait(lock, [&] { return log.size() == 3; });
  }
  // The two slow replies can finish in either order, hence the unordered match.
  EXPECT_THAT(log, ::testing::UnorderedElementsAre(R"(fast {"status":200,"body":"fast"})",
                                                   R"(slow1 {"status":200,"body":"slow"})",
                                                   R"(slow2 {"status":200,"body":"slow"})"));
}

// Every message here is refused, so the proxy's port 1 is never contacted. Refusals arrive
// synchronously, so the log can be checked straight after the loop.
TEST(PageBridge, OtherCommandsAndBadArgumentsAreRefusedAtOnce) {
  std::vector<std::string> log;
  std::mutex mutex;
  std::condition_variable changed;
  PageBridge bridge(std::make_shared<const ApiProxy>(std::make_shared<tw::HttpClient>(), 1, "t"),
                    [](std::function<void()> task) { task(); });
  // Covers an unknown command, a missing method, a non-string path, a non-string header value and
  // a top-level array. ElementsAre also checks that the refusals come back in the order sent.
  for (const char* message :
       {R"({"cmd":"open_program","path":"/bin/sh"})", R"({"cmd":"api_proxy","path":"/api/x"})",
        R"({"cmd":"api_proxy","method":"GET","path":7})",
        R"({"cmd":"api_proxy","method":"GET","path":"/a","headers":{"a":1}})", R"([1,2])"}) {
    bridge.on_message(kPage, message, std::make_unique<RecordingReply>("m", log, mutex, changed));
  }
  EXPECT_THAT(
      log, ElementsAre("m rejected: command \"open_program\" not found",
                       "m rejected: invalid args for command api_proxy: missing key method",
                       "m rejected: invalid args for command api_proxy: path must be a string",
                       "m rejected: invalid args for command api_proxy: header a must be a string",
                       "m rejected: invalid message: expected an object"));
}

// Any other page in the view (were one to get there) finds the bridge closed,
// before anything reaches the backend.
TEST(PageBridge, AnswersOnlyThePackedPage) {
  tw::test::HttpTestServer server;
  // An atomic, because the handler increments it on the server's thread while the test reads it.
  std::atomic<int> calls = 0;
  server.server().Get("/api/pricing", [&](const httplib::Request&, httplib::Response& response) {
    ++calls;
    response.set_content("{}", "application/json");
  });
  server.start();
  std::vector<std::string> log;
  std::mutex mutex;
  std::condition_variable changed;
  PageBridge bridge(
      std::make_shared<const ApiProxy>(std::make_shared<tw::HttpClient>(), server.port(), "t"),
      [](std::function<void()> task) { task(); });
  const std::string call = R"({"cmd":"api_proxy","method":"GET","path":"/api/pricing"})";
  // Includes near misses: the same scheme with a different host, and an empty page URL.
  for (const char* page : {"http://127.0.0.1:5678/", "data:text/html,x", "file:///tmp/x.html",
                           "about:blank", "tokenwarden://app.evil/index.html", ""}) {
    bridge.on_message(page, call, std::make_unique<RecordingReply>(page, log, mutex, changed));
  }
  // All six are refused synchronously, so the log is complete without any waiting.
  EXPECT_EQ(log.size(), 6u);
  for (const auto& line : log)
    EXPECT_THAT(line, HasSubstr("rejected: the shell answers only its own page"));
  // Zero hits shows that the refusal comes before the proxy makes any request.
  EXPECT_EQ(calls, 0);
}

}  // namespace
