// Token usage and models read from execution records recorded from a real n8n,
// and variants of them.

#include <gtest/gtest.h>

#include <array>

#include "common/time_util.h"
#include "ledger_fake_n8n.h"
#include "server/ledger/page_facts.h"
#include "server/n8n/token_usage.h"

namespace tw {
namespace {

using nlohmann::json;

// Checks token_usage_of and read_page against execution records recorded from a real n8n, some
// edited in place to build variants: provider usage shapes, estimated second calls, retried or
// resumed runs and missing model options. usage_of serialises an nlohmann record to text and
// parses it with simdjson, since the readers take a simdjson element. expect_runs then compares
// each LlmRunUsage field by field, in order, against ExpectedRun rows of node, run index, model,
// counts and the estimate flag.
struct ExpectedRun {
  std::string node;
  int64_t run_index;
  std::string model;
  int64_t prompt, completion, total;
  bool estimated;
};

std::vector<LlmRunUsage> usage_of(const json& record) {
  simdjson::dom::parser parser;
  // value() throws if the text does not parse.
  return token_usage_of(parser.parse(record.dump()).value());
}

void expect_runs(const std::vector<LlmRunUsage>& got, const std::vector<ExpectedRun>& expected) {
  // ASSERT stops before indexing when counts differ; runs must come in the expected order.
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(expected[i].node);
    EXPECT_EQ(got[i].node, expected[i].node);
    EXPECT_EQ(got[i].run_index, expected[i].run_index);
    EXPECT_EQ(got[i].model, expected[i].model);
    EXPECT_EQ(got[i].prompt, expected[i].prompt);
    EXPECT_EQ(got[i].completion, expected[i].completion);
    EXPECT_EQ(got[i].total, expected[i].total);
    EXPECT_EQ(got[i].estimated, expected[i].estimated);
  }
}

TEST(LedgerIngest, RecordedExecutionsGiveTheUsageTheProviderReported) {
  // Records 3, 5 and 8 give no runs: failed calls and a workflow without an LLM node report no
  // usage.
  const struct {
    const char* id;
    const char* what;
    std::vector<ExpectedRun> runs;
  } cases[] = {
      {"1",
       "agent, primary model answers",
       {{"Primary Model", 0, "gpt-4o-mini", 14, 7, 21, false}}},
      {"2",
       "primary refused, fallback answers",
       {{"Fallback Model", 0, "gpt-4.1-mini", 15, 7, 22, false}}},
      {"3", "failed execution: every model refused", {}},
      {"4", "chain", {{"Summary Model", 0, "gpt-4o", 18, 11, 29, false}}},
      {"5", "failed chain", {}},
      {"6",
       "basic OpenAI node: usage in its main output",
       {{"Message Model", 0, "gpt-4o-mini", 17, 10, 27, false}}},
      {"7",
       "model from an expression, as the call resolved it",
       {{"Routed Model", 0, "gpt-4.1-mini", 21, 9, 30, false}}},
      {"8", "no LLM node", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    expect_runs(usage_of(test::recorded_execution(c.id)), c.runs);
  }
}

TEST(LedgerIngest, CacheAndReasoningPartsComeFromTheProvidersOwnRecord) {
  // Each case swaps the main-output usage of the basic OpenAI node in record 6 for one provider's
  // shape. Anthropic's prompt 4050 = 50 + 3000 cache reads + 1000 cache writes, total 4130 = 4050
  // + 80; Gemini's completion 350 = 100 candidates + 250 thoughts; the OpenAI response has no
  // total, so 900 + 400 = 1300.
  const struct {
    const char* what;
    const char* field;  // of the node's main output
    json record;
    TokenCounts expected;  // prompt, completion, total, cached input, cache write, reasoning
  } cases[] = {
      {"OpenAI chat completion",
       "usage",
       {{"prompt_tokens", 1200},
        {"completion_tokens", 300},
        {"total_tokens", 1500},
        {"prompt_tokens_details", {{"cached_tokens", 1024}}},
        {"completion_tokens_details", {{"reasoning_tokens", 192}}}},
       {1200, 300, 1500, 1024, 0, 192}},
      {"OpenAI response",
       "usage",
       {{"input_tokens", 900},
        {"output_tokens", 400},
        {"input_tokens_details", {{"cached_tokens", 512}}},
        {"output_tokens_details", {{"reasoning_tokens", 256}}}},
       {900, 400, 1300, 512, 0, 256}},
      {"Anthropic message: cache reads and writes are outside input_tokens",
       "usage",
       {{"input_tokens", 50},
        {"output_tokens", 80},
        {"cache_read_input_tokens", 3000},
        {"cache_creation_input_tokens", 1000}},
       {4050, 80, 4130, 3000, 1000, 0}},
      {"Gemini: thinking is output apart from the candidates",
       "usageMetadata",
       {{"promptTokenCount", 700},
        {"candidatesTokenCount", 100},
        {"thoughtsTokenCount", 250},
        {"cachedContentTokenCount", 600},
        {"totalTokenCount", 1050}},
       {700, 350, 1050, 600, 0, 250}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    json record = test::recorded_execution("6");
    auto& reply =
        record["data"]["resultData"]["runData"]["Message Model"][0]["data"]["main"][0][0]["json"];
    // The recorded usage is removed first so only the case's field is read.
    reply.erase("usage");
    reply[c.field] = c.record;
    const auto runs = usage_of(record);
    ASSERT_EQ(runs.size(), 1u);
    const TokenCounts got = runs[0].counts();
    EXPECT_EQ((std::array{got.prompt, got.completion, got.total, got.cached_input, got.cache_write,
                          got.reasoning}),
              (std::array{c.expected.prompt, c.expected.completion, c.expected.total,
                          c.expected.cached_input, c.expected.cache_write, c.expected.reasoning}));
  }
  // n8n's chat-model tracing keeps three counts: no parts.
  const TokenCounts traced = usage_of(test::recorded_execution("1"))[0].counts();
  // Record 1's chat-model tracing carries only prompt, completion and total, so the cache and
  // reasoning parts stay zero.
  EXPECT_EQ((std::array{traced.cached_input, traced.cache_write, traced.reasoning}),
            (std::array<int64_t, 3>{0, 0, 0}));
}

TEST(LedgerIngest, EstimatesAndSeveralRunsOfOneNodeAreKeptApart) {
  json record = test::recorded_execution("1");
  auto& runs = record["data"]["resultData"]["runData"]["Primary Model"];
  // A second call of the same node (an agent using a tool), whose usage n8n
  // had to estimate, asked for another model.
  json second = runs[0];
  // The copy becomes run index 1 of the same node, its counts under tokenUsageEstimate instead of
  // tokenUsage, so it is reported as estimated with its own model.
  auto& out = second["data"]["ai_languageModel"][0][0]["json"];
  out["tokenUsageEstimate"] = {{"promptTokens", 40}, {"completionTokens", 5}, {"totalTokens", 45}};
  out.erase("tokenUsage");
  second["inputOverride"]["ai_languageModel"][0][0]["json"]["options"]["model"] = "gpt-4o";
  runs.push_back(second);
  expect_runs(usage_of(record), {{"Primary Model", 0, "gpt-4o-mini", 14, 7, 21, false},
                                 {"Primary Model", 1, "gpt-4o", 40, 5, 45, true}});
}

TEST(LedgerIngest, ARetryCountsOnlyTheCallsItMadeItselfAResumedRunAllOfThem) {
  // Execution 2 starting a minute later and calling the fallback model again.
  // As a retry it carries the agent's and the refused primary model's runs of
  // execution 2; as a run resumed after a wait (n8n moves its start to the
  // resumption) the first call was its own, made before the wait.
  const struct {
    const char* mode;
    std::vector<ExpectedRun> runs;
  } cases[] = {
      {"retry", {{"Fallback Model", 1, "gpt-4.1-mini", 16, 8, 24, false}}},
      {"webhook",
       {{"Fallback Model", 0, "gpt-4.1-mini", 15, 7, 22, false},
        {"Fallback Model", 1, "gpt-4.1-mini", 16, 8, 24, false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    json record = test::recorded_execution("2");
    // The start moves a minute on and the extra fallback call starts 50 ms after it, so the copied
    // call at index 0 lies before the new start: a retry reports only index 1, a webhook run both.
    const int64_t again_at = *parse_iso8601_ms(record["startedAt"].get<std::string>()) + 60000;
    record["startedAt"] = format_iso8601_ms(again_at);
    record["mode"] = c.mode;
    auto& fallback = record["data"]["resultData"]["runData"]["Fallback Model"];
    json again = fallback[0];
    again["startTime"] = again_at + 50;
    again["data"]["ai_languageModel"][0][0]["json"]["tokenUsage"] = {
        {"promptTokens", 16}, {"completionTokens", 8}, {"totalTokens", 24}};
    fallback.push_back(again);
    expect_runs(usage_of(record), c.runs);
  }
}

TEST(LedgerIngest, WithoutRecordedOptionsTheSnapshotNamesTheModel) {
  json record = test::recorded_execution("4");
  // Without inputOverride the model comes from the node in workflowData.
  record["data"]["resultData"]["runData"]["Summary Model"][0].erase("inputOverride");
  expect_runs(usage_of(record), {{"Summary Model", 0, "gpt-4o", 18, 11, 29, false}});

  // An expression in the snapshot names no model: nothing is guessed.
  for (auto& node : record["workflowData"]["nodes"]) {
    // An expression value names no model, so the model is empty while the counts stay.
    if (node["name"] == "Summary Model") node["parameters"]["model"]["value"] = "={{ $json.m }}";
  }
  expect_runs(usage_of(record), {{"Summary Model", 0, "", 18, 11, 29, false}});
}

TEST(LedgerIngest, APageIsReadForTheWantedRecordsOnly) {
  json page = {{"data",
                {test::recorded_execution("4"), test::recorded_execution("2"),
                 test::recorded_execution("1")}},
               {"nextCursor", "more"}};
  simdjson::dom::parser parser;
  const std::string text = page.dump();
  ExecutionPage parsed(parser, text);
  EXPECT_EQ(parsed.next_cursor(), "more");
  // ids list every record in page order, but facts are built only for ids the predicate accepts,
  // here 4 and 1.
  auto reading = read_page(parsed, [](int64_t id) { return id != 2; });
  EXPECT_EQ(reading.ids, (std::vector<int64_t>{4, 2, 1}));
  ASSERT_EQ(reading.facts.size(), 2u);
  EXPECT_EQ(reading.facts[0].head.workflow_id, "A9mq3XMF6oICwadP");
  EXPECT_EQ(reading.facts[1].head.status, "success");
  EXPECT_TRUE(reading.facts[1].data_read);
  EXPECT_EQ(reading.facts[1].usage.at(0).model, "gpt-4o-mini");
}

}  // namespace
}  // namespace tw
