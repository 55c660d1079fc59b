// Spend guards end to end in the backend: rules through the API, a trip after
// a round over the ledger, its action against a stand-in n8n (deactivation,
// a model switch, a workflow changed meanwhile, a refusal), the webhook, undo,
// the backtest, and cooldowns that hold across a restart.

#include <gtest/gtest.h>

#include <mutex>

#include "common/time_util.h"
#include "support/backend_fixture.h"
#include "support/fake_n8n.h"

namespace tw {
namespace {

using json = nlohmann::json;
using Json = nlohmann::ordered_json;

// Exercises spend guards through the backend: rules go in through its HTTP API, rounds run
// directly on the guard service, and the ledger is filled with one-dollar executions. Actions land
// on WorkflowN8n, which serves one workflow and records what the backend wrote. Each test adds a
// rule and records enough calls to cross its threshold. It then runs a round and reads the trips
// back over the API. backend.clock_ms pins the backend's notion of now, so windows, cooldowns and
// timestamps are fixed, and tests move it forward to step past a cooldown. kMinute is one minute
// in milliseconds, the unit of every time here.
constexpr int64_t kMinute = 60 * 1000;

// One workflow "w1" with one OpenAI chat model, as n8n 1.x keeps it. The fake's
// handler threads change its state: mutex_ guards the members declared after it
// (up to `fake`), which the test reads and sets only through the accessors.
class WorkflowN8n {
 public:
  // GET answers the workflow and, once start_moving was called, first counts a save, so each read
  // shows a newer updatedAt. PUT keeps the model and settings it was sent. activate/deactivate set
  // active_ unless a refusal is set, in which case they answer 400 with that text as the message.
  WorkflowN8n() {
    auto& s = fake.server();
    s.Get("/api/v1/workflows/w1", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      if (moving_) ++saves_;  // someone saves in the editor between any two reads
      res.set_content(reply().dump(), "application/json");
    });
    s.Put("/api/v1/workflows/w1", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      const json body = json::parse(req.body);
      // Only the first node's model parameter is kept, so a PUT must send the chat node first in
      // its node list.
      model_ = body["nodes"][0]["parameters"]["model"];
      put_settings_ = body["settings"];
      ++saves_;
      res.set_content(reply().dump(), "application/json");
    });
    // Each handler captures its verb as a pointer to a string literal, which lives for the whole
    // program.
    for (const char* verb : {"activate", "deactivate"}) {
      s.Post(std::string("/api/v1/workflows/w1/") + verb,
             [this, verb](const httplib::Request&, httplib::Response& res) {
               std::lock_guard lock(mutex_);
               if (!refusal_.empty()) {
                 res.status = 400;
                 res.set_content(json{{"message", refusal_}}.dump(), "application/json");
                 return;
               }
               // Any verb other than "activate" leaves the workflow inactive.
               active_ = std::string(verb) == "activate";
               res.set_content(reply().dump(), "application/json");
             });
    }
    fake.start();
  }

  bool active() const {
    std::lock_guard lock(mutex_);
    return active_;
  }
  json model() const {
    std::lock_guard lock(mutex_);
    return model_;
  }
  json put_settings() const {
    std::lock_guard lock(mutex_);
    return put_settings_;
  }
  void start_moving() {
    std::lock_guard lock(mutex_);
    moving_ = true;
  }
  void refuse(const std::string& message) {
    std::lock_guard lock(mutex_);
    refusal_ = message;
  }

 private:
  // Called with mutex_ held.
  json reply() const {
    return {{"id", "w1"},
            {"name", "Support bot"},
            {"active", active_},
            {"updatedAt", "2026-12-13T00:00:0" + std::to_string(saves_ % 10) + ".000Z"},
            {"nodes", json::array({{{"name", "Chat"},
                                    {"type", "@n8n/n8n-nodes-langchain.lmChatOpenAi"},
                                    {"parameters", {{"model", model_}}}}})},
            {"connections", json::object()},
            {"settings", {{"executionOrder", "v1"}, {"binaryMode", "separate"}}}};
  }

  mutable std::mutex mutex_;
  bool active_ = true;
  // The model starts as a resource-locator object; a switch must write into this shape, and an
  // undo must restore it exactly.
  json model_ = {{"__rl", true}, {"value", "gpt-4o"}, {"mode", "list"}};
  bool moving_ = false;
  // Empty means activate and deactivate succeed.
  std::string refusal_;
  json put_settings_;
  // Counts PUTs, plus GETs made after start_moving.
  int saves_ = 0;

 public:
  // Declared last: its handler threads use the members above until it stops.
  test::FakeN8n fake;
};

class GuardServiceTest : public ::testing::Test {
 protected:
  // Registers a connection to the server's URL with its key; rules name it by connection_id.
  // Fixing clock_ms makes every round run at `now` until a test moves it.
  void SetUp() override {
    connection_id =
        backend.connections().add("n8n", N8nConnection{n8n.fake.url(), test::FakeN8n::kKey}).id;
    backend.clock_ms = now;
  }

  // One execution with a call of gpt-4o costing a dollar ($2.5 a million input tokens).
  void dollar_call(int64_t id, int64_t started_ms, const std::string& workflow = "w1",
                   const CustomData& tags = {}) {
    // 400,000 input tokens at $2.5 a million come to exactly $1.00, so each call adds one dollar
    // to its window.
    ExecutionFacts facts;
    facts.head = {id, workflow,  "success", "trigger", format_iso8601_ms(started_ms),
                  "", started_ms};
    facts.data_read = true;
    facts.usage = {{"Chat", 0, "gpt-4o", "lmChatOpenAi", 400000, 0, 400000, false}};
    facts.custom_data = tags;
    // Recorded under the server's URL and the workflow id, as the ledger keys its facts.
    backend.ledger().record({n8n.fake.url(), workflow}, {facts});
  }

  // With the default threshold of 2.5, three one-dollar calls inside the 10-minute window trip the
  // rule, and two do not.
  Json rule(const Json& action, double threshold = 2.5) {
    return {{"name", "Runaway"},
            {"connectionId", connection_id},
            {"scope", {{"type", "workflow"}, {"workflowId", "w1"}}},
            {"measure", {{"type", "cost"}, {"window", "10m"}}},
            {"threshold", threshold},
            {"action", action},
            {"cooldownMinutes", 60}};
  }

  httplib::Result post(const std::string& path, const Json& body) {
    return backend.client().Post(path.c_str(), body.dump(), "application/json");
  }

  void add_rule(const Json& body) {
    auto res = post("/api/guards", body);
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
  }

  // The lookup given to the round answers an empty optional for every connection, so no workflow
  // outlines are supplied.
  void round() {
    backend.guards().run([](const N8nConnection&) { return std::optional<WorkflowOutlines>(); });
  }

  json trips() { return test::body_of(backend.client().Get("/api/guards/trips")); }

  // n8n is declared before backend, so the backend is destroyed first, while the server it may
  // still call is running.
  WorkflowN8n n8n;
  test::BackendFixture backend;
  int64_t connection_id = 0;
  // A fixed instant, so trip times and undo times can be compared as exact strings.
  int64_t now = *parse_iso8601_ms("2026-12-14T12:00:00Z");
};

TEST_F(GuardServiceTest, ACrossingDeactivatesOnceWithinTheCooldownAndUndoReactivates) {
  add_rule(rule({{"type", "deactivate"}}));
  dollar_call(1, now - 8 * kMinute);
  dollar_call(2, now - 4 * kMinute);
  round();
  EXPECT_TRUE(trips().empty());  // $2 is under $2.50

  // The third call brings the window to $3. The first trip records 3.0 as measured and `now` as
  // its time.
  dollar_call(3, now - kMinute);
  round();
  // Thirty minutes on, the first three calls fall outside the 10-minute window. The new calls at
  // +24 to +26 minutes sum to $3, still over 2.5, but the 60-minute cooldown blocks a second trip.
  backend.clock_ms = now + 30 * kMinute;
  for (int i = 4; i <= 6; ++i) dollar_call(i, now + 20 * kMinute + i * kMinute);
  round();  // over again, but within the cooldown
  EXPECT_FALSE(n8n.active());
  json list = trips();
  ASSERT_EQ(list.size(), 1u);
  const json trip = list[0];
  EXPECT_EQ(trip["result"], "done") << trip.dump();
  EXPECT_DOUBLE_EQ(trip["measured"].get<double>(), 3.0);
  EXPECT_DOUBLE_EQ(trip["threshold"].get<double>(), 2.5);
  EXPECT_EQ(trip["workflowIds"], json::array({"w1"}));
  EXPECT_EQ(trip["action"]["type"], "deactivate");
  EXPECT_EQ(trip["at"], "2026-12-14T12:00:00.000Z");
  EXPECT_TRUE(trip["undoneAt"].is_null());
  EXPECT_EQ(test::body_of(backend.client().Get("/api/guards"))[0]["lastTrip"]["id"], trip["id"]);

  // The trip id is dumped as a bare JSON number, giving a path like /api/guards/trips/1/undo.
  const std::string undo = "/api/guards/trips/" + trip["id"].dump() + "/undo";
  auto res = post(undo, Json::object());
  ASSERT_EQ(res->status, 200) << res->body;
  EXPECT_TRUE(n8n.active());
  // The undo is stamped with the moved clock, 30 minutes after the trip.
  EXPECT_EQ(test::body_of(res)["undoneAt"], "2026-12-14T12:30:00.000Z");
  // A second undo of the same trip is a conflict, and an unknown id is not found.
  res = post(undo, Json::object());
  EXPECT_EQ(res->status, 409);
  EXPECT_EQ(test::body_of(res)["error"], "guard_trip_undone");
  EXPECT_EQ(post("/api/guards/trips/99/undo", Json::object())->status, 404);
}

TEST_F(GuardServiceTest, AnUndoKeepsWhoAskedForItAndAViewerMayNot) {
  add_rule(rule({{"type", "switchModel"}, {"model", "gpt-4o-mini"}}));
  // Calls at one, two and three minutes ago sum to $3, over the 2.5 threshold.
  for (int i = 1; i <= 3; ++i) dollar_call(i, now - i * kMinute);
  round();
  const json trip = trips()[0];
  auto& users = backend.services().users;
  const std::string viewer = users.add("vi", Role::kViewer).token;
  const std::string editor = users.add("ed", Role::kEditor).token;
  const std::string undo = "/api/guards/trips/" + trip["id"].dump() + "/undo";
  const json switched = n8n.model();
  auto res =
      backend.client().Post(undo.c_str(), {{kTokenHeader, viewer}}, "{}", "application/json");
  EXPECT_EQ(res->status, 403);
  EXPECT_EQ(n8n.model(), switched) << "a refused undo changes nothing";
  res = backend.client().Post(undo.c_str(), {{kTokenHeader, editor}}, "{}", "application/json");
  ASSERT_EQ(res->status, 200) << res->body;
  EXPECT_EQ(test::body_of(res)["undoneBy"], "ed");
  // The newest entry comes first: entry 0 is the editor's undo, and entry 1 is the guard's switch,
  // which has no author.
  const auto log = backend.services().changelog.list();
  ASSERT_EQ(log.size(), 2u) << "the switch and its undoing";
  EXPECT_FALSE(log[1].contains("author")) << "the guard's own switch";
  EXPECT_EQ(log[0]["author"], "ed");
  EXPECT_EQ(log[0]["guardRule"], "Runaway");
}

TEST_F(GuardServiceTest, ASwitchGoesThroughTheGuardedWriteIntoTheChangeLogAndBack) {
  add_rule(rule({{"type", "switchModel"}, {"model", "gpt-4o-mini"}}));
  for (int i = 1; i <= 3; ++i) dollar_call(i, now - i * kMinute);
  round();
  const json trip = trips()[0];
  EXPECT_EQ(trip["result"], "done") << trip.dump();
  // The switch keeps the locator shape and its mode, changes the value and adds cachedResultName
  // with the new model.
  EXPECT_EQ(n8n.model(), (json{{"__rl", true},
                               {"value", "gpt-4o-mini"},
                               {"cachedResultName", "gpt-4o-mini"},
                               {"mode", "list"}}));
  const json log = test::body_of(backend.client().Get("/api/changelog"));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["from"], "gpt-4o");
  EXPECT_EQ(log[0]["to"], "gpt-4o-mini");
  EXPECT_EQ(log[0]["guardRule"], "Runaway");
  // The settings some releases refuse on update are left out.
  EXPECT_EQ(n8n.put_settings(), (json{{"executionOrder", "v1"}}));
  auto res = post("/api/guards/trips/" + trip["id"].dump() + "/undo", Json::object());
  ASSERT_EQ(res->status, 200) << res->body;
  // Undo writes back the object as it was before the switch, without cachedResultName.
  EXPECT_EQ(n8n.model(), (json{{"__rl", true}, {"value", "gpt-4o"}, {"mode", "list"}}));
  EXPECT_EQ(test::body_of(backend.client().Get("/api/changelog")).size(), 2u);
}

TEST_F(GuardServiceTest, AWorkflowChangedSinceItWasReadIsSkippedAndARefusalFailsInN8nsWords) {
  add_rule(rule({{"type", "switchModel"}, {"model", "gpt-4o-mini"}}));
  for (int i = 1; i <= 3; ++i) dollar_call(i, now - i * kMinute);
  // From here each GET counts a save, so two reads of the workflow disagree on updatedAt. The
  // guard records the trip as skipped and never sends a PUT.
  n8n.start_moving();
  round();
  json trip = trips()[0];
  EXPECT_EQ(trip["result"], "skipped");
  EXPECT_NE(trip["detail"].get<std::string>().find("changed in n8n"), std::string::npos)
      << trip.dump();
  EXPECT_EQ(n8n.model()["value"], "gpt-4o");
  for (const auto& request : n8n.fake.requests()) EXPECT_FALSE(request.starts_with("PUT"));

  // Rule 1 is the only rule added so far. Replacing its action with deactivate lets the same
  // ledger test a refusal.
  auto res = backend.client().Put(("/api/guards/" + std::to_string(1)).c_str(),
                                  rule({{"type", "deactivate"}}).dump(), "application/json");
  ASSERT_EQ(res->status, 200) << res->body;
  n8n.refuse("Workflow w1 cannot be deactivated by this key");
  // 61 minutes on clears the 60-minute cooldown. The calls at +54 to +56 minutes fall inside the
  // 10-minute window ending at +61 and sum to $3.
  backend.clock_ms = now + 61 * kMinute;
  for (int i = 4; i <= 6; ++i) dollar_call(i, now + 60 * kMinute - i * kMinute);
  round();
  // Trips list newest first, so index 0 is the failed deactivation.
  trip = trips()[0];
  EXPECT_EQ(trip["result"], "failed");
  EXPECT_NE(trip["detail"].get<std::string>().find("cannot be deactivated by this key"),
            std::string::npos)
      << trip.dump();
  // The refused deactivation left the workflow active.
  EXPECT_TRUE(n8n.active());
}

TEST_F(GuardServiceTest, ACustomDataScopeCountsTheTaggedRunsAndNamesTheirWorkflows) {
  Json tagged = rule({{"type", "notify"}}, 1.5);
  // Only runs tagged customer=acme count, with a threshold of 1.5.
  tagged["scope"] = {{"type", "customData"}, {"key", "customer"}, {"value", "acme"}};
  add_rule(tagged);
  // Calls 1 and 2 match; call 2's extra tag does not exclude it. Call 3 has another customer, call
  // 4 no tags, and call 5 is 20 minutes old, outside the window. The total is $2.00, over 1.5, and
  // names w1 and w2.
  dollar_call(1, now - 3 * kMinute, "w1", {{"customer", "acme"}});
  dollar_call(2, now - 2 * kMinute, "w2", {{"customer", "acme"}, {"plan", "pro"}});
  dollar_call(3, now - 2 * kMinute, "w3", {{"customer", "globex"}});
  dollar_call(4, now - kMinute, "w3");
  dollar_call(5, now - 20 * kMinute, "w4", {{"customer", "acme"}});  // before the window
  round();
  const json list = trips();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_DOUBLE_EQ(list[0]["measured"].get<double>(), 2.0);
  EXPECT_EQ(list[0]["workflowIds"], json::array({"w1", "w2"}));
  EXPECT_EQ(list[0]["result"], "done");
}

TEST_F(GuardServiceTest, EveryTripIsPostedToTheWebhook) {
  // The receiver's handler threads add to `posted` under `mutex`: both outlive it.
  std::mutex mutex;
  std::vector<json> posted;
  test::HttpTestServer receiver;
  // Closed after each reply, so that stopping it waits for no idle connection.
  receiver.server().set_keep_alive_max_count(1);
  receiver.server().Post("/hook", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex);
    posted.push_back(json::parse(req.body));
    res.set_content("ok", "text/plain");
  });
  receiver.start();
  // The answer reports that a webhook exists, but its URL must not contain the receiver's address,
  // so the stored URL is never echoed back in full.
  auto res = backend.client().Put("/api/guards/settings",
                                  Json{{"webhookUrl", receiver.url() + "/hook"}}.dump(),
                                  "application/json");
  ASSERT_EQ(res->status, 200) << res->body;
  const json settings = test::body_of(res);
  EXPECT_EQ(settings["hasWebhook"], true);
  EXPECT_EQ(settings["webhookUrl"].get<std::string>().find(receiver.url()), std::string::npos);
  // A file URL is refused as a webhook.
  EXPECT_EQ(backend.client()
                .Put("/api/guards/settings", R"({"webhookUrl": "file:///etc/passwd"})",
                     "application/json")
                ->status,
            400);

  add_rule(rule({{"type", "notify"}}));
  for (int i = 1; i <= 3; ++i) dollar_call(i, now - i * kMinute);
  round();
  // The post is checked without waiting, so the round must have delivered it before returning.
  std::lock_guard lock(mutex);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_NE(posted[0]["text"].get<std::string>().find("Runaway"), std::string::npos);
  EXPECT_EQ(posted[0]["trip"]["result"], "done");
  EXPECT_EQ(trips()[0]["notified"]["webhook"], "sent");
}

TEST_F(GuardServiceTest, RulesAreRefusedWithEveryFaultAndKeptOtherwise) {
  // Empty name, unknown connection and no scope, measure or action: the 400 message must name each
  // of these fields at once.
  auto res = post("/api/guards", {{"name", ""}, {"connectionId", 99}});
  ASSERT_EQ(res->status, 400);
  const std::string message = test::body_of(res)["message"];
  for (const char* field : {"\"name\"", "\"scope\"", "\"measure\"", "\"action\""}) {
    EXPECT_NE(message.find(field), std::string::npos) << message;
  }
  Json unknown = rule({{"type", "notify"}});
  // One past the only connection, so no such connection exists.
  unknown["connectionId"] = connection_id + 1;
  res = post("/api/guards", unknown);
  EXPECT_EQ(res->status, 400);
  EXPECT_NE(test::body_of(res)["message"].get<std::string>().find("connectionId"),
            std::string::npos);

  add_rule(rule({{"type", "notify"}}));
  EXPECT_EQ(test::body_of(backend.client().Get("/api/guards")).size(), 1u);
  // Deleting the same rule twice: the second call finds nothing.
  EXPECT_EQ(backend.client().Delete("/api/guards/1")->status, 200);
  EXPECT_EQ(backend.client().Delete("/api/guards/1")->status, 404);
  EXPECT_TRUE(test::body_of(backend.client().Get("/api/guards")).empty());
  // An unparsable time bound is refused.
  EXPECT_EQ(backend.client().Get("/api/guards/trips?from=yesterday")->status, 400);
}

TEST_F(GuardServiceTest, ABacktestAnswersTheTripsTheRuleWouldHaveMade) {
  // Two bursts of three calls, two hours apart, and single calls between.
  int64_t id = 0;
  // Bursts start five and three hours before now. The third call of each, two minutes in, brings
  // the 10-minute window to $3 and trips. The bursts are two hours apart, beyond the 60-minute
  // cooldown, so both trip. The lone call four hours back is only $1.
  for (int64_t burst : {now - 5 * 60 * kMinute, now - 3 * 60 * kMinute}) {
    for (int i = 0; i < 3; ++i) dollar_call(++id, burst + i * kMinute);
  }
  dollar_call(++id, now - 4 * 60 * kMinute);
  Json body = {{"rule", rule({{"type", "deactivate"}})},
               {"from", "2026-12-14T00:00:00Z"},
               {"to", "2026-12-14T12:00:00Z"}};
  auto res = post("/api/guards/backtest", body);
  ASSERT_EQ(res->status, 200) << res->body;
  const json result = test::body_of(res);
  ASSERT_EQ(result["count"], 2);
  EXPECT_EQ(result["trips"][0]["at"], "2026-12-14T07:02:00.000Z");
  EXPECT_EQ(result["trips"][1]["at"], "2026-12-14T09:02:00.000Z");
  // A backtest only computes trips: the workflow stays active and no trip is stored.
  EXPECT_TRUE(n8n.active());  // nothing acted on
  EXPECT_TRUE(trips().empty());

  // An end before the start is refused.
  body["to"] = "2026-12-13T00:00:00Z";
  EXPECT_EQ(post("/api/guards/backtest", body)->status, 400);
}

}  // namespace
}  // namespace tw
