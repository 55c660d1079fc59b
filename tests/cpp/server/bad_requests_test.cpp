// Every kind of bad request gets its status and a JSON {error, message} body.

#include <gtest/gtest.h>

#include <cstdio>

#include "support/backend_fixture.h"
#include "support/nested_json.h"
#include "support/raw_http.h"

namespace tw {
namespace {

using nlohmann::json;

// One row of the table: a label that SCOPED_TRACE prints when the row fails, the raw request with
// HOST still unreplaced, and the status the row expects.
struct BadRequest {
  const char* name;
  std::string request;  // raw HTTP; HOST stands for the service's own authority
  int status;
};

std::string with_host(std::string text, int port) {
  const std::string own = "127.0.0.1:" + std::to_string(port);
  for (size_t at; (at = text.find("HOST")) != std::string::npos;) text.replace(at, 4, own);
  return text;
}

// Puts the extra headers before Content-Type, and sets Content-Length from the body's byte count,
// for example 5 for "{oops". When extra holds its own Content-Length, the request carries two
// length headers; the "two lengths" row relies on this.
std::string json_request(const std::string& method, const std::string& path,
                         const std::string& body, const std::string& extra = "") {
  return method + " " + path + " HTTP/1.1\r\nHost: HOST\r\nConnection: close\r\n" + extra +
         "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

// The head ends at the blank line and there is no body, so each line in extra must end in "\r\n".
std::string get_request(const std::string& path, const std::string& extra = "") {
  return "GET " + path + " HTTP/1.1\r\nHost: HOST\r\nConnection: close\r\n" + extra + "\r\n";
}

// httplib checks the body limit against Content-Length only.
std::string chunked_request(const std::string& path, const std::string& body) {
  char size[32];
  // Chunk sizes are hexadecimal in chunked encoding, so a body of 8192 bytes gets the size line
  // "2000". The zero-size chunk that follows ends the body.
  std::snprintf(size, sizeof size, "%zx", body.size());
  return "PUT " + path +
         " HTTP/1.1\r\nHost: HOST\r\nConnection: close\r\nTransfer-Encoding: chunked\r\n"
         "Content-Type: application/json\r\n\r\n" +
         size + "\r\n" + body + "\r\n0\r\n\r\n";
}

// `count` headers of about `size` bytes each.
std::string many_headers(int count, size_t size) {
  std::string lines;
  for (int i = 0; i < count; ++i) {
    // Each line is "X-Filler-<i>: " followed by size letters. So 200 × 10 gives many small
    // headers, and 10 × 8000 gives a head of about 80 KB with only a few headers.
    lines += "X-Filler-" + std::to_string(i) + ": " + std::string(size, 'a') + "\r\n";
  }
  return lines;
}

// Supplies both n8n headers, so a request gets past the connection check and the case under test
// is what refuses it.
const std::string kN8n = "x-n8n-url: http://127.0.0.1:1\r\nx-n8n-api-key: k\r\n";

// The parse is asked not to throw, so a body that is not JSON comes back as a non-object, and the
// ASSERT then prints that body. A missing or non-text "message" makes get<std::string> throw,
// which also fails the test.
void expect_json_error(const test::RawReply& reply, int status) {
  EXPECT_EQ(reply.status, status);
  auto body = json::parse(reply.body, nullptr, false);
  ASSERT_TRUE(body.is_object()) << reply.body;
  EXPECT_TRUE(body["error"].is_string());
  EXPECT_FALSE(body["message"].get<std::string>().empty());
}

TEST(BadRequests, Table) {
  // No token and a body limit of 4096 bytes. The 5000-byte body and the 8192-byte chunk are each
  // set to pass that limit.
  test::BackendFixture backend("", /*max_body=*/4096);
  const BadRequest cases[] = {
      {"no n8n connection", get_request("/api/workflows"), 400},
      {"n8n url not http",
       get_request("/api/workflows", "x-n8n-url: file:///etc\r\nx-n8n-api-key: k\r\n"), 400},
      {"no api key", get_request("/api/credentials", "x-n8n-url: http://127.0.0.1:1\r\n"), 400},
      {"malformed JSON", json_request("PUT", "/api/pricing", "{oops"), 400},
      {"price table of wrong type",
       json_request("PUT", "/api/pricing", R"({"exact":[],"rules":[]})"), 400},
      {"workflow without nodes", json_request("PUT", "/api/workflows/w1", R"({"name":"x"})", kN8n),
       400},
      {"custom model not text",
       json_request("POST", "/api/custom-models", R"({"providerKey":1,"modelName":"m"})"), 400},
      {"custom model expression",
       json_request("POST", "/api/custom-models", R"({"providerKey":"p","modelName":"={{1}}"})"),
       400},
      {"change log written from outside",
       json_request("POST", "/api/changelog", R"({"entries":[]})"), 405},
      {"limit not a number", get_request("/api/workflow-executions/w1?limit=ten", kN8n), 400},
      {"unknown api path", get_request("/api/nothing-here"), 404},
      {"api path with dot-dot", get_request("/api/../api/pricing"), 404},
      {"page path with dot-dot", get_request("/../etc/passwd"), 404},
      {"file outside the page", get_request("/CMakeLists.txt"), 404},
      {"wrong method", json_request("DELETE", "/api/changelog", ""), 405},
      {"wrong method on pricing base", json_request("PUT", "/api/pricing/base", "{}"), 405},
      {"body over the limit", json_request("PUT", "/api/pricing", std::string(5000, ' ')), 413},
      {"chunked body past the limit", chunked_request("/api/pricing", std::string(8192, ' ')), 411},
      {"more headers than allowed", get_request("/api/pricing", many_headers(200, 10)), 431},
      {"head past its size limit", get_request("/api/pricing", many_headers(10, 8000)), 431},
      {"two lengths", json_request("PUT", "/api/pricing", "{}", "Content-Length: 2000\r\n"), 400},
      {"wrong Host",
       "GET /api/pricing HTTP/1.1\r\nHost: evil.example:80\r\nConnection: close\r\n\r\n", 403},
      {"foreign Origin", get_request("/api/pricing", "Origin: http://evil.example\r\n"), 403},
      {"foreign Origin on a write",
       json_request("POST", "/api/custom-models", R"({"providerKey":"p","modelName":"m"})",
                    "Origin: https://evil.example\r\n"),
       403},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The port is known only at run time, so HOST is filled in here. The "wrong Host" row has no
    // placeholder and keeps its foreign authority.
    expect_json_error(test::raw_http(backend.port(), with_host(c.request, backend.port())),
                      c.status);
  }
}

// A single 20000-byte header. Only a 4xx status is required; the plain request that follows must
// still get 200, which shows the server keeps serving.
TEST(BadRequests, OverLongHeaderIsRefusedAndTheServiceGoesOn) {
  test::BackendFixture backend;
  auto reply = test::raw_http(
      backend.port(),
      with_host(get_request("/api/pricing", "X-Long: " + std::string(20000, 'a') + "\r\n"),
                backend.port()));
  EXPECT_GE(reply.status, 400);
  EXPECT_LT(reply.status, 500);
  auto ok = test::raw_http(backend.port(), with_host(get_request("/api/pricing"), backend.port()));
  EXPECT_EQ(ok.status, 200);
}

TEST(BadRequests, TokenIsRequiredUnderTheShell) {
  // Started with a token, so a missing or wrong x-tokenwarden-token header gives 401 and only the
  // matching value gets 200.
  test::BackendFixture backend("run-token");
  const int port = backend.port();
  expect_json_error(test::raw_http(port, with_host(get_request("/api/pricing"), port)), 401);
  expect_json_error(
      test::raw_http(port,
                     with_host(get_request("/api/pricing", "x-tokenwarden-token: nope\r\n"), port)),
      401);
  auto ok = test::raw_http(
      port, with_host(get_request("/api/pricing", "x-tokenwarden-token: run-token\r\n"), port));
  EXPECT_EQ(ok.status, 200);
}

TEST(BadRequests, DeeplyNestedBodiesAreRefusedAndTheServiceGoesOn) {
  test::BackendFixture backend;
  const int port = backend.port();
  // 100000 nested arrays are placed in three spots: inside a workflow field, as a custom model's
  // name, and as the whole price table. Each must be refused with the nesting message.
  const std::string deep = test::nested_arrays(100000);
  const std::string workflow = R"({"name":"x","nodes":[],"connections":{},"pinData":)" + deep + "}";
  const std::string model = R"({"providerKey":"p","modelName":)" + deep + "}";
  const std::string requests[] = {
      json_request("PUT", "/api/workflows/w1", workflow, kN8n),
      json_request("POST", "/api/custom-models", model),
      json_request("PUT", "/api/pricing", deep),
  };
  for (const auto& request : requests) {
    const auto reply = test::raw_http(port, with_host(request, port));
    expect_json_error(reply, 400);
    EXPECT_NE(reply.body.find("nests deeper than"), std::string::npos) << reply.body;
  }
  // An empty change log afterwards shows the server still answers and the refused workflow wrote
  // nothing.
  EXPECT_EQ(test::raw_http(port, with_host(get_request("/api/changelog"), port)).body, "[]");
}

TEST(BadRequests, ManyRangesDoNotMultiplyAPageFile) {
  test::BackendFixture backend;
  const int port = backend.port();
  const auto whole = test::raw_http(port, with_host(get_request("/app.js"), port));
  ASSERT_EQ(whole.status, 200);
  std::string ranges = "Range: bytes=0-";
  // "bytes=0-" plus 20 copies of ",0-" asks for 21 ranges, each the whole file. The reply must be
  // one plain copy, the same size as the unranged one.
  for (int i = 0; i < 20; ++i) ranges += ",0-";
  const auto reply = test::raw_http(port, with_host(get_request("/app.js", ranges + "\r\n"), port));
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body.size(), whole.body.size());
}

TEST(BadRequests, RefusedWritesChangeNothing) {
  test::BackendFixture backend;
  const int port = backend.port();
  // The reply is ignored on purpose. What counts is that the table with a negative "in" price left
  // the stored table equal to the base one.
  test::raw_http(port, with_host(json_request("PUT", "/api/pricing",
                                              R"({"exact":{"m":{"in":-1,"out":1}},"rules":[]})"),
                                 port));
  auto now = json::parse(test::raw_http(port, with_host(get_request("/api/pricing"), port)).body);
  EXPECT_EQ(now, json(test::BackendFixture::base_table()));
}

}  // namespace
}  // namespace tw
