// The live-activity routes against an n8n stand-in: timeline, running, recent
// and failed executions per workflow.

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "ledger_fake_n8n.h"
#include "support/backend_fixture.h"

namespace tw {
namespace {

using nlohmann::json;

constexpr int64_t kMinute = 60 * 1000;
constexpr int64_t kHour = 60 * kMinute;

class ActivityRoutesTest : public ::testing::Test {
 protected:
  ActivityRoutesTest() {
    n8n.add_workflow("llm", "Support Agent", true);
    n8n.add_workflow("plain", "Nightly Cleanup", false);
  }

  void run(int64_t id, const std::string& workflow, int64_t ago_ms, const std::string& status) {
    json record = test::summarizer_run(id, workflow, now - ago_ms, "gpt-4o", 1, 1, status);
    if (status == "running") record["stoppedAt"] = nullptr;
    n8n.put(record);
  }

  json get(const std::string& path, int expected_status = 200) {
    auto c = backend.client();
    auto res = c.Get(path.c_str(), test::n8n_headers(n8n.url(), test::FakeN8n::kKey));
    EXPECT_TRUE(res);
    if (!res) return json();
    EXPECT_EQ(res->status, expected_status) << res->body;
    return json::parse(res->body);
  }

  static std::vector<std::string> field(const json& list, const char* name) {
    std::vector<std::string> out;
    for (const auto& entry : list) out.push_back(entry[name].get<std::string>());
    return out;
  }

  const int64_t now = now_epoch_ms();
  test::ExecutionsN8n n8n;
  test::BackendFixture backend;
};

TEST_F(ActivityRoutesTest, TimelineHasTheLatestRunAndCountPerWorkflow) {
  run(1, "llm", 30 * kHour, "success");  // outside the 24 hours
  run(2, "llm", 5 * kHour, "error");
  run(3, "plain", 3 * kHour, "success");
  run(4, "llm", 2 * kHour, "crashed");
  run(5, "llm", 10 * kMinute, "running");

  json timeline = get("/api/timeline?hours=24");
  ASSERT_EQ(timeline.size(), 2u) << timeline;
  EXPECT_EQ(timeline[0]["workflowId"], "llm");
  EXPECT_EQ(timeline[0]["workflowName"], "Support Agent");
  EXPECT_EQ(timeline[0]["latestStatus"], "running");
  EXPECT_EQ(timeline[0]["latestId"], "5");
  EXPECT_EQ(timeline[0]["count"], 3);
  EXPECT_EQ(timeline[0]["countApprox"], false);
  EXPECT_EQ(timeline[0]["latestAt"], format_iso8601_ms(now - 10 * kMinute));
  EXPECT_EQ(timeline[1]["workflowName"], "Nightly Cleanup");
  EXPECT_EQ(timeline[1]["count"], 1);

  EXPECT_EQ(get("/api/timeline?hours=1").size(), 1u);
  get("/api/timeline?hours=0", 400);
}

// n8n lists by id; the latest run is the one that started last, wherever it is listed.
TEST_F(ActivityRoutesTest, TheLatestRunIsTheOneThatStartedLast) {
  struct Run {
    int64_t id;
    const char* workflow;
    int64_t ago_ms;
  };
  struct Case {
    const char* name;
    std::vector<Run> runs;
    // workflow id -> latest id and count, newest workflow first
    std::vector<std::tuple<std::string, std::string, int>> expected;
  };
  std::vector<Run> imported = {{1, "llm", 10 * kMinute}, {260, "plain", kHour}};
  for (int64_t id = 2; id < 260; ++id) imported.push_back({id, "plain", 30 * kHour});
  const Case cases[] = {
      {"a later start with a smaller id",
       {{1, "llm", 10 * kMinute}, {2, "llm", 3 * kHour}, {3, "plain", kHour}},
       {{"llm", "1", 2}, {"plain", "3", 1}}},
      {"equal starts go by id", {{1, "llm", kHour}, {2, "llm", kHour}}, {{"llm", "2", 2}}},
      {"in order",
       {{1, "plain", 5 * kHour}, {2, "llm", 2 * kHour}, {3, "llm", kHour}},
       {{"llm", "3", 2}, {"plain", "1", 1}}},
      // The first page of 250 reaches the window's start yet still holds a run
      // inside it; the newest run sits on the next page.
      {"a run listed after a page that reaches the window's start",
       imported,
       {{"llm", "1", 1}, {"plain", "260", 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const Run& r : c.runs) run(r.id, r.workflow, r.ago_ms, "success");
    const json timeline = get("/api/timeline?hours=24");
    ASSERT_EQ(timeline.size(), c.expected.size()) << timeline;
    for (size_t i = 0; i < c.expected.size(); ++i) {
      const auto& [workflow, latest, count] = c.expected[i];
      EXPECT_EQ(timeline[i]["workflowId"], workflow);
      EXPECT_EQ(timeline[i]["latestId"], latest);
      EXPECT_EQ(timeline[i]["count"], count);
    }
    for (const Run& r : c.runs) n8n.remove(r.id);
  }
}

// Runs imported after the recent ones carry larger ids: whole pages before the
// window hide the recent runs from n8n's list, not from the ledger.
TEST_F(ActivityRoutesTest, RunsBehindPagesBeforeTheWindowComeFromTheLedger) {
  run(1, "llm", 10 * kMinute, "success");
  run(2, "plain", 2 * kHour, "error");
  for (int64_t id = 3; id <= 600; ++id) run(id, "plain", 30 * kHour, "success");
  EXPECT_EQ(get("/api/timeline?hours=24").size(), 0u) << "n8n's list alone stops before them";

  backend.connections().add("Production", {n8n.url(), test::FakeN8n::kKey});
  backend.collector().collect();
  const json timeline = get("/api/timeline?hours=24");
  ASSERT_EQ(timeline.size(), 2u) << timeline;
  EXPECT_EQ(field(timeline, "workflowId"), (std::vector<std::string>{"llm", "plain"}));
  EXPECT_EQ(field(timeline, "latestId"), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(field(timeline, "latestStatus"), (std::vector<std::string>{"success", "error"}));
  EXPECT_EQ(timeline[1]["count"], 1);
  EXPECT_EQ(*parse_iso8601_ms(timeline[0]["latestAt"].get<std::string>()) / 1000,
            (now - 10 * kMinute) / 1000);
}

TEST(WorkflowDirectoryTest, AWorkflowMadeSinceTheNamesWereReadIsNamedWhenItRuns) {
  test::ExecutionsN8n n8n;
  n8n.add_workflow("llm", "Support Agent", true);
  HttpClient http;
  const N8nConnection connection{n8n.url(), test::FakeN8n::kKey};
  N8nClient client(http, connection);
  WorkflowDirectory directory(std::chrono::seconds(0));
  const auto head = [](const char* workflow) {
    ExecutionHead run;
    run.workflow_id = workflow;
    return run;
  };
  EXPECT_EQ(directory.workflows(client, connection)->count("llm"), 1u);
  n8n.add_workflow("fresh", "Made Later", false);
  n8n.clear_requests();
  EXPECT_EQ(directory.workflows(client, connection, {head("llm")})->count("fresh"), 0u)
      << "runs of known workflows keep the names read";
  EXPECT_TRUE(n8n.requests().empty());
  const auto names = directory.workflows(client, connection, {head("llm"), head("fresh")});
  ASSERT_EQ(names->count("fresh"), 1u);
  EXPECT_EQ(names->at("fresh").name, "Made Later");
  n8n.clear_requests();
  directory.workflows(client, connection, {head("deleted")});
  directory.workflows(client, connection, {head("deleted"), head("fresh")});
  EXPECT_EQ(n8n.requests().size(), 1u) << "a deleted workflow's runs ask once, not every time";
}

TEST_F(ActivityRoutesTest, RunningListsWhatRunsNow) {
  run(1, "llm", 2 * kHour, "success");
  run(2, "plain", 5 * kMinute, "running");
  run(3, "llm", 1 * kMinute, "running");
  json running = get("/api/running");
  EXPECT_EQ(field(running, "id"), (std::vector<std::string>{"3", "2"}));
  EXPECT_EQ(running[1]["workflowId"], "plain");
  EXPECT_EQ(running[1]["workflowName"], "Nightly Cleanup");
  EXPECT_EQ(running[1]["startedAt"], format_iso8601_ms(now - 5 * kMinute));
}

TEST_F(ActivityRoutesTest, RecentHasTheLatestRunPerWorkflow) {
  run(1, "plain", 4 * kHour, "success");
  run(2, "llm", 3 * kHour, "error");
  run(3, "llm", 2 * kHour, "success");
  run(4, "plain", 1 * kHour, "success");
  run(5, "gone", 30 * kMinute, "success");  // a workflow n8n no longer lists

  json llm_only = get("/api/recent-executions");
  EXPECT_EQ(field(llm_only, "id"), (std::vector<std::string>{"3"}));
  EXPECT_EQ(llm_only[0]["workflowName"], "Support Agent");
  EXPECT_EQ(llm_only[0]["mode"], "webhook");
  EXPECT_EQ(llm_only[0]["stoppedAt"], format_iso8601_ms(now - 2 * kHour + 1500));

  json all = get("/api/recent-executions?all=1");
  EXPECT_EQ(field(all, "id"), (std::vector<std::string>{"5", "4", "3"}));
  EXPECT_EQ(all[0]["workflowName"], nullptr);

  run(6, "llm", kMinute, "running");
  json with_running = get("/api/recent-executions?all=1");
  EXPECT_EQ(with_running[0]["id"], "6");
  EXPECT_FALSE(with_running[0].contains("stoppedAt"));
}

TEST_F(ActivityRoutesTest, RecentStopsAtTenWorkflows) {
  for (int i = 1; i <= 12; ++i) run(i, "wf" + std::to_string(i), (20 - i) * kMinute, "success");
  json all = get("/api/recent-executions?all=1");
  ASSERT_EQ(all.size(), 10u);
  EXPECT_EQ(all[0]["workflowId"], "wf12");
}

TEST_F(ActivityRoutesTest, FailuresAreTheLatestFailedOrCrashedRunPerWorkflowWithinTheDays) {
  run(1, "plain", 40 * 24 * kHour, "error");
  run(2, "llm", 5 * 24 * kHour, "error");
  run(3, "plain", 3 * 24 * kHour, "crashed");
  run(4, "llm", 2 * 24 * kHour, "error");
  run(5, "llm", 1 * 24 * kHour, "success");

  json failed = get("/api/recent-executions?status=error&days=4&all=1");
  EXPECT_EQ(field(failed, "id"), (std::vector<std::string>{"4", "3"}));
  EXPECT_EQ(failed[1]["status"], "crashed");
  EXPECT_EQ(field(get("/api/recent-executions?status=error&days=4"), "id"),
            (std::vector<std::string>{"4"}));
  EXPECT_EQ(get("/api/recent-executions?status=error&days=1&all=1").size(), 0u);
  get("/api/recent-executions?status=success", 400);
  get("/api/recent-executions?status=error&days=x", 400);
}

}  // namespace
}  // namespace tw
