// The metrics as Prometheus reads them: label values and help texts escaped as
// the text format says, the ledger's totals by connection, workflow and model
// (custom-data values only when asked for), the collector's rounds, the
// guards' trips and the request-duration histogram.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/time_util.h"
#include "server/ledger/ledger_store.h"
#include "server/metrics/exposition.h"
#include "server/metrics/ledger_metrics.h"
#include "server/metrics/operation_metrics.h"
#include "server/metrics/request_durations.h"
#include "support/exposition_parser.h"
#include "support/temp_dir.h"

namespace tw {
namespace {

using test::parse_exposition;

// Label values escape backslash, double quote and newline. Help texts escape only backslash and
// newline and leave quotes as they are. Tab and non-ASCII text pass through both unchanged. The
// last case traces all three: backslash, quote, newline becomes `\\\"\n` as a label and `\\"\n` as
// help.
TEST(Exposition, EscapesLabelValuesAndHelpTextsAsTheFormatSays) {
  struct Case {
    std::string raw, label, help;
  };
  const Case cases[] = {
      {"plain name", "plain name", "plain name"},
      {R"(C:\flows)", R"(C:\\flows)", R"(C:\\flows)"},
      {R"(say "hi")", R"(say \"hi\")", R"(say "hi")"},
      {"two\nlines", R"(two\nlines)", R"(two\nlines)"},
      {"tab\tand ünïcode", "tab\tand ünïcode", "tab\tand ünïcode"},
      {"\\\"\n", R"(\\\"\n)", R"(\\"\n)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(escaped_label_value(c.raw), c.label);
    EXPECT_EQ(escaped_help(c.raw), c.help);
  }
}

// Whole numbers print without a decimal point or exponent, even at twelve digits. 0.0135 prints in
// its short form. Infinities and NaN use the spellings +Inf, -Inf and NaN.
TEST(Exposition, WritesNumbersAsAScraperReadsThem) {
  const std::pair<double, const char*> cases[] = {
      {0, "0"},
      {3, "3"},
      {0.0135, "0.0135"},
      {123456789012, "123456789012"},
      {std::numeric_limits<double>::infinity(), "+Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
      {std::nan(""), "NaN"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(sample_value(value), text);
}

const std::string kInstance = "http://n8n.test";
// The parse is dereferenced during static initialisation, so the literal must always parse.
const int64_t kStart = *parse_iso8601_ms("2026-11-30T10:00:00.000Z");

// One model call from one node. total is the sum of prompt and completion, so these fixtures never
// test a provider-reported total that differs.
LlmRunUsage call(const std::string& model, int64_t prompt, int64_t completion) {
  LlmRunUsage usage;
  usage.node = "Chat Model";
  usage.provider = "lmChatOpenAi";
  usage.model = model;
  usage.prompt = prompt;
  usage.completion = completion;
  usage.total = prompt + completion;
  return usage;
}

// data_read is set, so the usage counts. Runs start one minute apart by id, so run 1 starts at
// 10:01.
ExecutionFacts read_run(int64_t id, const std::string& workflow_id, const std::string& status,
                        std::vector<LlmRunUsage> usage, CustomData custom_data = {}) {
  ExecutionFacts facts;
  facts.head.id = id;
  facts.head.workflow_id = workflow_id;
  facts.head.status = status;
  facts.head.started_ms = kStart + id * 60'000;
  facts.data_read = true;
  facts.usage = std::move(usage);
  facts.custom_data = std::move(custom_data);
  return facts;
}

class LedgerMetricsTest : public ::testing::Test {
 protected:
  // The initialiser order follows the member declarations: dir, then db opening ledger.db inside
  // it, then ledger on db.
  LedgerMetricsTest() : db(dir.path() / "ledger.db"), ledger(db) {
    // wf1 has three runs: one failed, two tagged Acme, and run 3 untagged with an extra call to a
    // model that has no price. The second workflow's id holds a backslash and quotes, and its one
    // run is tagged Beta.
    ledger.record(
        {kInstance, "wf1"},
        {read_run(1, "wf1", "success", {call("gpt-4o", 1000, 200)}, {{"customer", kAcme}}),
         read_run(2, "wf1", "error", {call("gpt-4o", 1000, 200)}, {{"customer", kAcme}}),
         read_run(3, "wf1", "success", {call("gpt-4o", 1000, 200), call("homegrown-llm", 50, 5)})});
    ledger.record({kInstance, kNastyId},
                  {read_run(4, kNastyId, "success", {call("gpt-4o-mini", 4000, 1000)},
                            {{"customer", "Beta"}})});
  }

  test::ParsedExposition scrape(const std::vector<std::string>& custom_data_keys = {}) {
    // Only wf1 gets a name from n8n, so the other workflow must fall back to its id.
    const KnownWorkflows known = [](const N8nConnection&) {
      return std::optional<WorkflowOutlines>({{"wf1", WorkflowOutline{kNastyName, {}}}});
    };
    // gpt-4o has an exact price. gpt-4o-mini is priced by the "mini" rule. homegrown-llm matches
    // neither. The expectations convert these prices per token as value × 1e-6.
    const PriceLookup prices(
        nlohmann::ordered_json{{"exact", {{"gpt-4o", {{"in", 2.5}, {"out", 10}}}}},
                               {"rules", {{{"match", "mini"}, {"in", 0.25}, {"out", 2}}}}});
    // Both name the same n8n: its ledger counts once, under the older.
    const std::vector<StoredConnection> connections = {
        {7, "Prod \"EU\"", {kInstance, "key-a"}, {}, {}, ""},
        {9, "Prod again", {kInstance, "key-b"}, {}, {}, ""}};
    return parse_exposition(
        exposition_text(ledger_metrics({db, connections, known, prices, custom_data_keys})));
  }

  // Quotes and a newline in a custom-data value, an id and a workflow name test that escaping
  // survives a full write-and-parse round.
  static constexpr const char* kAcme = "Acme \"Corp\"\nEU";
  static constexpr const char* kNastyId = R"(id\with"quotes)";
  static constexpr const char* kNastyName = "Invoices \"v2\"\n\\ backslash";
  test::TempDir dir;
  Database db;
  LedgerStore ledger;
};

TEST_F(LedgerMetricsTest, TotalsEqualTheLedgersByConnectionWorkflowAndModel) {
  const auto metrics = scrape();
  EXPECT_EQ(metrics.types.at("tokenwarden_runs_total"), "counter");
  EXPECT_EQ(metrics.types.at("tokenwarden_cost_usd"), "gauge");
  // Every series is the older connection's; names come back as they were.
  for (const auto& sample : metrics.samples) {
    EXPECT_EQ(sample.labels.at("connection_id"), "7");
    EXPECT_EQ(sample.labels.at("connection"), "Prod \"EU\"");
  }
  const std::map<std::string, std::string> wf1 = {{"workflow_id", "wf1"}, {"workflow", kNastyName}};
  // The ledger's own totals for wf1 are summed over all its slots, so the metrics are compared
  // with the ledger rather than with numbers fixed here.
  int64_t ledger_runs = 0, ledger_failed = 0, ledger_prompt = 0;
  for (const auto& slot : ledger.totals({kInstance, "wf1"})) {
    ledger_runs += slot.totals.runs;
    ledger_failed += slot.totals.failed_runs;
    ledger_prompt += slot.totals.tokens.prompt;
  }
  EXPECT_EQ(metrics.sum("tokenwarden_runs_total", wf1), ledger_runs);
  EXPECT_EQ(ledger_runs, 3);
  EXPECT_EQ(metrics.sum("tokenwarden_failed_runs_total", wf1), ledger_failed);
  EXPECT_EQ(metrics.sum("tokenwarden_tokens_total", {{"workflow_id", "wf1"}, {"kind", "input"}}),
            ledger_prompt);
  auto gpt = wf1;
  gpt["provider"] = "lmChatOpenAi";
  gpt["model"] = "gpt-4o";
  auto gpt_output = gpt;
  gpt_output["kind"] = "output";
  // Each of runs 1 to 3 has 200 gpt-4o output tokens, giving 600. The 3000 input tokens give a
  // cost of 3000 × 2.5e-6 + 600 × 10e-6 = 0.0075 + 0.006 = 0.0135.
  EXPECT_EQ(metrics.sum("tokenwarden_tokens_total", gpt_output), 600);
  EXPECT_NEAR(metrics.sum("tokenwarden_cost_usd", gpt), 3000 * 2.5e-6 + 600 * 10e-6, 1e-12);
  // An unpriced model has tokens and no cost at all, never a cost of 0.
  EXPECT_EQ(metrics.find("tokenwarden_tokens_total", {{"model", "homegrown-llm"}}).size(), 2u);
  EXPECT_TRUE(metrics.find("tokenwarden_cost_usd", {{"model", "homegrown-llm"}}).empty());
  // A workflow n8n has not named is shown by its id.
  const std::map<std::string, std::string> nasty = {{"workflow_id", kNastyId},
                                                    {"workflow", kNastyId}};
  EXPECT_EQ(metrics.sum("tokenwarden_runs_total", nasty), 1);
  // The rule prices gpt-4o-mini: 4000 × 0.25e-6 + 1000 × 2e-6 = 0.001 + 0.002 = 0.003.
  EXPECT_NEAR(metrics.sum("tokenwarden_cost_usd", nasty), 4000 * 0.25e-6 + 1000 * 2e-6, 1e-12);
  EXPECT_TRUE(metrics.find("tokenwarden_custom_data_runs_total").empty());
}

TEST_F(LedgerMetricsTest, CustomDataValuesOnlyForTheKeysAskedFor) {
  // Acme covers runs 1 and 2, Beta covers run 4, and untagged run 3 counts under "(untagged)".
  // Every run therefore lands in exactly one value, and the sum equals all four runs.
  const auto metrics = scrape({"customer"});
  EXPECT_EQ(
      metrics.sum("tokenwarden_custom_data_runs_total", {{"key", "customer"}, {"value", kAcme}}),
      2);
  EXPECT_EQ(metrics.sum("tokenwarden_custom_data_runs_total", {{"value", "Beta"}}), 1);
  EXPECT_EQ(metrics.sum("tokenwarden_custom_data_runs_total", {{"value", "(untagged)"}}), 1);
  EXPECT_EQ(metrics.sum("tokenwarden_custom_data_runs_total"),
            metrics.sum("tokenwarden_runs_total"));
  // Acme's input is 2 × 1000 = 2000 tokens, and its output is 400. The cost is 2000 × 2.5e-6 + 400
  // × 10e-6 = 0.009.
  EXPECT_EQ(
      metrics.sum("tokenwarden_custom_data_tokens_total", {{"value", kAcme}, {"kind", "input"}}),
      2000);
  EXPECT_NEAR(metrics.sum("tokenwarden_custom_data_cost_usd", {{"value", kAcme}}),
              2000 * 2.5e-6 + 400 * 10e-6, 1e-12);
}

TEST(RequestDurations, CountsEachRequestInItsBucketsByRouteAndStatusClass) {
  RequestDurations durations;
  // 200 and 204 share the 2xx class. 0.003 first fits the 0.005 bucket and 0.2 fits 0.25. 500
  // exceeds every finite bound, so only +Inf counts it. The 2xx sum is 0.003 + 0.2 + 500 =
  // 500.203. The 404 forms its own 4xx series.
  durations.observe("/api/workflows/*", 200, 0.003);
  durations.observe("/api/workflows/*", 204, 0.2);
  durations.observe("/api/workflows/*", 200, 500);  // past the last bound
  durations.observe("/api/workflows/*", 404, 0.01);
  const auto metrics = parse_exposition(exposition_text({durations.family()}));
  EXPECT_EQ(metrics.types.at("tokenwarden_http_request_duration_seconds"), "histogram");
  const std::string bucket = "tokenwarden_http_request_duration_seconds_bucket";
  const std::map<std::string, std::string> ok = {{"route", "/api/workflows/*"},
                                                 {"status_class", "2xx"}};
  auto in_bucket = [&](const std::string& le) {
    auto labels = ok;
    labels["le"] = le;
    return metrics.sum(bucket, labels);
  };
  EXPECT_EQ(in_bucket("0.005"), 1);
  EXPECT_EQ(in_bucket("0.25"), 2);
  EXPECT_EQ(in_bucket("120"), 2);
  EXPECT_EQ(in_bucket("+Inf"), 3);
  EXPECT_EQ(metrics.sum("tokenwarden_http_request_duration_seconds_count", ok), 3);
  EXPECT_DOUBLE_EQ(metrics.sum("tokenwarden_http_request_duration_seconds_sum", ok), 500.203);
  EXPECT_EQ(
      metrics.sum("tokenwarden_http_request_duration_seconds_count", {{"status_class", "4xx"}}), 1);
  // Cumulative: no bucket holds fewer than the one below it.
  double below = 0;
  // This assumes find returns buckets in ascending le order, as the exposition writes them.
  for (const auto& sample : metrics.find(bucket, ok)) {
    EXPECT_GE(sample.value, below) << sample.labels.at("le");
    below = sample.value;
  }
}

TEST(OperationMetrics, RoundsConnectionsAndTripsByRule) {
  // The last success time is in milliseconds and is exposed in seconds, so ...250 ms becomes
  // 1765000000.25.
  const CollectorRounds rounds{5, 1'765'000'000'250};
  // Connection 2 has no collected time and a stored error. It gets no timestamp series, and its
  // failing gauge is 1.
  const std::vector<StoredConnection> connections = {
      {1, "ok", {"http://a.test", "k"}, {}, 1'765'000'000'000, ""},
      {2, "down", {"http://b.test", "k"}, {}, std::nullopt, "connection refused"}};
  // Trips are counted by rule id. Both trips of rule 2 fall under the name from its first listed
  // trip, "Renamed \"cap\"", so the older name gets no series of its own.
  const nlohmann::ordered_json trips = {{{"ruleId", 2}, {"ruleName", "Renamed \"cap\""}},
                                        {{"ruleId", 2}, {"ruleName", "cap"}},
                                        {{"ruleId", 1}, {"ruleName", "hourly"}}};
  auto families = collector_metrics(rounds, connections);
  families.push_back(guard_trip_metrics(trips));
  const auto metrics = parse_exposition(exposition_text(families));
  EXPECT_EQ(metrics.sum("tokenwarden_collector_rounds_total"), 5);
  EXPECT_DOUBLE_EQ(metrics.sum("tokenwarden_collector_last_success_timestamp_seconds"),
                   1'765'000'000.25);
  EXPECT_EQ(metrics.sum("tokenwarden_connection_last_collected_timestamp_seconds",
                        {{"connection", "ok"}}),
            1'765'000'000);
  EXPECT_TRUE(
      metrics
          .find("tokenwarden_connection_last_collected_timestamp_seconds", {{"connection", "down"}})
          .empty());
  EXPECT_EQ(metrics.sum("tokenwarden_connection_failing", {{"connection_id", "2"}}), 1);
  EXPECT_EQ(metrics.sum("tokenwarden_connection_failing", {{"connection_id", "1"}}), 0);
  EXPECT_EQ(
      metrics.sum("tokenwarden_guard_trips_total", {{"rule_id", "2"}, {"rule", "Renamed \"cap\""}}),
      2);
  EXPECT_EQ(metrics.sum("tokenwarden_guard_trips_total", {{"rule_id", "1"}}), 1);
}

}  // namespace
}  // namespace tw
