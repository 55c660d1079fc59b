// The dataset made from the ledger's totals: day and month entries, tokens
// attributed to the models the executions used, estimates while a scan is
// unfinished.

#include "server/ledger/stats_dataset.h"

#include <gtest/gtest.h>

#include "common/time_util.h"

namespace tw {
namespace {

using Json = nlohmann::ordered_json;

const int64_t kNow = *parse_iso8601_ms("2026-12-13T10:00:00.000Z");

PeriodTotals day(const std::string& period, int64_t runs, int64_t read, TokenCounts tokens) {
  PeriodTotals t;
  t.period = period;
  t.runs = runs;
  t.read_runs = read;
  t.tokens = tokens;
  return t;
}

struct StatsDatasetTest : ::testing::Test {
  DatasetInput input;
  StatsDatasetTest() {
    input.window = stats_window(kNow, 180);
    input.now_ms = kNow;
    input.node_map = {{"Summary Model", {"lmChatOpenAi", "gpt-4o-mini"}},
                      {"Gemini Model", {"lmChatGoogleGemini", "gemini-2.5-pro"}}};
    input.facts.oldest_started_ms = parse_iso8601_ms("2026-12-11T09:00:00.000Z");
  }

  // Two days in the window and an older month: the workflow switched from
  // gpt-4o to gpt-4o-mini on the 12th; "Helper" is not in the node map; one
  // call on the 13th recorded no model.
  void switched_model() {
    input.totals = {day("2026-05", 4, 4, {40, 10, 50}), day("2026-11", 1, 1, {1, 1, 2}),
                    day("2026-12", 3, 3, {150, 70, 220}), day("2026-12-11", 1, 1, {80, 20, 100}),
                    day("2026-12-13", 2, 2, {70, 50, 120})};
    input.totals.back().failed_runs = 1;
    input.totals.back().read_failed_runs = 1;
    input.totals.back().failed_tokens = 20;
    input.models = {{"2026-05", "Summary Model", "gpt-4o", {40, 10, 50}},
                    {"2026-12-11", "Summary Model", "gpt-4o", {80, 20, 100}},
                    {"2026-12-13", "Summary Model", "gpt-4o-mini", {30, 20, 50}},
                    {"2026-12-13", "Helper", "gpt-4o", {20, 10, 30}},
                    {"2026-12-13", "Summary Model", "", {10, 10, 20}},
                    {"2026-12-13", "Gemini Model", "models/gemini-2.5-flash", {10, 10, 20}}};
    input.facts.runs = 3;
  }
};

Json tokens(int64_t total, int64_t prompt, int64_t completion) {
  return {{"total", total}, {"prompt", prompt}, {"completion", completion}};
}

TEST_F(StatsDatasetTest, ExactFiguresWithTokensOnTheModelsTheExecutionsUsed) {
  switched_model();
  const Json out = stats_dataset(input);

  ASSERT_EQ(out["series"].size(), 3u) << "every day from the oldest run to today";
  EXPECT_EQ(out["series"][0], Json({{"date", "2026-12-11"},
                                    {"runs", 1},
                                    {"failedRuns", 0},
                                    {"failedTokens", 0},
                                    {"tokens", tokens(100, 80, 20)}}));
  EXPECT_EQ(out["series"][1]["runs"], 0);
  EXPECT_EQ(out["series"][2]["failedTokens"], 20);
  EXPECT_EQ(out["tokens"], tokens(220, 150, 70)) << "the Helper node counts in the workflow";

  const Json expected_models = Json::array({{{"date", "2026-12-11"},
                                             {"model", "gpt-4o"},
                                             {"providerKey", "lmChatOpenAi"},
                                             {"tokens", tokens(100, 80, 20)}},
                                            {{"date", "2026-12-13"},
                                             {"model", "gemini-2.5-flash"},
                                             {"providerKey", "lmChatGoogleGemini"},
                                             {"tokens", tokens(20, 10, 10)}},
                                            {{"date", "2026-12-13"},
                                             {"model", "gpt-4o-mini"},
                                             {"providerKey", "lmChatOpenAi"},
                                             {"tokens", tokens(70, 40, 30)}}});
  EXPECT_EQ(out["byModelDaily"], expected_models);

  ASSERT_EQ(out["monthlyRollups"].size(), 1u)
      << "only months before the window: " << out["monthlyRollups"];
  EXPECT_EQ(out["monthlyRollups"][0]["month"], "2026-05");
  EXPECT_EQ(out["monthlyRollups"][0]["byModel"][0]["model"], "gpt-4o");

  EXPECT_FALSE(out["tokensEstimated"]);
  EXPECT_FALSE(out.contains("tokenScan"));
  EXPECT_EQ(out["fetchedTotal"], 3);
  EXPECT_EQ(out["oldestFetchedAt"], "2026-12-11T09:00:00.000Z");
  EXPECT_EQ(out["cachedAt"], kNow);
  EXPECT_FALSE(out["executionsCapped"]);
}

TEST_F(StatsDatasetTest, UnreadRunsAreEstimatedFromTheReadOnes) {
  input.totals = {day("2026-12-11", 2, 0, {}), day("2026-12-13", 2, 2, {60, 40, 100})};
  input.models = {{"2026-12-13", "Summary Model", "gpt-4o-mini", {30, 20, 50}}};
  input.facts.runs = 4;
  input.facts.unread = 2;
  const Json out = stats_dataset(input);
  EXPECT_EQ(out["series"][0]["tokens"], tokens(100, 60, 40));
  EXPECT_EQ(out["tokens"], tokens(200, 120, 80));
  EXPECT_TRUE(out["tokensEstimated"]);
  EXPECT_EQ(out["tokenScan"], "scanned 2/4 runs, rest estimated");
  EXPECT_EQ(out["runsScanned"], 2);
  EXPECT_EQ(out["runsKnown"], 4);
  // Half the read tokens went to gpt-4o-mini, so half the estimate does.
  EXPECT_EQ(out["byModelDaily"][0]["date"], "2026-12-11");
  EXPECT_EQ(out["byModelDaily"][0]["tokens"], tokens(50, 30, 20));
}

TEST_F(StatsDatasetTest, NothingReadYetMeansNoTokens) {
  input.totals = {day("2026-12-13", 5, 0, {})};
  input.facts.runs = 5;
  input.facts.unread = 5;
  const Json out = stats_dataset(input);
  EXPECT_FALSE(out.contains("tokens"));
  EXPECT_EQ(out["tokenScan"], "pending");
  EXPECT_EQ(out["runsScanned"], 0);
  EXPECT_EQ(out["runsKnown"], 5);
  EXPECT_EQ(out["series"][2]["runs"], 5);
}

TEST_F(StatsDatasetTest, NoRunsAtAllIsAnExactZero) {
  input.facts = {};
  const Json out = stats_dataset(input);
  EXPECT_EQ(out["series"], Json::array());
  EXPECT_EQ(out["tokens"], tokens(0, 0, 0));
  EXPECT_EQ(out["oldestFetchedAt"], nullptr);
}

TEST_F(StatsDatasetTest, EstimatesAndLostDataAreNamed) {
  PeriodTotals t = day("2026-12-13", 3, 2, {10, 10, 20});
  t.gone_runs = 1;
  t.estimated_runs = 1;
  input.totals = {t};
  const Json out = stats_dataset(input);
  EXPECT_EQ(out["tokenScan"], "n8n estimated 1 runs · 1 runs without data in n8n");
  EXPECT_TRUE(out["tokensEstimated"]);
  EXPECT_EQ(out["tokens"], tokens(20, 10, 10));
}

TEST_F(StatsDatasetTest, CappedOnlyWhileTheCapLiesInsideTheWindow) {
  input.listing.capped_at_ms = parse_iso8601_ms("2026-10-01T00:00:00.000Z");
  EXPECT_TRUE(stats_dataset(input)["executionsCapped"]);
  input.listing.capped_at_ms = parse_iso8601_ms("2026-05-31T00:00:00.000Z");
  EXPECT_FALSE(stats_dataset(input)["executionsCapped"]);
}

TEST(StatsWindow, StartsOnTheFirstOfTheMonth) {
  const StatsWindow window = stats_window(kNow, 180);
  EXPECT_EQ(window.today, "2026-12-13");
  EXPECT_EQ(window.first_day, "2026-06-01");
  EXPECT_EQ(window.start_ms, *parse_iso8601_ms("2026-06-01T00:00:00.000Z"));
  EXPECT_EQ(stats_window(kNow, 1).first_day, "2026-12-01");
}

}  // namespace
}  // namespace tw
