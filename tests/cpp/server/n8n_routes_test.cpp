// The n8n-facing routes against an in-process server that plays n8n.

#include <gtest/gtest.h>

#include <atomic>

#include "shell/raw_http_server.h"
#include "support/backend_fixture.h"
#include "support/fake_n8n.h"
#include "support/gzip_bomb.h"
#include "support/nested_json.h"

namespace tw {
namespace {

using nlohmann::json;

// The two nodes sharing credential c1 appear in every workflow. The third node's credential is "c"
// plus the id, so w1, w2 and w3 yield cw1, cw2 and cw3.
json workflow(const std::string& id, bool active) {
  return {{"id", id},
          {"name", "wf " + id},
          {"active", active},
          {"updatedAt", "2026-12-01T10:00:00.000Z"},
          {"nodes",
           {{{"name", "Model"},
             {"type", "@n8n/n8n-nodes-langchain.lmChatOpenAi"},
             {"credentials", {{"openAiApi", {{"id", "c1"}, {"name", "Main OpenAI"}}}}}},
            {{"name", "Spare"},
             {"type", "@n8n/n8n-nodes-langchain.lmChatOpenAi"},
             {"credentials", {{"openAiApi", {{"id", "c1"}, {"name", "Main OpenAI"}}}}}},
            {{"name", "Claude"},
             {"type", "@n8n/n8n-nodes-langchain.lmChatAnthropic"},
             {"credentials", {{"anthropicApi", {{"id", "c" + id}, {"name", "Claude " + id}}}}}}}},
          {"connections", json::object()}};
}

// An execution whose run data holds provider-reported usage on one node (two
// runs) and an estimate on another.
json execution_record() {
  // The Model node reports 42 tokens on each of two runs. Fallback adds an estimate of 8, and the
  // Webhook node has no model data. The expected total is 42 + 42 + 8 = 92.
  json usage = {{"promptTokens", 30}, {"completionTokens", 12}, {"totalTokens", 42}};
  json estimate = {{"promptTokens", 5}, {"completionTokens", 3}, {"totalTokens", 8}};
  // This wraps counts in run data under the ai_languageModel output, at its first item of its
  // first branch.
  auto run = [](const json& counts, const char* key) {
    return json{{"data", {{"ai_languageModel", {{{{"json", {{key, counts}}}}}}}}}};
  };
  return {{"id", 101},
          {"status", "success"},
          {"mode", "webhook"},
          {"startedAt", "2026-12-10T08:00:00.000Z"},
          {"stoppedAt", "2026-12-10T08:00:02.500Z"},
          {"data",
           {{"resultData",
             {{"runData",
               {{"Model", {run(usage, "tokenUsage"), run(usage, "tokenUsage")}},
                {"Fallback", {run(estimate, "tokenUsageEstimate")}},
                {"Webhook", {{{"data", {{"main", json::array()}}}}}}}}}}}}};
}

// 300 MiB of JSON whitespace in about 300 KB of gzip; built once, before any request.
const std::string& gzip_bomb_reply() {
  // As a function-local static, the bomb is built on first call from SetUp, before any request,
  // and shared by every test. 300u << 20 is 300 MiB.
  static const std::string bomb = test::gzip_bomb(300u << 20);
  return bomb;
}

class N8nRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string& bomb = gzip_bomb_reply();
    auto& s = n8n.server();
    // Page one holds w1 and w2 with cursor page-2. Page two holds w3, which is inactive. With
    // active=true the fake filters like n8n, so the active listing has two workflows.
    s.Get("/api/v1/workflows", [](const httplib::Request& req, httplib::Response& res) {
      const bool active_only = req.get_param_value("active") == "true";
      json page;
      if (req.get_param_value("cursor") == "page-2") {
        page = {{"data", {workflow("w3", false)}}, {"nextCursor", nullptr}};
      } else {
        page = {{"data", {workflow("w1", true), workflow("w2", true)}}, {"nextCursor", "page-2"}};
      }
      if (active_only) {
        json kept = json::array();
        for (auto& w : page["data"])
          if (w["active"]) kept.push_back(w);
        page["data"] = kept;
      }
      res.set_content(page.dump(), "application/json");
    });
    // Special ids pick the failure the fake sends: 404, an HTML page, 100000 nested arrays, the
    // gzip bomb or a 500. Any other id gets an active workflow with that id.
    s.Get("/api/v1/workflows/(.+)", [&bomb](const httplib::Request& req, httplib::Response& res) {
      if (req.matches[1] == "missing") {
        res.status = 404;
        res.set_content(R"({"message":"Not Found"})", "application/json");
        return;
      }
      if (req.matches[1] == "html") {
        res.set_content("<html>login</html>", "text/html");
        return;
      }
      if (req.matches[1] == "deep") {
        res.set_content(test::nested_arrays(100000), "application/json");
        return;
      }
      if (req.matches[1] == "bomb") {
        res.set_header("Content-Encoding", "gzip");
        res.set_content(bomb, "application/octet-stream");
        return;
      }
      if (req.matches[1] == "crash") {
        res.status = 500;
        res.set_content(R"({"message":"boom"})", "application/json");
        return;
      }
      res.set_content(workflow(req.matches[1], true).dump(), "application/json");
    });
    // A settings.binaryMode field gets a 400 with a validation message. Otherwise the body is
    // echoed back with the path id and a new updatedAt, as a save.
    s.Put("/api/v1/workflows/(.+)", [](const httplib::Request& req, httplib::Response& res) {
      auto body = json::parse(req.body);
      if (body.contains("settings") && body["settings"].contains("binaryMode")) {
        res.status = 400;
        res.set_content(
            R"({"message":"request/body/settings must NOT have additional properties"})",
            "application/json");
        return;
      }
      body["id"] = req.matches[1];
      body["updatedAt"] = "2026-12-13T00:00:00.000Z";
      res.set_content(body.dump(), "application/json");
    });
    // The fake refuses to list credentials with 405 until credentials_listed is set, then serves
    // two pages. The first page includes a data field.
    s.Get("/api/v1/credentials", [this](const httplib::Request& req, httplib::Response& res) {
      if (credentials_listed && req.get_param_value("cursor") == "p2") {
        res.set_content(R"({"data":[{"id":"k2","name":"Claude","type":"anthropicApi"}],)"
                        R"("nextCursor":null})",
                        "application/json");
      } else if (credentials_listed) {
        res.set_content(R"({"data":[{"id":"k1","name":"Key","type":"openAiApi","data":"x"}],)"
                        R"("nextCursor":"p2"})",
                        "application/json");
      } else {
        res.status = 405;
        res.set_content(R"({"message":"GET method not allowed"})", "application/json");
      }
    });
    // The query parameters are copied into the one record. Tests check them through
    // n8n.requests().
    s.Get("/api/v1/executions", [](const httplib::Request& req, httplib::Response& res) {
      json list = {{"data", {execution_record()}}, {"nextCursor", nullptr}};
      list["data"][0]["workflowId"] = req.get_param_value("workflowId");
      list["data"][0]["limit"] = req.get_param_value("limit");
      list["data"][0]["includeData"] = req.get_param_value("includeData");
      res.set_content(list.dump(), "application/json");
    });
    // Routes are registered before start, so no request can reach the server before its handlers
    // exist.
    n8n.start();
  }

  httplib::Result get(const std::string& path, const std::string& key = test::FakeN8n::kKey) {
    auto c = backend.client();
    // Stopping a 300 MiB bomb at 256 MiB takes the backend seconds on a busy machine.
    c.set_read_timeout(60);
    return c.Get(path.c_str(), test::n8n_headers(n8n.url() + "/", key));
  }

  test::FakeN8n n8n;
  test::BackendFixture backend;
  // Set by the test, read by the fake's handler threads.
  std::atomic<bool> credentials_listed = false;
};

TEST_F(N8nRoutesTest, WorkflowListFollowsEveryPage) {
  // includeInactive=1 lists every workflow, following the cursor to page two. Without it the
  // backend asks n8n for active=true.
  auto all = test::body_of(get("/api/workflows?includeInactive=1"));
  ASSERT_TRUE(all.is_array());
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[2]["id"], "w3");

  auto active = test::body_of(get("/api/workflows"));
  ASSERT_EQ(active.size(), 2u);
  EXPECT_NE(n8n.requests().back().find("active=true"), std::string::npos);
}

TEST_F(N8nRoutesTest, IdentifiersAreEncodedIntoN8nPaths) {
  // Decoded ids are re-encoded before reaching n8n, so a slash or space cannot change the path.
  // Lone dots are encoded so they are not read as . or .. segments. An already-encoded %2E%2E
  // comes out the same.
  const std::pair<const char*, const char*> cases[] = {
      {"/api/workflows/a%2Fb%20c%3F", "GET /api/v1/workflows/a%2Fb%20c%3F"},
      {"/api/workflows/.", "GET /api/v1/workflows/%2E"},
      {"/api/workflows/..", "GET /api/v1/workflows/%2E%2E"},
      {"/api/workflows/%2E%2E", "GET /api/v1/workflows/%2E%2E"},
  };
  for (const auto& [path, reaching_n8n] : cases) {
    SCOPED_TRACE(path);
    auto res = get(path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(n8n.requests().back(), reaching_n8n);
  }
}

// httplib URL-decodes header values; an API key may hold a '%'. n8n's own
// server does not decode, so this one keeps the request as it arrived.
TEST(N8nHeaders, TheApiKeyReachesN8nAsSent) {
  // RawHttpServer keeps requests exactly as they arrived. The key holds %41, a plus and an invalid
  // %zz, and none of them may be decoded or altered.
  shell::test::RawHttpServer n8n;
  test::BackendFixture backend;
  // The reply is ignored; only the request line and headers n8n received matter here.
  backend.client().Get(
      "/api/workflows/w1",
      test::n8n_headers("http://127.0.0.1:" + std::to_string(n8n.port()), "abc%41+x%zz"));
  const auto requests = n8n.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].find("\r\nX-N8N-API-KEY: abc%41+x%zz\r\n"), std::string::npos)
      << requests[0];
}

TEST_F(N8nRoutesTest, PutSendsTheWorkflowAndReturnsTheSavedOne) {
  auto c = backend.client();
  json body = workflow("w1", true);
  // The body sent has no id, as the page sends it. The saved reply gets its id from the path.
  body.erase("id");
  body["nodes"][0]["parameters"] = {{"model", "gpt-4o-mini"}};
  body["settings"] = {{"executionOrder", "v1"}};
  auto res = c.Put("/api/workflows/w1", test::n8n_headers(n8n.url(), test::FakeN8n::kKey),
                   body.dump(), "application/json");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200);
  auto saved = json::parse(res->body);
  EXPECT_EQ(saved["nodes"][0]["parameters"]["model"], "gpt-4o-mini");
  EXPECT_EQ(saved["updatedAt"], "2026-12-13T00:00:00.000Z");

  // n8n's own refusal reaches the page with n8n's status and message.
  body["settings"]["binaryMode"] = "separate";
  res = c.Put("/api/workflows/w1", test::n8n_headers(n8n.url(), test::FakeN8n::kKey), body.dump(),
              "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  EXPECT_EQ(json::parse(res->body)["message"],
            "request/body/settings must NOT have additional properties");
}

TEST_F(N8nRoutesTest, CredentialsFallBackToThoseTheWorkflowsReference) {
  // Before credentials_listed is set, n8n refuses the list. Credentials then come from the
  // workflows' nodes, with c1 listed once and cw1 to cw3 in workflow order. cw3 appears even
  // though w3 is inactive, so this fallback reads inactive workflows as well.
  auto creds = test::body_of(get("/api/credentials"));
  ASSERT_TRUE(creds.is_array());
  // c1 is shared by two nodes of three workflows: listed once.
  std::vector<std::string> ids;
  for (auto& c : creds) ids.push_back(c["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"c1", "cw1", "cw2", "cw3"}));
  EXPECT_EQ(creds[0]["name"], "Main OpenAI");
  EXPECT_EQ(creds[0]["type"], "openAiApi");

  // n8n's own list, every page of it.
  credentials_listed = true;
  creds = test::body_of(get("/api/credentials"));
  ASSERT_EQ(creds.size(), 2u);
  // The data field n8n sent for k1 is dropped.
  EXPECT_EQ(creds[0], json({{"id", "k1"}, {"name", "Key"}, {"type", "openAiApi"}}))
      << "only id, name and type leave the service";
  EXPECT_EQ(creds[1]["id"], "k2");
}

TEST_F(N8nRoutesTest, RecentExecutionsCarryDurationsAndTokenSums) {
  // The id "w 1" arrives as %20 and is passed on encoded. durationMs is stoppedAt minus startedAt,
  // 2.5 s. tokens is the 92 summed from the run data. The numeric id 101 comes back as a string.
  auto list = test::body_of(get("/api/workflow-executions/w%201?limit=10"));
  ASSERT_EQ(list.size(), 1u);
  const auto& e = list[0];
  EXPECT_EQ(e["id"], "101");
  EXPECT_EQ(e["status"], "success");
  EXPECT_EQ(e["mode"], "webhook");
  EXPECT_EQ(e["startedAt"], "2026-12-10T08:00:00.000Z");
  EXPECT_EQ(e["durationMs"], 2500);
  EXPECT_EQ(e["tokens"], 42 + 42 + 8);
  EXPECT_NE(n8n.requests().back().find("workflowId=w%201"), std::string::npos);
  EXPECT_NE(n8n.requests().back().find("includeData=true"), std::string::npos);
}

struct ErrorCase {
  const char* path;
  const char* key;
  int status;
  const char* message_part;
};

TEST_F(N8nRoutesTest, N8nFailuresReachThePageWithAFittingStatus) {
  // The table covers a 404 kept as 404, a wrong key as 401, and the non-JSON, 500, too-deep and
  // too-large replies as 502. Each has an error string and a message holding the reason.
  const ErrorCase cases[] = {
      {"/api/workflows/missing", test::FakeN8n::kKey, 404, "Not Found"},
      {"/api/workflows", "wrong-key", 401, "unauthorized"},
      {"/api/workflows/html", test::FakeN8n::kKey, 502, "did not answer with JSON"},
      {"/api/workflows/crash", test::FakeN8n::kKey, 502, "boom"},
      {"/api/workflows/deep", test::FakeN8n::kKey, 502, "nests deeper than"},
      {"/api/workflows/bomb", test::FakeN8n::kKey, 502, "sent too much"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto res = get(c.path, c.key);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    auto body = json::parse(res->body);
    EXPECT_TRUE(body["error"].is_string());
    EXPECT_NE(body["message"].get<std::string>().find(c.message_part), std::string::npos)
        << body.dump();
  }
}

// An n8n (or a proxy) that hands out a fresh cursor with every page.
TEST(WorkflowPaging, EndlessCursorsStop) {
  // Every page carries a new cursor. If the rows repeat, the listing ends with the two distinct
  // workflows. If each page brings new rows, the listing is stopped with a 502.
  struct Case {
    const char* name;
    bool new_rows_each_page;
    int status;
    size_t rows;
  };
  const Case cases[] = {
      {"same rows on every page", false, 200, 2},
      {"new rows on every page", true, 502, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<int> pages = 0;  // counted by the fake's handler threads: outlives it
    test::FakeN8n n8n;
    n8n.server().Get("/api/v1/workflows", [&](const httplib::Request&, httplib::Response& res) {
      const int page = ++pages;
      // An id of "w" gives the same wa and wb on every page. The page number gives new ids each
      // time.
      const std::string id = c.new_rows_each_page ? std::to_string(page) : "w";
      const json reply = {{"data", {workflow(id + "a", true), workflow(id + "b", true)}},
                          {"nextCursor", "cursor-" + std::to_string(page)}};
      res.set_content(reply.dump(), "application/json");
    });
    n8n.start();
    test::BackendFixture backend;
    auto res =
        backend.client().Get("/api/workflows", test::n8n_headers(n8n.url(), test::FakeN8n::kKey));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status) << res->body;
    const auto body = json::parse(res->body);
    if (c.status == 200) {
      EXPECT_EQ(body.size(), c.rows);
    } else {
      EXPECT_NE(body["message"].get<std::string>().find("the listing was stopped"),
                std::string::npos);
    }
  }
}

// 250 MiB of "{},{},…" in about 250 KB of gzip: within the byte cap of execution
// pages, refused after a few megabytes by the count of elements.
TEST(N8nReplyLimits, ExpandingListsAreStoppedWhileTheyArrive) {
  // A static local can be used by the captureless handler lambdas below. 250u << 20 is 250 MiB.
  static const std::string expanding = test::gzip_expanding_list(250u << 20);
  test::FakeN8n n8n;
  // The three list endpoints all serve the same expanding body, so each reader must apply its
  // element count.
  for (const char* path : {"/api/v1/workflows", "/api/v1/executions", "/api/v1/credentials"}) {
    n8n.server().Get(path, [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Content-Encoding", "gzip");
      res.set_content(expanding, "application/json");
    });
  }
  n8n.start();
  test::BackendFixture backend;
  // Each backend route reading one of those lists must fail with 502, naming the cap on JSON
  // elements.
  for (const char* path : {"/api/workflows", "/api/workflow-executions/w1", "/api/credentials"}) {
    SCOPED_TRACE(path);
    auto res = backend.client().Get(path, test::n8n_headers(n8n.url(), test::FakeN8n::kKey));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 502);
    const std::string message = json::parse(res->body)["message"];
    EXPECT_NE(message.find("sent too much"), std::string::npos) << message;
    EXPECT_NE(message.find("JSON elements"), std::string::npos) << message;
  }
}

TEST_F(N8nRoutesTest, UnreachableN8nIsA502WithTheReason) {
  auto c = backend.client();
  // Port 1 on loopback is expected to refuse the connection, which must come back as a 502 saying
  // n8n cannot be reached.
  auto res = c.Get("/api/workflows", test::n8n_headers("http://127.0.0.1:1"));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 502);
  EXPECT_NE(json::parse(res->body)["message"].get<std::string>().find("Cannot reach n8n"),
            std::string::npos);
}

}  // namespace
}  // namespace tw
