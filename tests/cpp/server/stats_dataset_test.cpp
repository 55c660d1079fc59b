// The dataset made from the ledger's totals: day and month entries, tokens
// attributed to the models the executions used, estimates while a scan is
// unfinished.

#include "server/ledger/stats_dataset.h"

#include <gtest/gtest.h>

#include <optional>

#include "common/time_util.h"
#include "server/ledger/local_periods.h"

namespace tw {
namespace {

using Json = nlohmann::ordered_json;

// A fixed clock of 10:00 UTC on 13 December 2026 keeps windows and today deterministic. A 180-day
// window from here starts on 1 June 2026.
const int64_t kNow = *parse_iso8601_ms("2026-12-13T10:00:00.000Z");

// Builds one period row, where period is a day "YYYY-MM-DD" or a month "YYYY-MM". read counts how
// many of runs had their data read. tokens are given as prompt, completion, total: {80, 20, 100}
// becomes tokens(100, 80, 20).
PeriodTotals day(const std::string& period, int64_t runs, int64_t read, TokenCounts tokens) {
  PeriodTotals t;
  t.period = period;
  t.runs = runs;
  t.read_runs = read;
  t.tokens = tokens;
  return t;
}

// The fixture uses a UTC calendar window of 180 days ending at kNow and a node map from node name
// to provider and configured model. The oldest run falls at 09:00 on the 11th, which makes the
// series start that day.
struct StatsDatasetTest : ::testing::Test {
  DatasetInput input;
  StatsDatasetTest() {
    input.window = Calendar().window(kNow, 180);
    input.now_ms = kNow;
    input.node_map = {{"Summary Model", {"lmChatOpenAi", "gpt-4o-mini"}},
                      {"Gemini Model", {"lmChatGoogleGemini", "gemini-2.5-pro"}}};
    input.facts.oldest_started_ms = parse_iso8601_ms("2026-12-11T09:00:00.000Z");
  }

  // Two days in the window and an older month: the workflow switched from
  // gpt-4o to gpt-4o-mini on the 12th; "Helper" was removed from the workflow
  // since (so is not in the node map); one call on the 13th recorded no model;
  // "Old Node" comes from a ledger that kept no provider, and is not in the map.
  void switched_model() {
    // Month and day rows sit side by side. 2026-05 lies before the window and becomes a monthly
    // rollup. 2026-11 and 2026-12 fall inside it and produce no rollup. The 12th has no row at
    // all.
    input.totals = {day("2026-05", 4, 4, {40, 10, 50}), day("2026-11", 1, 1, {1, 1, 2}),
                    day("2026-12", 3, 3, {150, 70, 220}), day("2026-12-11", 1, 1, {80, 20, 100}),
                    day("2026-12-13", 2, 2, {70, 50, 120})};
    // One of the two runs on the 13th failed, with 20 of its tokens, and the series reports these
    // as failedRuns and failedTokens.
    input.totals.back().failed_runs = 1;
    input.totals.back().read_failed_runs = 1;
    input.totals.back().failed_tokens = 20;
    const std::string openai = "lmChatOpenAi";
    // Helper is absent from the node map and keeps its recorded gpt-4o. The Summary Model row with
    // no model takes gpt-4o-mini from the map. The Old Node row has no provider, and its 2 tokens
    // are not added to the gpt-4o entry, which totals 30.
    input.models = {{"2026-05", "Summary Model", openai, "gpt-4o", {40, 10, 50}},
                    {"2026-12-11", "Summary Model", openai, "gpt-4o", {80, 20, 100}},
                    {"2026-12-13", "Summary Model", openai, "gpt-4o-mini", {30, 20, 50}},
                    {"2026-12-13", "Helper", openai, "gpt-4o", {20, 10, 30}},
                    {"2026-12-13", "Old Node", "", "gpt-4o", {1, 1, 2}},
                    {"2026-12-13", "Summary Model", openai, "", {10, 10, 20}},
                    {"2026-12-13",
                     "Gemini Model",
                     "lmChatGoogleGemini",
                     "models/gemini-2.5-flash",
                     {10, 10, 20}}};
    // Reported back as fetchedTotal.
    input.facts.runs = 3;
  }
};

// Expected JSON for the three basic counts. Tests add the cache and reasoning keys themselves
// where they expect them.
Json tokens(int64_t total, int64_t prompt, int64_t completion) {
  return {{"total", total}, {"prompt", prompt}, {"completion", completion}};
}

TEST_F(StatsDatasetTest, ExactFiguresWithTokensOnTheModelsTheExecutionsUsed) {
  switched_model();
  const Json out = stats_dataset(input);

  // The series runs from the oldest run's day (the 11th) to today, not across the whole window,
  // which gives three entries.
  ASSERT_EQ(out["series"].size(), 3u) << "every day from the oldest run to today";
  // The first day mirrors its totals row. With no failures recorded, failedRuns and failedTokens
  // are 0.
  EXPECT_EQ(out["series"][0], Json({{"date", "2026-12-11"},
                                    {"runs", 1},
                                    {"failedRuns", 0},
                                    {"failedTokens", 0},
                                    {"tokens", tokens(100, 80, 20)}}));
  // The 12th has no totals row, so it shows zero runs.
  EXPECT_EQ(out["series"][1]["runs"], 0);
  EXPECT_EQ(out["series"][2]["failedTokens"], 20);
  // This equals the two day rows: 100 + 120 = 220, with 80 + 70 = 150 prompt. The November month
  // row inside the window adds nothing.
  EXPECT_EQ(out["tokens"], tokens(220, 150, 70));

  // Entries are ordered by date, then model name. "models/gemini-2.5-flash" is reported without
  // its prefix. gpt-4o-mini on the 13th is 50 + 20 = 70, with the second part coming from the call
  // that recorded no model.
  const Json expected_models = Json::array({{{"date", "2026-12-11"},
                                             {"model", "gpt-4o"},
                                             {"providerKey", "lmChatOpenAi"},
                                             {"tokens", tokens(100, 80, 20)}},
                                            {{"date", "2026-12-13"},
                                             {"model", "gemini-2.5-flash"},
                                             {"providerKey", "lmChatGoogleGemini"},
                                             {"tokens", tokens(20, 10, 10)}},
                                            {{"date", "2026-12-13"},
                                             {"model", "gpt-4o"},
                                             {"providerKey", "lmChatOpenAi"},
                                             {"tokens", tokens(30, 20, 10)}},
                                            {{"date", "2026-12-13"},
                                             {"model", "gpt-4o-mini"},
                                             {"providerKey", "lmChatOpenAi"},
                                             {"tokens", tokens(70, 40, 30)}}});
  EXPECT_EQ(out["byModelDaily"], expected_models);

  ASSERT_EQ(out["monthlyRollups"].size(), 1u)
      << "only months before the window: " << out["monthlyRollups"];
  EXPECT_EQ(out["monthlyRollups"][0]["month"], "2026-05");
  // The rollup's model comes from the 2026-05 model row.
  EXPECT_EQ(out["monthlyRollups"][0]["byModel"][0]["model"], "gpt-4o");

  // No run is unread, gone or estimated, so tokensEstimated is false and tokenScan is absent.
  // cachedAt echoes now_ms, and with no listing cap executionsCapped is false.
  EXPECT_FALSE(out["tokensEstimated"]);
  EXPECT_FALSE(out.contains("tokenScan"));
  EXPECT_EQ(out["fetchedTotal"], 3);
  EXPECT_EQ(out["oldestFetchedAt"], "2026-12-11T09:00:00.000Z");
  EXPECT_EQ(out["cachedAt"], kNow);
  EXPECT_FALSE(out["executionsCapped"]);
}

TEST_F(StatsDatasetTest, CacheAndReasoningPartsGoWithTheirModelWhereKnown) {
  switched_model();
  // Six counts: prompt, completion and total, then cached input, cache write and reasoning, which
  // come out as cachedInput, cacheWrite and reasoning.
  input.models[1].tokens = {80, 20, 100, 60, 10, 5};  // gpt-4o on the 11th
  input.models[2].tokens.cached_input = 25;           // gpt-4o-mini on the 13th
  const Json out = stats_dataset(input);
  EXPECT_EQ(out["byModelDaily"][0]["tokens"], Json({{"total", 100},
                                                    {"prompt", 80},
                                                    {"completion", 20},
                                                    {"cachedInput", 60},
                                                    {"cacheWrite", 10},
                                                    {"reasoning", 5}}));
  // Only the nonzero extra part becomes a key: 25 cached input adds cachedInput alone.
  Json mini = tokens(70, 40, 30);
  mini["cachedInput"] = 25;
  EXPECT_EQ(out["byModelDaily"][3]["tokens"], mini);
  EXPECT_EQ(out["byModelDaily"][2]["tokens"], tokens(30, 20, 10)) << "none reported: three counts";
}

TEST_F(StatsDatasetTest, RunsNotReadAreEstimatedFromTheReadOnesWhenFiveWereRead) {
  // Unread runs on the 11th, runs that n8n lost before they were read on the
  // 13th, and an old month of which a tenth was read before it left the window.
  PeriodTotals lost = day("2026-12-13", 7, 5, {300, 200, 500});
  // Of the 7 runs on the 13th, 5 were read and 2 are gone from n8n.
  lost.gone_runs = 2;
  // The read runs are 1 + 5 = 6, with 100 + 500 = 600 tokens, which is the estimate's basis.
  // Unread runs are 9 in May, 2 on the 11th and the 2 gone on the 13th, 13 in all.
  input.totals = {day("2026-05", 10, 1, {60, 40, 100}), day("2026-12-11", 2, 0, {}), lost};
  input.models = {{"2026-12-13", "Summary Model", "lmChatOpenAi", "gpt-4o-mini", {150, 100, 250}}};
  input.facts.runs = 9;
  input.facts.unread = 2;
  const Json out = stats_dataset(input);
  // 600 tokens over 6 read runs: 100 a run (60 in, 40 out).
  EXPECT_EQ(out["series"][0]["tokens"], tokens(200, 120, 80));
  EXPECT_EQ(out["series"][2]["tokens"], tokens(700, 420, 280));
  // The window total is 200 + 700 = 900. May's 100 read plus 900 estimated appear only in its
  // rollup, as 1000.
  EXPECT_EQ(out["tokens"], tokens(900, 540, 360));
  EXPECT_EQ(out["monthlyRollups"][0]["tokens"], tokens(1000, 600, 400));
  EXPECT_TRUE(out["tokensEstimated"]);
  // 9 + 2 + 2 = 13 runs estimated at 100 tokens each.
  EXPECT_EQ(out["estimatedRuns"], 13);
  EXPECT_EQ(out["estimateBasis"], 6);
  EXPECT_EQ(out["unknownTokenRuns"], 0);
  // runsScanned is facts.runs minus facts.unread: 9 − 2 = 7.
  EXPECT_EQ(out["runsScanned"], 7);
  EXPECT_EQ(out["runsKnown"], 9);
  EXPECT_EQ(out["tokenScan"],
            "scanned 7/9 runs · 13 runs estimated from 6 read runs · 2 runs without data in n8n");
  // 250 of the 600 read tokens went to gpt-4o-mini, so that share of the
  // estimate does.
  EXPECT_EQ(out["byModelDaily"][0]["date"], "2026-12-11");
  // 200 × 250/600 ≈ 83.3 total, 120 × 250/600 = 50 prompt and 80 × 250/600 ≈ 33.3 completion,
  // shown as 83, 50 and 33.
  EXPECT_EQ(out["byModelDaily"][0]["tokens"], tokens(83, 50, 33));
}

// The tokens of each node of a day (and of an older month) by the model the
// call used: together they make the workflow's, so a row shows its node's own.
TEST_F(StatsDatasetTest, EachNodeKeepsItsOwnTokensPerModel) {
  switched_model();
  const Json out = stats_dataset(input);
  // Sums every entry of a date and node, since one node can have several model entries on a day.
  auto node_tokens = [&](const std::string& date, const std::string& node) {
    int64_t sum = 0;
    for (const auto& entry : out["byNodeDaily"]) {
      if (entry["date"] == date && entry["node"] == node)
        sum += entry["tokens"]["total"].get<int64_t>();
    }
    return sum;
  };
  // Summary Model on the 13th is 50 + 20 = 70. Old Node keeps its 2 tokens although it has no
  // provider. Helper has nothing on the 11th.
  const std::vector<std::tuple<std::string, std::string, int64_t>> cases = {
      {"2026-12-11", "Summary Model", 100}, {"2026-12-13", "Summary Model", 70},
      {"2026-12-13", "Helper", 30},         {"2026-12-13", "Gemini Model", 20},
      {"2026-12-13", "Old Node", 2},        {"2026-12-11", "Helper", 0}};
  for (const auto& [date, node, total] : cases)
    EXPECT_EQ(node_tokens(date, node), total) << date << " " << node;
  // The call that recorded no model counts for the model the node is set to.
  EXPECT_EQ(out["byNodeDaily"].back(), Json({{"date", "2026-12-13"},
                                             {"node", "Summary Model"},
                                             {"model", "gpt-4o-mini"},
                                             {"providerKey", "lmChatOpenAi"},
                                             {"tokens", tokens(70, 40, 30)}}));
  // The May rollup's single node entry is Summary Model's gpt-4o row: 50 tokens, 40 prompt and 10
  // completion.
  EXPECT_EQ(out["monthlyRollups"][0]["byNode"], Json::array({{{"node", "Summary Model"},
                                                              {"model", "gpt-4o"},
                                                              {"providerKey", "lmChatOpenAi"},
                                                              {"tokens", tokens(50, 40, 10)}}}));
}

TEST_F(StatsDatasetTest, EstimatesAreSplitOverTheNodesAsTheReadTokensWere) {
  // Six read runs with 600 tokens make 100 a run, so the two unread runs on the 11th are estimated
  // at 200: 120 in and 80 out.
  input.totals = {day("2026-12-11", 2, 0, {}), day("2026-12-13", 6, 6, {360, 240, 600})};
  input.models = {
      {"2026-12-13", "Summary Model", "lmChatOpenAi", "gpt-4o-mini", {240, 160, 400}},
      {"2026-12-13", "Gemini Model", "lmChatGoogleGemini", "gemini-2.5-pro", {120, 80, 200}}};
  input.facts.runs = 8;
  const Json out = stats_dataset(input);
  // Two unread runs at 100 tokens each, two thirds of them to the Summary Model.
  ASSERT_EQ(out["series"][0]["tokens"], tokens(200, 120, 80));
  int64_t summary = 0, gemini = 0;
  for (const auto& entry : out["byNodeDaily"]) {
    if (entry["date"] != "2026-12-11") continue;
    (entry["node"] == "Summary Model" ? summary : gemini) +=
        entry["tokens"]["total"].get<int64_t>();
  }
  // 200 × 400/600 ≈ 133.3 and 200 × 200/600 ≈ 66.7 come out as 133 and 67, which still add up to
  // 200.
  EXPECT_EQ(summary, 133);
  EXPECT_EQ(gemini, 67);
}

TEST_F(StatsDatasetTest, FewerThanFiveReadRunsLeaveTheRestUnknown) {
  // Only 4 runs were read, fewer than five, so the 2 unread runs on the 11th get no estimate and
  // count as unknownTokenRuns.
  input.totals = {day("2026-12-11", 2, 0, {}), day("2026-12-13", 4, 4, {60, 40, 100})};
  input.facts.runs = 6;
  input.facts.unread = 2;
  const Json out = stats_dataset(input);
  EXPECT_EQ(out["tokens"], tokens(100, 60, 40)) << "what was read, nothing guessed";
  EXPECT_FALSE(out["tokensEstimated"]);
  EXPECT_EQ(out["unknownTokenRuns"], 2);
  EXPECT_EQ(out["tokenScan"],
            "scanned 4/6 runs · tokens of 2 runs unknown (fewer than 5 runs read)");
}

TEST_F(StatsDatasetTest, NothingReadYetMeansNoTokens) {
  // Five runs and none read: the tokens key is missing, tokenScan is "pending", and the series
  // still counts the runs on its third day, the 13th.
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
  // Clearing facts also clears oldest_started_ms, so the series is empty and oldestFetchedAt is
  // null. Tokens are still an exact zero rather than absent.
  input.facts = {};
  const Json out = stats_dataset(input);
  EXPECT_EQ(out["series"], Json::array());
  EXPECT_EQ(out["tokens"], tokens(0, 0, 0));
  EXPECT_EQ(out["oldestFetchedAt"], nullptr);
}

TEST_F(StatsDatasetTest, EstimatesAndLostDataAreNamed) {
  // Of 3 runs, 2 were read, 1 is gone and 1 was estimated by n8n. With only 2 read runs no
  // estimate is made, so the gone run's tokens are unknown. The n8n estimate marks
  // tokensEstimated, and tokens stay the 20 that were read.
  PeriodTotals t = day("2026-12-13", 3, 2, {10, 10, 20});
  t.gone_runs = 1;
  t.estimated_runs = 1;
  input.totals = {t};
  const Json out = stats_dataset(input);
  EXPECT_EQ(out["tokenScan"],
            "tokens of 1 runs unknown (fewer than 5 runs read) · n8n estimated 1 runs · 1 runs "
            "without data in n8n");
  EXPECT_TRUE(out["tokensEstimated"]);
  EXPECT_EQ(out["tokens"], tokens(20, 10, 10));
}

TEST_F(StatsDatasetTest, CappedOnlyWhileTheCapLiesInsideTheWindow) {
  // A cap on 1 October falls after the window's 1 June start and marks executions capped. 31 May
  // falls before the start, so it does not.
  input.listing.capped_at_ms = parse_iso8601_ms("2026-10-01T00:00:00.000Z");
  EXPECT_TRUE(stats_dataset(input)["executionsCapped"]);
  input.listing.capped_at_ms = parse_iso8601_ms("2026-05-31T00:00:00.000Z");
  EXPECT_FALSE(stats_dataset(input)["executionsCapped"]);
}

TEST(StatsWindow, StartsOnTheFirstOfTheMonth) {
  const StatsWindow window = Calendar().window(kNow, 180);
  EXPECT_EQ(window.today, "2026-12-13");
  // 180 days back from 13 December reaches into June, and the window widens to that month's first
  // day. A one-day window starts on 1 December.
  EXPECT_EQ(window.first_day, "2026-06-01");
  EXPECT_EQ(window.start_ms, *parse_iso8601_ms("2026-06-01T00:00:00.000Z"));
  EXPECT_EQ(Calendar().window(kNow, 1).first_day, "2026-12-01");
}

TEST(StatsWindow, DaysAndMonthsOfTheZone) {
  // 23:30 UTC is already the 13th in Shanghai, and 06:30 UTC on 1 December is still 30 November in
  // Phoenix. The Berlin days of the spring and autumn clock changes last 23 and 25 hours, and the
  // New York case falls on a leap day.
  const struct {
    const char* zone;
    const char* now;
    const char* today;
    const char* window_start;  // the first of the window's first month, local midnight
    int64_t today_hours;
  } cases[] = {
      {"Asia/Shanghai", "2026-12-12T23:30:00.000Z", "2026-12-13", "2026-06-01T00:00:00+08:00", 24},
      {"America/Phoenix", "2026-12-01T06:30:00.000Z", "2026-11-30", "2026-06-01T00:00:00-07:00",
       24},
      {"Europe/Berlin", "2026-03-29T12:00:00.000Z", "2026-03-29", "2025-10-01T00:00:00+02:00", 23},
      {"Europe/Berlin", "2026-10-25T12:00:00.000Z", "2026-10-25", "2026-04-01T00:00:00+02:00", 25},
      {"America/New_York", "2028-02-29T23:00:00.000Z", "2028-02-29", "2027-09-01T00:00:00-04:00",
       24},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.now);
    const Calendar calendar(c.zone);
    const StatsWindow window = calendar.window(*parse_iso8601_ms(c.now), 180);
    EXPECT_EQ(window.today, c.today);
    EXPECT_EQ(window.start_ms, *parse_iso8601_ms(c.window_start));
    // Today's length is the gap between today's local midnight and the next day's, so a clock
    // change shows up as 23 or 25 hours.
    const int64_t day_ms =
        calendar.day_start_ms(next_day(window.today)) - calendar.day_start_ms(window.today);
    EXPECT_EQ(day_ms, c.today_hours * 3600 * 1000);
  }
  // An unknown zone name throws when the calendar is built.
  EXPECT_THROW(Calendar("Mars/Olympus"), std::invalid_argument);
}

TEST(LocalPeriods, ADayOfAnotherZoneNamesThePartsThatFellOnAnotherUtcDay) {
  // 12 December in Shanghai began at 16:00 UTC on the 11th; prices go by the UTC day.
  const Calendar shanghai("Asia/Shanghai");
  const std::string openai = "lmChatOpenAi";
  const auto at = [](const char* iso) { return *parse_iso8601_ms(iso); };
  PeriodTotals run;
  run.runs = run.read_runs = 1;
  DatasetInput input;
  input.calendar = shanghai;
  input.window = shanghai.window(kNow, 180);
  input.now_ms = kNow;
  input.facts.oldest_started_ms = at("2026-12-11T20:00:00.000Z");
  // The slot helpers turn timestamped slots into local day and month rows for the calendar given.
  input.totals = local_period_totals(
      {{at("2026-12-11T20:00:00.000Z"), run}, {at("2026-12-12T02:00:00.000Z"), run}}, shanghai);
  input.models = local_model_totals(
      {{at("2026-12-11T20:00:00.000Z"), {"", "Model", openai, "gpt-4o", {100, 20, 120}}},
       {at("2026-12-12T02:00:00.000Z"), {"", "Model", openai, "gpt-4o", {50, 10, 60}}}},
      shanghai);
  const Json out = stats_dataset(input);
  // Both calls land on local 12 December, so 120 + 60 = 180 tokens. priceDays lists only the part
  // that fell on another UTC day: the 120 from the 11th.
  const Json expected = {{"date", "2026-12-12"},
                         {"model", "gpt-4o"},
                         {"providerKey", openai},
                         {"tokens", tokens(180, 150, 30)},
                         {"priceDays", {{"2026-12-11", tokens(120, 100, 20)}}}};
  EXPECT_EQ(out["byModelDaily"], Json::array({expected})) << out["byModelDaily"].dump();
  EXPECT_EQ(out["byNodeDaily"][0]["priceDays"], expected["priceDays"]);
  // Both runs fall inside the window, so there is no rollup.
  EXPECT_EQ(out["monthlyRollups"], Json::array());
}

TEST(LocalPeriods, CallsOfAPromptBandStayApartToBePricedAtTheirTier) {
  const auto at = [](const char* iso) { return *parse_iso8601_ms(iso); };
  const std::string anthropic = "lmChatAnthropic";
  // The fields run period, node, provider, model, counts, an empty string, then the prompt band,
  // which is 0 or 272000 here.
  const auto sonnet = [&](TokenCounts counts, int64_t band) {
    return ModelTotals{"", "Model", anthropic, "claude-sonnet-4-5", counts, "", band};
  };
  PeriodTotals run;
  run.runs = run.read_runs = 1;
  DatasetInput input;
  input.window = Calendar().window(kNow, 180);
  input.now_ms = kNow;
  input.facts.oldest_started_ms = at("2026-12-13T08:00:00.000Z");
  // A month before the window and a day inside it, each with a call of 100k
  // prompt tokens and one of 300k.
  const std::vector<int64_t> slots = {at("2026-03-02T08:00:00.000Z"),
                                      at("2026-12-13T08:00:00.000Z")};
  std::vector<SlotTotals> runs;
  std::vector<SlotModelTotals> calls;
  for (int64_t slot : slots) {
    // Each slot gets two runs and two calls: one with a 100k prompt in band 0 and one with a 300k
    // prompt in band 272000.
    runs.insert(runs.end(), 2, {slot, run});
    calls.push_back({slot, sonnet({100000, 100000, 200000}, 0)});
    calls.push_back({slot, sonnet({300000, 100000, 400000}, 272000)});
  }
  input.totals = local_period_totals(runs, Calendar());
  input.models = local_model_totals(calls, Calendar());
  const Json out = stats_dataset(input);
  const auto entry = [&](std::optional<int64_t> band, const Json& counts) {
    Json e = {{"date", "2026-12-13"}, {"model", "claude-sonnet-4-5"}, {"providerKey", anthropic}};
    if (band) e["band"] = *band;
    e["tokens"] = counts;
    return e;
  };
  // Calls of different bands stay separate entries on the same day instead of being summed to
  // 600000. Band 0 gets no band key.
  EXPECT_EQ(out["byModelDaily"], Json::array({entry(std::nullopt, tokens(200000, 100000, 100000)),
                                              entry(272000, tokens(400000, 300000, 100000))}))
      << out["byModelDaily"].dump();
  EXPECT_EQ(out["byNodeDaily"][1]["band"], 272000);
  // The March slot lies before the June window start, so it forms the only rollup, which is still
  // split by band in byModel and byNode.
  ASSERT_EQ(out["monthlyRollups"].size(), 1u);
  const Json& march = out["monthlyRollups"][0];
  ASSERT_EQ(march["byModel"].size(), 2u);
  EXPECT_FALSE(march["byModel"][0].contains("band")) << "band 0 is left out";
  EXPECT_EQ(march["byModel"][1]["band"], 272000);
  EXPECT_EQ(march["byNode"][1]["band"], 272000);
}

TEST(LocalPeriods, QuarterHoursFallOnTheirLocalDayAndMonth) {
  // 23:45 UTC on 31 March is 07:45 on 1 April in Shanghai, 16:45 on 31 March
  // in Phoenix.
  PeriodTotals one;
  one.runs = 1;
  // A single slot at 23:45 UTC on 31 March yields a month row followed by a day row, each in the
  // zone's local calendar.
  const std::vector<SlotTotals> slots = {{*parse_iso8601_ms("2026-03-31T23:45:00.000Z"), one}};
  auto periods = [&](const char* zone) {
    std::vector<std::string> out;
    for (const auto& t : local_period_totals(slots, Calendar(zone))) out.push_back(t.period);
    return out;
  };
  EXPECT_EQ(periods("Asia/Shanghai"), (std::vector<std::string>{"2026-04", "2026-04-01"}));
  EXPECT_EQ(periods("America/Phoenix"), (std::vector<std::string>{"2026-03", "2026-03-31"}));
  EXPECT_EQ(periods("UTC"), (std::vector<std::string>{"2026-03", "2026-03-31"}));
}

}  // namespace
}  // namespace tw
