// GET /api/usage/custom-data against an n8n stand-in whose executions carry
// custom data: the values of a key with their untagged runs, the keys alone,
// answers from the ledger after a collector round without asking n8n, and the
// refusals of bad ranges.

#include <gtest/gtest.h>

#include "ledger_fake_n8n.h"
#include "server/ledger/calendar.h"
#include "support/backend_fixture.h"

namespace tw {
namespace {

using nlohmann::json;

// One hour in milliseconds.
constexpr int64_t kHour = 3600 * 1000;

class CustomDataRoutesTest : public ::testing::Test {
 protected:
  // Records a run that started hours_ago hours before the fixture's now, with the given token
  // counts, model gpt-4o and customData.
  void add_run(int64_t id, const std::string& workflow, int64_t hours_ago, int prompt,
               int completion, const json& custom_data) {
    auto record =
        test::summarizer_run(id, workflow, now - hours_ago * kHour, "gpt-4o", prompt, completion);
    record["customData"] = custom_data;
    n8n.put(record);
  }

  // A fresh 30-day stats scan with an empty node map, which puts the workflow's runs into the
  // ledger. Its ASSERTs end only this helper.
  void scan(const std::string& workflow) {
    auto c = backend.client();
    auto res = c.Post(("/api/stats/" + workflow + "?range=30d&fresh=1").c_str(),
                      test::n8n_headers(n8n.url(), test::FakeN8n::kKey), R"({"nodeMap":{}})",
                      "application/json");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
  }

  // Returns the status and the parsed body, or 0 and null when there was no reply. A body that is
  // not JSON makes json::parse throw.
  std::pair<int, json> get(const std::string& query) {
    auto c = backend.client();
    auto res = c.Get(("/api/usage/custom-data" + query).c_str(),
                     test::n8n_headers(n8n.url(), test::FakeN8n::kKey));
    EXPECT_TRUE(res);
    if (!res) return {0, json()};
    return {res->status, json::parse(res->body)};
  }

  // The last `days` local days up to today, in the query's form.
  std::string range(int days, const std::string& zone = "UTC") const {
    const Calendar calendar(zone);
    const std::string today = calendar.day_of(now);
    return "&from=" + calendar.day_of(now - days * 24 * kHour) + "&to=" + next_day(today) +
           "&tz=" + zone;
  }

  // Taken once, so run times and query ranges share one clock.
  const int64_t now = now_epoch_ms();
  test::ExecutionsN8n n8n;
  test::BackendFixture backend;
};

TEST_F(CustomDataRoutesTest, AnswersTheValuesOfAKeyAcrossTheInstancesWorkflows) {
  add_run(1, "wf1", 30, 100, 20, {{"customer", "acme"}});
  add_run(2, "wf1", 20, 10, 5, {{"customer", "beta"}, {"region", "eu"}});
  add_run(3, "wf2", 10, 200, 40, {{"customer", "acme"}});
  add_run(4, "wf2", 5, 1, 1, json::object());
  scan("wf1");
  scan("wf2");

  // Runs at 30, 20, 10 and 5 hours ago all fall within three Berlin days.
  const auto [status, reply] = get("?key=customer" + range(3, "Europe/Berlin"));
  ASSERT_EQ(status, 200) << reply.dump();
  EXPECT_EQ(reply["key"], "customer");
  EXPECT_EQ(reply["keys"], json({"customer", "region"}));
  ASSERT_EQ(reply["values"].size(), 3u);
  const json acme = reply["values"][0];
  EXPECT_EQ(acme["value"], "acme");
  EXPECT_EQ(acme["runs"], 2);
  EXPECT_EQ(acme["failedRuns"], 0);
  EXPECT_EQ(acme["workflows"], 2);
  // acme is runs 1 and 3: prompt 100+200=300, completion 20+40=60, total 360, over two workflows.
  // At 2.5 and 10 per million tokens the cost is (750+600)/1e6 = 0.00135.
  EXPECT_EQ(acme["tokens"], json({{"total", 360}, {"prompt", 300}, {"completion", 60}}));
  EXPECT_DOUBLE_EQ(acme["costEst"].get<double>(), (300 * 2.5 + 60 * 10) / 1e6);
  EXPECT_EQ(reply["values"][1]["value"], "beta");
  // Run 4 has empty custom data, so it counts under "(untagged)". Run 2 is "beta".
  EXPECT_EQ(reply["values"][2]["value"], "(untagged)");
  EXPECT_EQ(reply["values"][2]["runs"], 1);

  // With no key, only the list of keys comes back.
  const auto [keys_status, keys_only] = get("");
  EXPECT_EQ(keys_status, 200);
  EXPECT_EQ(keys_only, json({{"keys", {"customer", "region"}}}));

  const auto [old_status, old_days] = get("?key=customer&from=2020-01-01&to=2020-02-01");
  EXPECT_EQ(old_status, 200);
  EXPECT_EQ(old_days["values"], json::array());
}

TEST_F(CustomDataRoutesTest, AConnectionCollectedWithinTheIntervalIsAnsweredFromTheLedger) {
  n8n.add_workflow("wf1", "Summarizer", true);
  n8n.add_workflow("wf2", "Triage", true);
  add_run(1, "wf1", 30, 100, 20, {{"customer", "acme"}});
  add_run(2, "wf2", 10, 200, 40, {{"customer", "acme"}});
  add_run(3, "wf2", 5, 1, 1, json::object());
  backend.connections().add("Production", {n8n.url(), test::FakeN8n::kKey});
  const int64_t before_round = now_epoch_ms();
  // One collector round lists both workflows through the stored connection.
  backend.collector().collect();

  n8n.clear_requests();
  const auto [status, reply] = get("?key=customer" + range(3));
  ASSERT_EQ(status, 200) << reply.dump();
  EXPECT_EQ(n8n.requests(), std::vector<std::string>()) << "nothing asked of n8n";
  ASSERT_EQ(reply["values"].size(), 2u) << reply.dump();
  EXPECT_EQ(reply["values"][0]["value"], "acme");
  EXPECT_EQ(reply["values"][0]["runs"], 2);
  EXPECT_EQ(reply["values"][0]["workflows"], 2);
  EXPECT_EQ(reply["values"][1]["value"], "(untagged)");
  EXPECT_EQ(reply["coverage"]["complete"], true) << reply.dump();
  // The ledger is complete for the span, and asOf is no earlier than the start of the round.
  const int64_t as_of = *parse_iso8601_ms(reply["coverage"]["asOf"].get<std::string>());
  EXPECT_GE(as_of, before_round) << "as of the collector's listing";

  // A run since the listing shows at the next round, not before.
  add_run(4, "wf1", 1, 5, 5, {{"customer", "acme"}});
  // Run 4 came after the listing, so the count stays 2 with still no request to n8n until the next
  // round.
  EXPECT_EQ(get("?key=customer" + range(3)).second["values"][0]["runs"], 2);
  EXPECT_EQ(n8n.requests(), std::vector<std::string>());
  backend.collector().collect();
  const auto [next_status, next] = get("?key=customer" + range(3));
  EXPECT_EQ(next["values"][0]["runs"], 3) << next.dump();
  // Greater than as_of - 1 allows the second round's asOf to equal the first's.
  EXPECT_GT(*parse_iso8601_ms(next["coverage"]["asOf"].get<std::string>()), as_of - 1);

  // A span older than the collector follows is scanned from n8n.
  n8n.clear_requests();
  // 300 days reaches back before what the collector follows, so n8n is asked. Its count matches
  // the ledger's 3.
  const auto [old_status, older] = get("?key=customer" + range(300));
  EXPECT_EQ(old_status, 200) << older.dump();
  EXPECT_FALSE(n8n.requests().empty());
  EXPECT_EQ(older["values"][0]["runs"], 3) << older.dump();
}

TEST_F(CustomDataRoutesTest, RefusesBadRangesClearly) {
  const struct {
    std::string query;
    std::string says;
  } cases[] = {
      {"?key=customer&to=2026-02-01", "\"from\""},
      {"?key=customer&from=2026-02-30&to=2026-03-05", "\"from\""},
      {"?key=customer&from=2026-01-01&to=2026-1-5", "\"to\""},
      {"?key=customer&from=2026-02-01&to=2026-02-01", "days after"},
      {"?key=customer&from=2026-03-01&to=2026-02-01", "days after"},
      {"?key=customer&from=2025-01-01&to=2026-02-06", "400 days"},
      {"?key=customer&from=2026-01-01&to=2026-02-01&tz=Mars/Olympus", "\"tz\""},
  };
  for (const auto& c : cases) {
    const auto [status, reply] = get(c.query);
    EXPECT_EQ(status, 400) << c.query;
    EXPECT_NE(reply.value("message", "").find(c.says), std::string::npos)
        << c.query << ": " << reply.dump();
  }
  // From 2025-01-01 to 2026-02-05 is 365 + 35 = 400 days, which is accepted; one day more, as in
  // the row above, is refused.
  EXPECT_EQ(get("?key=customer&from=2025-01-01&to=2026-02-05").first, 200) << "400 days exactly";
}

}  // namespace
}  // namespace tw
