// Saving a model switch through the backend against a stand-in that keeps a
// published version and a draft as n8n 2.x does; and the client's publish and
// unpublish on both generations.

#include <gtest/gtest.h>

#include "server/errors/domain_error.h"
#include "server/mail/base64.h"
#include "server/n8n/n8n_client.h"
#include "support/backend_fixture.h"
#include "support/fake_n8n.h"

namespace tw {
namespace {

using json = nlohmann::json;

// Both the fake's state and the request bodies are built from this one node, so the change log
// differs only in the model string.
json chat_nodes(const std::string& model) {
  return json::array({{{"name", "Chat"},
                       {"type", "@n8n/n8n-nodes-langchain.lmChatOpenAi"},
                       {"parameters", {{"model", model}}}}});
}

// One workflow as n8n 2.x keeps it: the draft in `nodes`, what runs in
// `activeVersion`. A PUT publishes unless told publishIfActive=false.
class DraftingN8n {
 public:
  explicit DraftingN8n(std::string release) : release_(std::move(release)) {
    auto& s = fake.server();
    s.Get("/", [this](const httplib::Request&, httplib::Response& res) {
      // The root page carries the release as `n8n@<release>` inside base64 JSON in the sentry meta
      // tag, where the client reads the running version.
      const std::string tag = base64_encode(json{{"release", "n8n@" + release_}}.dump());
      res.set_content("<meta name=\"n8n:config:sentry\" content=\"" + tag + "\">", "text/html");
    });
    s.Get("/api/v1/workflows/w1", [this](const httplib::Request&, httplib::Response& res) {
      // Handler threads share the workflow state with the test thread, so every route takes the
      // mutex.
      std::lock_guard lock(mutex_);
      res.set_content(reply().dump(), "application/json");
    });
    s.Put("/api/v1/workflows/w1", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      // A refused write answers 400 with an n8n-style validation message and changes no state.
      if (refuse_writes) {
        res.status = 400;
        res.set_content(R"({"message":"request/body must NOT have additional properties"})",
                        "application/json");
        return;
      }
      // Only the nodes of the body are kept; the rest of the body is ignored.
      draft_nodes = json::parse(req.body)["nodes"];
      // Saves are numbered from v3 on, since v1 is the starting version and v2 is the editor's
      // draft.
      version_id = "v" + std::to_string(++saves_ + 2);
      // Any value other than exactly `false`, including no parameter, publishes the new version.
      if (req.get_param_value("publishIfActive") != "false") publish(version_id);
      res.set_content(reply().dump(), "application/json");
    });
    fake.start();
  }

  // The editor saved a draft over what is published.
  void editor_saves(const std::string& model) {
    std::lock_guard lock(mutex_);
    // The draft moves to v2 while the published id stays v1, which is the shape treated as an
    // unpublished draft.
    draft_nodes = chat_nodes(model);
    version_id = "v2";
  }

  json reply() const {
    // Top-level nodes are the draft and `activeVersion` holds what runs; updatedAt never changes,
    // so only a different base time can mismatch. Callers already hold the mutex.
    return {{"id", "w1"},
            {"name", "Support"},
            {"active", true},
            {"updatedAt", "2026-12-13T00:00:00.000Z"},
            {"versionId", version_id},
            {"activeVersionId", active_version_id},
            {"nodes", draft_nodes},
            {"connections", json::object()},
            {"activeVersion", {{"versionId", active_version_id}, {"nodes", published_nodes}}}};
  }

  // Tests set these fields and read them after a backend call has returned.
  test::FakeN8n fake;
  json draft_nodes = chat_nodes("gpt-4o");
  json published_nodes = chat_nodes("gpt-4o");
  std::string version_id = "v1";
  std::string active_version_id = "v1";
  bool refuse_writes = false;

 private:
  void publish(const std::string& version) {
    // Publishing copies the draft into what runs and points the published id at the new version.
    active_version_id = version;
    published_nodes = draft_nodes;
  }

  std::string release_;
  std::mutex mutex_;
  int saves_ = 0;
};

class WorkflowWriteRoutesTest : public ::testing::Test {
 protected:
  httplib::Result put(DraftingN8n& n8n, const std::string& model, const std::string& query) {
    json body = {{"name", "Support"},
                 {"nodes", chat_nodes(model)},
                 {"connections", json::object()},
                 {"settings", json::object()}};
    // The headers point the backend at the fake with its key; the query carries the loaded
    // versions.
    return backend.client().Put(("/api/workflows/w1" + query).c_str(),
                                test::n8n_headers(n8n.fake.url(), test::FakeN8n::kKey), body.dump(),
                                "application/json");
  }

  // The change log without its time stamps.
  json changelog() {
    json entries = test::body_of(backend.client().Get("/api/changelog"));
    for (auto& entry : entries) {
      // Every entry must have a string time stamp, which is then removed so the entries compare
      // exactly.
      EXPECT_TRUE(entry["ts"].is_string()) << entry;
      entry.erase("ts");
    }
    return entries;
  }

  test::BackendFixture backend;
};

TEST_F(WorkflowWriteRoutesTest, APublishedWorkflowWithoutADraftIsSavedAndPublished) {
  DraftingN8n n8n("2.40.7");
  // This basis matches the fake's starting state, so no guard refuses.
  auto res = put(n8n, "gpt-4o-mini", "?baseVersionId=v1&basePublishedVersionId=v1");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  // What runs changed, so the PUT was sent without `publishIfActive=false`.
  EXPECT_EQ(n8n.published_nodes[0]["parameters"]["model"], "gpt-4o-mini");
  EXPECT_EQ(n8n.fake.requests().back(), "PUT /api/v1/workflows/w1");
  // The entry carries no author, because this save was sent without a person's token.
  EXPECT_EQ(changelog(), json::array({{{"workflowId", "w1"},
                                       {"workflowName", "Support"},
                                       {"nodeName", "Chat"},
                                       {"field", "model"},
                                       {"from", "gpt-4o"},
                                       {"to", "gpt-4o-mini"}}}));
}

TEST_F(WorkflowWriteRoutesTest, APersonsSaveIsLoggedUnderTheirName) {
  DraftingN8n n8n("2.40.7");
  const std::string token = backend.services().users.add("ed", Role::kEditor).token;
  httplib::Headers headers = test::n8n_headers(n8n.fake.url(), test::FakeN8n::kKey);
  // The token header identifies the person, whose name the log entry records.
  headers.emplace(kTokenHeader, token);
  const json body = {{"name", "Support"},
                     {"nodes", chat_nodes("gpt-4o-mini")},
                     {"connections", json::object()},
                     {"settings", json::object()}};
  auto res = backend.client().Put("/api/workflows/w1?baseVersionId=v1&basePublishedVersionId=v1",
                                  headers, body.dump(), "application/json");
  ASSERT_EQ(res->status, 200) << res->body;
  const auto entries = backend.services().changelog.list();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["author"], "ed");
  EXPECT_EQ(entries[0]["to"], "gpt-4o-mini");
}

TEST_F(WorkflowWriteRoutesTest, AWriteThatN8nRefusesLeavesNoChangeLog) {
  DraftingN8n n8n("2.40.7");
  // n8n's 400 reaches the caller, and the empty log shows entries are written only after n8n
  // accepts the write.
  n8n.refuse_writes = true;
  auto res = put(n8n, "gpt-4o-mini", "?baseVersionId=v1&basePublishedVersionId=v1");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  EXPECT_EQ(changelog(), json::array());
}

TEST_F(WorkflowWriteRoutesTest, AnUnpublishedDraftIsRefusedAndNothingIsWritten) {
  DraftingN8n n8n("2.40.7");
  n8n.editor_saves("gpt-4.1");
  // The basis matches the draft state, so only the draft rule refuses this write.
  auto res = put(n8n, "gpt-4o-mini", "?baseVersionId=v2&basePublishedVersionId=v1");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 409);
  EXPECT_EQ(test::body_of(res)["error"], "n8n_unpublished_draft");
  EXPECT_NE(std::string(test::body_of(res)["message"]).find("Publish or discard the draft"),
            std::string::npos);
  // The refusal comes after reading the workflow and before any write.
  EXPECT_EQ(n8n.fake.requests(), (std::vector<std::string>{"GET /api/v1/workflows/w1"}));
  EXPECT_EQ(n8n.published_nodes[0]["parameters"]["model"], "gpt-4o");
  EXPECT_EQ(n8n.draft_nodes[0]["parameters"]["model"], "gpt-4.1");
  EXPECT_EQ(changelog(), json::array());
}

TEST_F(WorkflowWriteRoutesTest, SavingIntoTheDraftLeavesWhatRunsAlone) {
  DraftingN8n n8n("2.40.7");
  n8n.editor_saves("gpt-4.1");
  // `intoDraft=1` asks for the write to stay in the draft.
  auto res = put(n8n, "gpt-4o-mini", "?baseVersionId=v2&basePublishedVersionId=v1&intoDraft=1");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  // The backend tells n8n not to publish the new version.
  EXPECT_EQ(n8n.fake.requests().back(), "PUT /api/v1/workflows/w1?publishIfActive=false");
  EXPECT_EQ(n8n.draft_nodes[0]["parameters"]["model"], "gpt-4o-mini");
  EXPECT_EQ(n8n.published_nodes[0]["parameters"]["model"], "gpt-4o");
  // The reply passed back is the fake's, with the published id still v1.
  EXPECT_EQ(test::body_of(res)["activeVersionId"], "v1");
  // What this write changed: the draft's model, not the one that runs.
  const json entries = changelog();
  ASSERT_EQ(entries.size(), 1u) << entries;
  // `from` is the draft's model gpt-4.1, not gpt-4o, which still runs.
  EXPECT_EQ(entries[0]["from"], "gpt-4.1");
  EXPECT_EQ(entries[0]["to"], "gpt-4o-mini");
  EXPECT_EQ(entries[0]["draft"], true);
}

TEST_F(WorkflowWriteRoutesTest, AReleaseThatWouldPublishTheDraftIsRefusedTheDraftSave) {
  // 2.34.2 is a release the plan refuses to save into a draft.
  DraftingN8n n8n("2.34.2");
  n8n.editor_saves("gpt-4.1");
  auto res = put(n8n, "gpt-4o-mini", "?baseVersionId=v2&basePublishedVersionId=v1&intoDraft=1");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 409);
  EXPECT_EQ(test::body_of(res)["error"], "n8n_draft_saving_unsupported");
  // The message names the release that was found.
  EXPECT_NE(std::string(test::body_of(res)["message"]).find("2.34.2"), std::string::npos);
  EXPECT_EQ(n8n.published_nodes[0]["parameters"]["model"], "gpt-4o");
}

TEST_F(WorkflowWriteRoutesTest, AWorkflowChangedSinceItWasLoadedIsNotOverwritten) {
  DraftingN8n n8n("2.40.7");
  for (const char* query : {"?baseVersionId=v0", "?basePublishedVersionId=v0",
                            "?baseUpdatedAt=2026-12-01T00:00:00.000Z"}) {
    // Each query gives only one base field, and each differs from the fake's state.
    auto res = put(n8n, "gpt-4o-mini", query);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 409) << query;
    EXPECT_EQ(test::body_of(res)["error"], "workflow_changed") << query;
  }
  for (const auto& request : n8n.fake.requests())
    EXPECT_TRUE(request.starts_with("GET ")) << request;
  // No PUT was made and nothing was logged for any of the three.
  EXPECT_EQ(changelog(), json::array());
}

TEST_F(WorkflowWriteRoutesTest, TheVersionRouteNamesTheRelease) {
  DraftingN8n n8n("2.40.7");
  auto c = backend.client();
  auto res = c.Get("/api/n8n/version", test::n8n_headers(n8n.fake.url(), test::FakeN8n::kKey));
  // 2.40.7 is reported as supported and as able to save into a draft.
  EXPECT_EQ(test::body_of(res),
            json({{"version", "2.40.7"}, {"supported", true}, {"savesIntoDraft", true}}));
}

// Publishing and unpublishing as a later guard needs them, on both generations.
TEST(N8nClientPublishing, EachGenerationGetsItsOwnRoutes) {
  test::FakeN8n n8n;
  bool publish_routes = true;
  auto answer = [&publish_routes](const httplib::Request& req, httplib::Response& res) {
    // publish and unpublish are the newer routes; activate and deactivate are the aliases, which
    // always answer.
    const bool new_route = req.path.ends_with("/publish") || req.path.ends_with("/unpublish");
    if (new_route && !publish_routes) {
      res.status = 404;
      res.set_content(R"({"message":"not found"})", "application/json");
      return;
    }
    // The reply echoes the request body, so the test can see what the client sent.
    res.set_content(json{{"id", "w1"}, {"body", req.body}}.dump(), "application/json");
  };
  // One pattern route answers all four actions.
  n8n.server().Post("/api/v1/workflows/w1/(publish|unpublish|activate|deactivate)", answer);
  n8n.start();
  HttpClient http;
  N8nClient client(http, {n8n.url(), test::FakeN8n::kKey});
  const SemanticVersion v1{1, 123, 81, {}};
  const SemanticVersion v2{2, 40, 7, {}};

  client.unpublish_workflow("w1", v1);
  client.publish_workflow("w1", v1);
  client.unpublish_workflow("w1", v2);
  const auto undone = client.publish_workflow("w1", v2, "v7");
  // Publishing a named version sends that version id in the body.
  EXPECT_EQ(json::parse(std::string(undone["body"])), json({{"versionId", "v7"}}));
  // An early 2.x knows only the aliases.
  publish_routes = false;
  client.publish_workflow("w1", v2, "v7");
  client.unpublish_workflow("w1", v2);
  // A 1.x release uses only the aliases. A 2.x release uses the newer routes, and when one answers
  // 404 the client tries the matching alias next, which gives the publish-then-activate and
  // unpublish-then-deactivate pairs at the end.
  EXPECT_EQ(n8n.requests(), (std::vector<std::string>{
                                "POST /api/v1/workflows/w1/deactivate",
                                "POST /api/v1/workflows/w1/activate",
                                "POST /api/v1/workflows/w1/unpublish",
                                "POST /api/v1/workflows/w1/publish",
                                "POST /api/v1/workflows/w1/publish",
                                "POST /api/v1/workflows/w1/activate",
                                "POST /api/v1/workflows/w1/unpublish",
                                "POST /api/v1/workflows/w1/deactivate",
                            }));
  // A workflow that is not there stays an error.
  EXPECT_THROW(client.publish_workflow("gone", v2), DomainError);
}

}  // namespace
}  // namespace tw
