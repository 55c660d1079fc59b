// /api/connections against an n8n stand-in: a key is checked with n8n before
// it is stored, replies never carry it, and a visit of a connection the
// collector has just listed is answered from the ledger.

#include <gtest/gtest.h>

#include "ledger_fake_n8n.h"
#include "support/backend_fixture.h"
#include "support/free_port.h"

namespace tw {
namespace {

using nlohmann::json;

// One hour in milliseconds.
constexpr int64_t kHour = 3600 * 1000;

class ConnectionRoutesTest : public ::testing::Test {
 protected:
  // Any method other than POST or PUT is sent as DELETE, and the body is then dropped.
  httplib::Result send(const std::string& method, const std::string& path, const json& body) {
    auto c = backend.client();
    if (method == "POST") return c.Post(path.c_str(), body.dump(), "application/json");
    if (method == "PUT") return c.Put(path.c_str(), body.dump(), "application/json");
    return c.Delete(path.c_str());
  }
  // Uses EXPECT rather than ASSERT, so the helper still returns the parsed body when the add
  // fails.
  json add(const std::string& name, const std::string& key = test::FakeN8n::kKey) {
    auto res =
        send("POST", "/api/connections", {{"name", name}, {"url", n8n.url()}, {"apiKey", key}});
    EXPECT_TRUE(res);
    EXPECT_EQ(res->status, 200) << res->body;
    return test::body_of(res);
  }
  json list() { return test::body_of(backend.client().Get("/api/connections")); }

  test::ExecutionsN8n n8n;
  test::BackendFixture backend;
};

TEST_F(ConnectionRoutesTest, AddListRenameAndRemove) {
  const json added = add("Production");
  EXPECT_EQ(added["name"], "Production");
  // With a short key, no characters are shown. Compare the masked "••••WXYZ" that a longer key
  // gives.
  EXPECT_EQ(added["apiKey"], "••••") << "a key this short shows none of its characters";
  EXPECT_EQ(added.dump().find(test::FakeN8n::kKey), std::string::npos);
  EXPECT_EQ(n8n.requests().size(), 1u) << "checked with n8n first";
  const std::string path = "/api/connections/" + std::to_string(added["id"].get<int64_t>());

  // Adding the same URL and key again returns the existing id rather than a second connection.
  EXPECT_EQ(add("Same again")["id"], added["id"]) << "the same n8n and key are one connection";
  auto renamed = send("PUT", path, {{"name", "Staging"}});
  EXPECT_EQ(test::body_of(renamed)["name"], "Staging");
  json listed = list();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["name"], "Staging");
  // The collector has not run, so there is no collection time yet.
  EXPECT_TRUE(listed[0]["lastCollectedAt"].is_null());
  EXPECT_EQ(listed.dump().find(test::FakeN8n::kKey), std::string::npos);

  EXPECT_EQ(send("DELETE", path, nullptr)->status, 200);
  EXPECT_EQ(list(), json::array());
  // A second DELETE, an update of a removed id and a non-numeric id all give 404.
  EXPECT_EQ(send("DELETE", path, nullptr)->status, 404);
  EXPECT_EQ(send("PUT", path, {{"name", "x"}})->status, 404);
  EXPECT_EQ(send("PUT", "/api/connections/abc", {{"name", "x"}})->status, 404);
}

TEST_F(ConnectionRoutesTest, WhatN8nRefusesOrCannotAnswerIsNotStored) {
  auto refused = send("POST", "/api/connections", {{"url", n8n.url()}, {"apiKey", "wrong"}});
  EXPECT_EQ(refused->status, 400);
  EXPECT_EQ(test::body_of(refused)["error"], "n8n_refused_key");

  // A port that was free when chosen, so nothing should answer there; this gives the 502 path.
  const std::string nobody = "http://127.0.0.1:" + std::to_string(test::free_port());
  auto unreachable = send("POST", "/api/connections", {{"url", nobody}, {"apiKey", "k"}});
  EXPECT_EQ(unreachable->status, 502);
  EXPECT_EQ(test::body_of(unreachable)["error"], "n8n_unreachable");

  EXPECT_EQ(send("POST", "/api/connections", {{"url", n8n.url()}})->status, 400);
  // None of the three refused posts left a connection behind.
  EXPECT_EQ(list(), json::array());

  const json added = add("Production");
  const std::string path = "/api/connections/" + std::to_string(added["id"].get<int64_t>());
  // A refused new key, and a new URL sent without a key, are both 400. The stored key must stay
  // the original one.
  EXPECT_EQ(send("PUT", path, {{"apiKey", "wrong"}})->status, 400);
  EXPECT_EQ(send("PUT", path, {{"url", nobody}})->status, 400) << "a new address needs its key";
  EXPECT_EQ(backend.connections().find(added["id"].get<int64_t>())->connection.api_key,
            test::FakeN8n::kKey);
}

TEST_F(ConnectionRoutesTest, AVisitAfterARoundIsAnsweredFromTheLedger) {
  const int64_t now = now_epoch_ms();
  n8n.add_workflow("wf1", "Summaries", true);
  for (int id = 1; id <= 3; ++id) {
    // Runs 1 to 3 start 9, 8 and 7 hours ago.
    n8n.put(test::summarizer_run(id, "wf1", now - (10 - id) * kHour, "gpt-4o", 100, 10));
  }
  add("Production");
  backend.collector().collect();
  EXPECT_TRUE(list()[0]["lastCollectedAt"].is_string());

  auto visit = [&](const char* query) {
    auto res = backend.client().Post((std::string("/api/stats/wf1?range=180d") + query).c_str(),
                                     test::n8n_headers(n8n.url(), test::FakeN8n::kKey), "{}",
                                     "application/json");
    EXPECT_EQ(res->status, 200) << res->body;
    return test::body_of(res);
  };
  n8n.clear_requests();
  const json first = visit("");
  // Right after a collector round, the stats come from the ledger with no request to n8n. Two
  // visits share the same asOf, which is the connection's lastCollectedAt.
  EXPECT_EQ(n8n.requests(), std::vector<std::string>()) << "no request to n8n";
  EXPECT_EQ(first["fetchedTotal"], 3);
  EXPECT_EQ(first["asOf"], list()[0]["lastCollectedAt"]);
  EXPECT_EQ(visit("")["asOf"], first["asOf"]);
  EXPECT_EQ(n8n.requests(), std::vector<std::string>());

  n8n.put(test::summarizer_run(4, "wf1", now - kHour, "gpt-4o", 100, 10));
  const json fresh = visit("&fresh=1");
  EXPECT_FALSE(n8n.requests().empty()) << "the refresh button lists afresh";
  EXPECT_EQ(fresh["fetchedTotal"], 4);
  // fresh=1 lists n8n again, so run 4 is counted. The ISO timestamps share one format, so
  // comparing them as strings orders them in time.
  EXPECT_GT(fresh["asOf"].get<std::string>(), first["asOf"].get<std::string>());
}

}  // namespace
}  // namespace tw
