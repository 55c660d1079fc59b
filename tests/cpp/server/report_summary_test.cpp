// Report arithmetic on a small ledger: which runs a period counts, tokens and
// costs per workflow and model, and what the note owns up to.

#include "server/reports/report_summary.h"

#include <date/tz.h>
#include <gtest/gtest.h>

#include <functional>

#include "common/time_util.h"
#include "server/ledger/range_usage.h"
#include "server/pricing/price_catalogue.h"
#include "support/temp_dir.h"

namespace tw {
namespace {

using Json = nlohmann::ordered_json;

// Builds a small ledger in a temporary database and checks report_summary against figures worked
// out by hand. run() records one execution at a time through LedgerStore::record, and workflows
// holds outlines of what n8n has today. summary() reads a period's usage with range_usage and
// passes it, with scan and gap coverage, to report_summary along with prices. Periods come from
// month_period and rolling_period in a report zone. An empty zone name gives months bounded at UTC
// midnight. Tests may replace prices or add workflows before calling summary(), because both are
// read only there.
const std::string kInstance = "http://n8n.test";

// Dereferences the parse result, so every string passed in must be a valid ISO 8601 time.
int64_t at(const std::string& iso) { return *parse_iso8601_ms(iso); }

// Builds a call with index 0 and no recorded provider, with its total set to prompt plus
// completion. estimated marks counts that n8n estimated itself.
LlmRunUsage call(const std::string& node, const std::string& model, int64_t prompt,
                 int64_t completion, bool estimated = false) {
  return {node, 0, model, "", prompt, completion, prompt + completion, estimated};
}

// Support desk: an agent with a chat model (gpt-4o) and a fallback (Gemini).
// Digest: a basic OpenAI node. "wf-old" is no longer in n8n.
Json support_desk() {
  // The name holds quotes and angle brackets so the tests can check that it reaches the summary
  // unchanged. Both model nodes feed the agent through ai_languageModel.
  return {{"id", "wf-support"},
          {"name", "Support \"desk\" <main>"},
          {"nodes",
           {{{"name", "Agent"}, {"type", "@n8n/n8n-nodes-langchain.agent"}},
            {{"name", "Main Model"},
             {"type", "@n8n/n8n-nodes-langchain.lmChatOpenAi"},
             {"parameters", {{"model", {{"__rl", true}, {"value", "gpt-4o"}}}}}},
            {{"name", "Backup Model"},
             {"type", "@n8n/n8n-nodes-langchain.lmChatGoogleGemini"},
             {"parameters", {{"modelName", "models/gemini-2.5-flash"}}}}}},
          {"connections",
           {{"Main Model", {{"ai_languageModel", {{{{"node", "Agent"}}}}}}},
            {"Backup Model", {{"ai_languageModel", {{{{"node", "Agent"}}}}}}}}}};
}

Json digest() {
  return {{"id", "wf-digest"},
          {"name", "Digest"},
          {"nodes",
           {{{"name", "Summarize"},
             {"type", "@n8n/n8n-nodes-langchain.openAi"},
             {"parameters", {{"modelId", {{"__rl", true}, {"value", "gpt-4o-mini"}}}}}}}}};
}

struct ReportSummaryTest : ::testing::Test {
  test::TempDir dir;
  Database db{dir.path() / "ledger.db"};
  // Calls summed by the prompt bands of the catalogue, as the service does.
  LedgerStore store{db, {}, PromptBands(PriceCatalogue::packed()->tier_sizes())};
  // A substring rule matches "gemini-2.5-flash" as well as "gpt-4o-mini", because "gemini"
  // contains "mini". March's figures rely on this.
  PriceLookup prices{Json{{"exact", {{"gpt-4o", {{"in", 2.5}, {"out", 10}}}}},
                          {"rules", {{{"match", "mini"}, {"in", 0.25}, {"out", 2}}}}}};
  // Keyed by workflow id. "wf-old" is deliberately absent, so its runs count as coming from a
  // workflow that n8n no longer has.
  std::map<std::string, WorkflowOutline> workflows = {
      {"wf-support", workflow_outline(support_desk())}, {"wf-digest", workflow_outline(digest())}};
  // Shared across workflows, so every recorded execution gets a distinct id.
  int64_t next_id = 1;

  // The start string is stored as given and also parsed to milliseconds for range queries.
  // read=false records an execution whose data was never read.
  void run(const std::string& workflow, const std::string& started, std::vector<LlmRunUsage> usage,
           const std::string& status = "success", bool read = true) {
    ExecutionFacts facts;
    facts.head = {next_id++, workflow, status, "webhook", started, "", at(started)};
    facts.data_read = read;
    facts.usage = std::move(usage);
    store.record({kInstance, workflow}, {facts});
  }

  // March 2026: the support desk twice (one failed), the digest once; runs
  // just outside the month on both sides.
  void seed_march() {
    // Two runs fall before March, the later one a millisecond before it starts. They stay out of
    // the totals but make the ledger reach back before the month.
    run("wf-support", "2026-02-20T10:00:00.000Z", {call("Main Model", "gpt-4o", 1, 1)});
    run("wf-support", "2026-02-28T23:59:59.999Z", {call("Main Model", "gpt-4o", 5, 5)});
    // Starts exactly at the month's start, which is included.
    run("wf-support", "2026-03-01T00:00:00.000Z",
        {call("Main Model", "gpt-4o", 1000000, 100000),
         call("Backup Model", "models/gemini-2.5-flash", 200000, 10000)});
    // Records no model, so it is counted under the main node's model. It is the month's one failed
    // run.
    run("wf-support", "2026-03-31T23:59:59.000Z", {call("Main Model", "", 400000, 50000)}, "error");
    run("wf-digest", "2026-03-15T12:00:00.000Z", {call("Summarize", "gpt-4o-mini", 80000, 20000)});
    // Starts exactly at the month's end, which is excluded: periods are half-open.
    run("wf-digest", "2026-04-01T00:00:00.000Z", {call("Summarize", "gpt-4o-mini", 9, 9)});
  }

  // The default coverage and empty gaps add nothing to the note unless a test passes its own.
  Json summary(const ReportPeriod& period, ScanCoverage coverage = {2, 0, 0, {}},
               const std::string& language = "en", Coverage covered = {}) {
    ReportInput input{period, range_usage(db, kInstance, period.start_ms, period.end_ms), workflows,
                      coverage, std::move(covered)};
    return report_summary(input, prices, language);
  }

  ReportPeriod march() {
    // "now" is in May, so the March period is complete rather than cut short.
    return *month_period(2026, 3, at("2026-05-01T00:00:00.000Z"), *report_zone(""));
  }
};

TEST_F(ReportSummaryTest, MonthCountsItsRunsAndPricesEachRecordedModel) {
  seed_march();
  const Json s = summary(march());
  EXPECT_EQ(s["label"], "2026-03");
  EXPECT_EQ(s["periodType"], "monthly");
  EXPECT_EQ(s["rangeStart"], "2026-03-01T00:00:00.000Z");
  EXPECT_EQ(s["rangeEnd"], "2026-04-01T00:00:00.000Z");
  // The oldest execution in the whole ledger, even though it lies outside the period. Because it
  // precedes March, the note stays empty and the report is exact.
  EXPECT_EQ(s["oldestExecutionAt"], "2026-02-20T10:00:00.000Z");
  EXPECT_EQ(s["note"], "");
  EXPECT_EQ(s["exact"], true);

  const Json& totals = s["totals"];
  EXPECT_EQ(totals["runs"], 3);
  EXPECT_EQ(totals["failedRuns"], 1);
  EXPECT_EQ(totals["tokens"],
            Json({{"total", 1860000}, {"prompt", 1680000}, {"completion", 180000}}));
  // gpt-4o: 1.4M in, 0.15M out = 3.5 + 1.5; gemini (the "mini" rule): 0.05 + 0.02;
  // gpt-4o-mini: 0.02 + 0.04.
  EXPECT_DOUBLE_EQ(totals["costEst"].get<double>(), 5.13);
  EXPECT_EQ(totals["unpricedTokens"], 0);

  ASSERT_EQ(s["workflows"].size(), 2u);
  const Json& support = s["workflows"][0];
  EXPECT_EQ(support["workflowId"], "wf-support");
  EXPECT_EQ(support["name"], "Support \"desk\" <main>");
  EXPECT_EQ(support["runs"], 2);
  EXPECT_EQ(support["failedRuns"], 1);
  // The support desk has 1.1M + 0.21M + 0.45M tokens and costs 3.5 + 1.5 + 0.05 + 0.02 = 5.07.
  EXPECT_EQ(support["tokens"]["total"], 1760000);
  EXPECT_DOUBLE_EQ(support["costEst"].get<double>(), 5.07);
  EXPECT_EQ(s["workflows"][1]["workflowId"], "wf-digest");

  ASSERT_EQ(s["byModel"].size(), 3u);
  const Json& gpt4o = s["byModel"][0];
  EXPECT_EQ(gpt4o["model"], "gpt-4o") << "a run that recorded no model counts for the node's model";
  EXPECT_EQ(gpt4o["providerKey"], "lmChatOpenAi");
  // 1.1M from the first run plus 0.45M from the run without a model = 1550000.
  EXPECT_EQ(gpt4o["tokens"]["total"], 1550000);
  EXPECT_EQ(gpt4o["agents"], 1);
  EXPECT_EQ(gpt4o["workflows"], 1);
  EXPECT_EQ(s["byModel"][1]["model"], "gemini-2.5-flash") << "Gemini names lose models/";
  EXPECT_EQ(s["byModel"][1]["providerKey"], "lmChatGoogleGemini");
  EXPECT_EQ(s["byModel"][2]["model"], "gpt-4o-mini");
}

TEST_F(ReportSummaryTest, RollingDaysEndNowAndAreLabelledWithTheirCount) {
  // The period ends at now and starts exactly seven days earlier, inclusive. The run a millisecond
  // before the start is left out, so the total is 1500 + 2000 = 3500.
  const int64_t now = at("2026-03-20T09:30:00.000Z");
  run("wf-digest", "2026-03-13T09:29:59.999Z", {call("Summarize", "gpt-4o-mini", 5, 5)});
  run("wf-digest", "2026-03-13T09:30:00.000Z", {call("Summarize", "gpt-4o-mini", 1000, 500)});
  run("wf-digest", "2026-03-20T09:00:00.000Z", {call("Summarize", "gpt-4o-mini", 2000, 0)});
  const ReportPeriod period = rolling_period(7, now, *report_zone("Asia/Tokyo"));
  EXPECT_EQ(period.label, "7d-2026-03-20");
  EXPECT_EQ(period.period_type, "rolling");
  const Json s = summary(period);
  EXPECT_EQ(s["rangeEnd"], "2026-03-20T09:30:00.000Z");
  EXPECT_EQ(s["totals"]["runs"], 2);
  EXPECT_EQ(s["totals"]["tokens"]["total"], 3500);
  // Exact, because the excluded earlier run shows that the ledger reaches back past the start.
  EXPECT_EQ(s["exact"], true);
}

// The only run falls inside March, so the ledger cannot vouch for the days before it. The note
// names the oldest run's day.
TEST_F(ReportSummaryTest, MonthBeforeTheLedgersOldestRunSaysSo) {
  run("wf-digest", "2026-03-10T08:00:00.000Z", {call("Summarize", "gpt-4o-mini", 10, 10)});
  const Json s = summary(march());
  EXPECT_EQ(s["oldestExecutionAt"], "2026-03-10T08:00:00.000Z");
  EXPECT_EQ(s["exact"], false);
  EXPECT_NE(s["note"].get<std::string>().find(
                "before the oldest execution the ledger holds (2026-03-10)"),
            std::string::npos)
      << s["note"];

  const Json before =
      summary(*month_period(2026, 1, at("2026-05-01T00:00:00.000Z"), *report_zone("")));
  EXPECT_EQ(before["totals"]["runs"], 0);
  // An empty period still reports a numeric zero cost and an empty workflow list, not null.
  EXPECT_EQ(before["totals"]["costEst"], 0.0);
  EXPECT_EQ(before["workflows"], Json::array());
}

TEST_F(ReportSummaryTest, UnpricedModelsAreCountedButLeftOutOfCosts) {
  run("wf-support", "2026-03-02T00:00:00.000Z",
      {call("Main Model", "gpt-4o", 1000000, 0), call("Backup Model", "mystery-model", 300, 0)});
  run("wf-digest", "2026-03-03T00:00:00.000Z", {call("Summarize", "odd-model", 700, 0)});
  // 1000000 priced prompt tokens at 2.5 per million give 2.5. The 300 + 700 unpriced tokens are
  // summed but add no cost.
  const Json s = summary(march());
  EXPECT_EQ(s["totals"]["tokens"]["total"], 1001000);
  EXPECT_DOUBLE_EQ(s["totals"]["costEst"].get<double>(), 2.5);
  EXPECT_EQ(s["totals"]["unpricedTokens"], 1000);
  EXPECT_DOUBLE_EQ(s["workflows"][0]["costEst"].get<double>(), 2.5) << "the priced part only";
  EXPECT_EQ(s["workflows"][0]["unpricedTokens"], 300);
  // A workflow with no priced call gets a null cost rather than 0, unlike the empty period above.
  EXPECT_EQ(s["workflows"][1]["costEst"], nullptr) << "nothing of it priced";
  EXPECT_EQ(s["byModel"][1]["model"], "odd-model");
  EXPECT_EQ(s["byModel"][1]["costEst"], nullptr);
  EXPECT_EQ(s["exact"], false);
  EXPECT_NE(s["note"].get<std::string>().find(
                "1000 tokens of models without a price (mystery-model, odd-model)"),
            std::string::npos)
      << s["note"];
}

TEST_F(ReportSummaryTest, GapsUnreadRunsAndLostWorkflowsAreOwnedUpTo) {
  // An early run with no usage, so that the note about the ledger's oldest run stays out.
  run("wf-support", "2026-02-01T00:00:00.000Z", {});
  run("wf-digest", "2026-03-05T00:00:00.000Z", {call("Summarize", "gpt-4o-mini", 10, 10, true)});
  run("wf-digest", "2026-03-06T00:00:00.000Z", {}, "success", /*read=*/false);
  // A run whose workflow is missing from workflows. It is listed first and named by its id.
  run("wf-old", "2026-03-07T00:00:00.000Z", {call("Model", "gpt-4o", 10, 0)});
  // The support desk's listing stopped at its limit on 20 March.
  ListingState capped;
  capped.listed_to = 99;
  // Marks the support desk's listing as stopped at its limit at this time, so its earlier runs
  // count as never listed.
  capped.capped_at_ms = at("2026-03-20T00:00:00.000Z");
  store.set_listing({kInstance, "wf-support"}, capped);

  // The scan coverage here differs from the default; the note reads it as 1 of 3 workflows not
  // brought up to date.
  const Json s = summary(march(), {3, 1, 0, {}});
  EXPECT_EQ(s["exact"], false);
  EXPECT_EQ(s["totals"]["runs"], 3);
  EXPECT_EQ(s["totals"]["unreadRuns"], 1);
  EXPECT_EQ(s["totals"]["estimatedRuns"], 1);
  const Json old = s["workflows"][0];
  EXPECT_EQ(old["name"], "wf-old");
  EXPECT_EQ(old["inN8n"], false);
  const std::string note = s["note"];
  for (const char* part : {"Tokens of 1 of 3 runs were not read from n8n in time",
                           "n8n estimated the token counts of 1 runs",
                           "Runs of 1 workflows before 2026-03-20 were never listed",
                           "1 of 3 workflows were not brought up to date in time",
                           "1 workflows are no longer in n8n and are shown by their id"}) {
    EXPECT_NE(note.find(part), std::string::npos) << part << "\nin: " << note;
  }
}

// The note in the language of whoever generates the report, sentence by
// sentence; runs in February keep the ledger's oldest run out of it.
TEST_F(ReportSummaryTest, TheNoteIsWrittenInTheLanguageAsked) {
  struct Case {
    const char* situation;
    // Each seed writes runs into the given fixture and may fill in the Coverage passed to the
    // summary.
    std::function<void(ReportSummaryTest&, Coverage&)> seed;
    const char* en;
    const char* zh;
  };
  // A February run with no usage keeps the "before the oldest execution" sentence out of every
  // case except the empty ledger.
  const auto early_run = [](ReportSummaryTest& t) {
    t.run("wf-support", "2026-02-01T00:00:00.000Z", {});
  };
  const Case cases[] = {
      {"an empty ledger", [](ReportSummaryTest&, Coverage&) {},
       "The ledger holds no executions of this n8n instance yet.",
       "账本里还没有这个 n8n 实例的执行记录。"},
      {"unread and estimated runs",
       [&](ReportSummaryTest& t, Coverage&) {
         early_run(t);
         t.run("wf-digest", "2026-03-05T00:00:00.000Z",
               {call("Summarize", "gpt-4o-mini", 10, 10, true)});
         t.run("wf-digest", "2026-03-06T00:00:00.000Z", {}, "success", /*read=*/false);
       },
       "Tokens of 1 of 2 runs were not read from n8n in time and are not included: the figures "
       "are incomplete. Generate again to read more. n8n estimated the token counts of 1 runs; "
       "the provider reported none.",
       "2 次运行中有 1 次的 Token 未能及时从 n8n 读取，没有计入：数字不完整。再生成一次可读取更多。"
       "1 次运行的 Token 数由 n8n 估算，服务商没有报告。"},
      {"gaps n8n deleted first",
       [&](ReportSummaryTest& t, Coverage& covered) {
         early_run(t);
         // Two gaps on different workflows: the sentence counts the workflows and spans from the
         // earliest gap start to the latest gap end.
         covered.gaps = {
             {"wf-digest", at("2026-03-02T00:00:00.000Z"), at("2026-03-03T00:00:00.000Z")},
             {"wf-support", at("2026-03-04T00:00:00.000Z"), at("2026-03-05T00:00:00.000Z")}};
       },
       "Runs of 2 workflows between 2026-03-02T00:00:00.000Z and 2026-03-05T00:00:00.000Z were not "
       "read from n8n (deleted by n8n first, or not listed yet) and are missing.",
       "2 个工作流在 2026-03-02T00:00:00.000Z 到 2026-03-05T00:00:00.000Z 之间的运行没有从 n8n "
       "读到（已被 n8n 删除，或还没列出），没有计入。"},
      {"unpriced tokens",
       [&](ReportSummaryTest& t, Coverage&) {
         early_run(t);
         t.run("wf-support", "2026-03-02T00:00:00.000Z",
               {call("Backup Model", "mystery-model", 300, 0)});
         t.run("wf-digest", "2026-03-03T00:00:00.000Z", {call("Summarize", "odd-model", 700, 0)});
       },
       "1000 tokens of models without a price (mystery-model, odd-model) are counted but left out "
       "of the costs.",
       "1000 个 Token 属于没有价格的模型（mystery-model、odd-model）：计入用量，不计入费用。"},
  };
  // ReportSummaryTest cannot be created directly without a TestBody. This subclass supplies an
  // empty one, so that each case gets a new fixture with its own temporary directory, database and
  // ledger.
  struct FreshLedger : ReportSummaryTest {
    void TestBody() override {}
  };
  for (const auto& c : cases) {
    FreshLedger t;
    Coverage covered;
    c.seed(t, covered);
    // The same seeded ledger is summarised once per language, and noteLanguage echoes the language
    // asked for.
    for (const auto& [language, note] : {std::pair{"en", c.en}, std::pair{"zh", c.zh}}) {
      const Json s = t.summary(march(), {2, 0, 0, {}}, language, covered);
      EXPECT_EQ(s["note"], note) << c.situation << " in " << language;
      EXPECT_EQ(s["noteLanguage"], language) << c.situation;
    }
  }
}

// In the zone, March runs from 05:00 UTC (standard time) to 04:00 UTC (summer time). The first run
// falls in the zone's February, and the second falls in the zone's March. So March in the zone
// sees only the second run (20 + 20 tokens), and UTC March sees only the first (10 + 10).
TEST_F(ReportSummaryTest, MonthsFollowTheZoneThePageSends) {
  // 03:00 UTC on 1 March is still February in New York.
  run("wf-digest", "2026-03-01T03:00:00.000Z", {call("Summarize", "gpt-4o-mini", 10, 10)});
  run("wf-digest", "2026-04-01T03:00:00.000Z", {call("Summarize", "gpt-4o-mini", 20, 20)});
  const auto& new_york = *report_zone("America/New_York");
  const int64_t now = at("2026-05-01T00:00:00.000Z");
  const ReportPeriod march_ny = *month_period(2026, 3, now, new_york);
  EXPECT_EQ(march_ny.start_ms, at("2026-03-01T05:00:00.000Z"));
  EXPECT_EQ(march_ny.end_ms, at("2026-04-01T04:00:00.000Z")) << "summer time began in March";
  EXPECT_EQ(summary(march_ny)["totals"]["tokens"]["total"], 40);
  EXPECT_EQ(summary(march())["totals"]["tokens"]["total"], 20);
}

// Each call is priced by the provider and model it recorded, the node's
// settings today filling in only what the record lacks; cache prices apply;
// price names match whatever their case.
TEST_F(ReportSummaryTest, CallsArePricedByWhatTheyRecorded) {
  // A workflow whose node today is a local-model node. It is used where a run recorded a different
  // provider.
  workflows["wf-local"] = workflow_outline({{"id", "wf-local"},
                                            {"name", "Local"},
                                            {"nodes",
                                             {{{"name", "Local Model"},
                                               {"type", "@n8n/n8n-nodes-langchain.lmChatOllama"},
                                               {"parameters", {{"model", "llama3.1"}}}}}}});
  // Exact names are matched without regard to case ("GPT-4o" prices "gpt-4o"). The "Pro" rule at
  // 99 never applies to "gemini-2.5-pro", so an exact entry wins over a matching rule.
  prices =
      PriceLookup(Json{{"exact",
                        {{"GPT-4o", {{"in", 2.5}, {"out", 10}}},
                         {"gemini-2.5-pro", {{"in", 1.25}, {"out", 10}}},
                         {"claude-sonnet-4-5",
                          {{"in", 3}, {"out", 15}, {"cachedInput", 0.3}, {"cacheWrite", 3.75}}}}},
                       {"rules", {{{"match", "Pro"}, {"in", 99}, {"out", 99}}}}});
  const struct {
    const char* workflow;
    const char* node;
    const char* provider;  // recorded
    const char* model;     // recorded
    TokenCounts tokens;
    const char* priced_model;
    const char* priced_provider;
    std::optional<double> cost;
  } cases[] = {
      // Ran on Ollama; the node is OpenAI today.
      {"wf-support",
       "Main Model",
       "lmChatOllama",
       "llama3.1",
       {1000, 100, 1100},
       "llama3.1",
       "lmChatOllama",
       0.0},
      // An unpriced OpenAI model; the node is Ollama today.
      {"wf-local",
       "Local Model",
       "lmChatOpenAi",
       "gpt-9-preview",
       {1000, 100, 1100},
       "gpt-9-preview",
       "lmChatOpenAi",
       std::nullopt},
      // A deleted workflow's Gemini call keeps its provider's name rules.
      {"wf-gone",
       "Gemini",
       "lmChatGoogleGemini",
       "models/gemini-2.5-pro",
       {1000000, 0, 1000000},
       "gemini-2.5-pro",
       "lmChatGoogleGemini",
       1.25},
      // A record without provider and model: the node's today, the price named in capitals.
      {"wf-support", "Main Model", "", "", {1000000, 0, 1000000}, "gpt-4o", "lmChatOpenAi", 2.5},
      // Input read from and written to the prompt cache.
      {"wf-support",
       "Main Model",
       "lmChatAnthropic",
       "Claude-Sonnet-4-5",
       {1000000, 0, 1000000, 600000, 200000},
       "Claude-Sonnet-4-5",
       "lmChatAnthropic",
       0.2 * 3 + 0.6 * 0.3 + 0.2 * 3.75},
  };
  // Each case runs and is summarised in its own month (January, February and so on), so no case
  // sees another's run.
  unsigned month = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.workflow) + " " + c.provider + " " + c.model);
    char started[32];
    std::snprintf(started, sizeof started, "2026-%02u-10T00:00:00.000Z", month);
    // The cache counts are set after the brace initialisation, which leaves them, and the
    // estimated flag, at their defaults.
    LlmRunUsage usage{c.node,        0, c.model, c.provider, c.tokens.prompt, c.tokens.completion,
                      c.tokens.total};
    usage.cached_input = c.tokens.cached_input;
    usage.cache_write = c.tokens.cache_write;
    run(c.workflow, started, {usage});
    const Json s =
        summary(*month_period(2026, month++, at("2026-12-01T00:00:00.000Z"), *report_zone("")));
    ASSERT_EQ(s["byModel"].size(), 1u) << s.dump();
    const Json& model = s["byModel"][0];
    EXPECT_EQ(model["model"], c.priced_model);
    EXPECT_EQ(model["providerKey"], c.priced_provider);
    if (c.cost) {
      EXPECT_NEAR(model["costEst"].get<double>(), *c.cost, 1e-12);
      EXPECT_EQ(s["totals"]["unpricedTokens"], 0);
      ASSERT_EQ(s["prices"].size(), 1u);
      EXPECT_EQ(s["prices"][0]["model"], c.priced_model);
    } else {
      EXPECT_EQ(model["costEst"], nullptr);
      EXPECT_EQ(s["totals"]["unpricedTokens"], c.tokens.total);
      EXPECT_EQ(s["exact"], false);
      EXPECT_EQ(s["prices"], Json::array());
    }
    // The fingerprint comes from the whole price table, whether or not this call was priced.
    EXPECT_EQ(s["priceFingerprint"], prices.fingerprint());
  }
}

TEST_F(ReportSummaryTest, AReportCarriesThePricesItUsed) {
  run("wf-support", "2026-03-02T00:00:00.000Z",
      {call("Main Model", "gpt-4o", 1000, 0), call("Backup Model", "mystery-model", 300, 0)});
  const Json s = summary(march());
  // Entries from the exact table are labelled "yours" with no start date. The cache prices fall
  // back to the input price.
  EXPECT_EQ(s["prices"], Json::parse(R"([{"model": "gpt-4o", "providerKey": "lmChatOpenAi",
      "in": 2.5, "out": 10.0, "cachedInput": 2.5, "cacheWrite": 2.5, "source": "yours",
      "validFrom": null}])"))
      << "cache prices fall back to the input price; unpriced models are not listed";
  EXPECT_EQ(s["priceFingerprint"].get<std::string>().size(), 8u);
}

TEST_F(ReportSummaryTest, EachCallIsPricedAtItsOwnDay) {
  // o3 cost 10/40 per million until 9 June 2025 and 2/8 from 10 June on.
  prices = PriceLookup(Json::object(), Json::object(), PriceCatalogue::packed());
  run("wf-support", "2025-06-09T23:59:00.000Z", {call("Main Model", "o3", 1000000, 1000000)});
  // The first call costs 10 + 40 = 50 at the old price, even one minute before the change. This
  // one costs 2 + 8 = 10, and the next 2 for prompt tokens only, giving 62 in all.
  run("wf-support", "2025-06-10T00:00:00.000Z", {call("Main Model", "o3", 1000000, 1000000)});
  run("wf-support", "2025-06-20T12:00:00.000Z", {call("Main Model", "o3", 1000000, 0)});
  const Json s = summary(*month_period(2025, 6, at("2025-08-01T00:00:00.000Z"), *report_zone("")));
  EXPECT_DOUBLE_EQ(s["totals"]["costEst"].get<double>(), 50 + 10 + 2);
  ASSERT_EQ(s["byModel"].size(), 1u);
  EXPECT_DOUBLE_EQ(s["byModel"][0]["costEst"].get<double>(), 62);
  const Json listed = s["prices"];
  // Both prices used are listed, the older one with no start date and the newer with the day it
  // began.
  ASSERT_EQ(listed.size(), 2u) << listed.dump();
  EXPECT_EQ(listed[0]["in"], 10);
  EXPECT_EQ(listed[0]["out"], 40);
  EXPECT_EQ(listed[0]["validFrom"], nullptr);
  EXPECT_EQ(listed[1]["in"], 2);
  EXPECT_EQ(listed[1]["out"], 8);
  EXPECT_EQ(listed[1]["validFrom"], "2025-06-10");
  EXPECT_EQ(listed[1]["source"], "catalogue");
}

TEST_F(ReportSummaryTest, CallsAboveAPromptSizeTierArePricedAtIt) {
  // claude-sonnet-4-5: 3/15 per million, 6/22.5 above 200k prompt tokens.
  prices = PriceLookup(Json::object(), Json::object(), PriceCatalogue::packed());
  const auto sonnet = [](int64_t prompt) {
    return LlmRunUsage{"Main Model", 0,      "claude-sonnet-4-5", "lmChatAnthropic",
                       prompt,       100000, prompt + 100000};
  };
  run("wf-support", "2025-11-03T09:00:00.000Z", {sonnet(300000)});
  // The 300k call is priced whole at the upper tier, including its output: 1.8 + 2.25 = 4.05. The
  // 100k call stays at the base tier: 0.3 + 1.5 = 1.8. That gives 5.85 in total.
  run("wf-support", "2025-11-03T09:01:00.000Z", {sonnet(100000)});
  const Json s = summary(*month_period(2025, 11, at("2025-12-01T00:00:00.000Z"), *report_zone("")));
  // 300k at 6/22.5 and 100k at 3/15 each with 100k out; 4.20 at the base tier alone.
  EXPECT_NEAR(s["totals"]["costEst"].get<double>(), 5.85, 1e-9);
  // The store keeps calls apart by prompt band so each can be priced at its tier, yet the report
  // merges them into one row per model.
  ASSERT_EQ(s["byModel"].size(), 1u) << "one row for the model";
  EXPECT_NEAR(s["byModel"][0]["costEst"].get<double>(), 5.85, 1e-9);
  EXPECT_EQ(s["byModel"][0]["tokens"]["prompt"], 400000);
  EXPECT_NEAR(s["workflows"][0]["costEst"].get<double>(), 5.85, 1e-9);
}

}  // namespace
}  // namespace tw
