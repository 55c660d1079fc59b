// Execution custom data in the ledger: what is kept of n8n's tags, a range
// grouped by one key with its untagged runs, a key that appears mid-range,
// and values priced by the models their calls recorded.

#include "server/ledger/custom_data_usage.h"

#include <gtest/gtest.h>

#include "common/time_util.h"
#include "ledger_fake_n8n.h"
#include "server/ledger/page_facts.h"
#include "server/pricing/price_catalogue.h"
#include "server/reports/custom_data_rows.h"
#include "support/backend_fixture.h"
#include "support/engine_database.h"

namespace tw {
namespace {

using Json = nlohmann::ordered_json;

const std::string kInstance = "http://n8n.test";
// kDay1 and kDay2 are a day apart at the same hour. kDay3 falls at midnight after kDay2, so a
// range ending there still holds every run at kDay2.
const int64_t kDay1 = *parse_iso8601_ms("2026-11-30T10:00:00.000Z");
const int64_t kDay2 = *parse_iso8601_ms("2026-12-01T10:00:00.000Z");
const int64_t kDay3 = *parse_iso8601_ms("2026-12-02T00:00:00.000Z");

// Wraps the given JSON under "customData" so that custom_data_of reads it as it would read a whole
// execution record.
CustomData extracted(const std::string& custom_data) {
  simdjson::dom::parser parser;
  return custom_data_of(parser.parse("{\"customData\": " + custom_data + "}"));
}

// Builds the multi-byte test strings. For example, 100 copies of a three-byte character make 300
// bytes but only 100 characters.
std::string repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// The cases show the rules. String values stay, numbers and booleans become text, and objects,
// arrays and null are dropped. An empty key or a 51-character key drops the entry, and values are
// cut to 512 characters.
TEST(CustomDataOf, KeepsWhatN8nAllowsAndCutsTheRest) {
  // Builds an object with eleven keys, k0 to k10, each with the value "v".
  std::string eleven = "{";
  for (int i = 0; i < 11; ++i) eleven += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":\"v\"";
  eleven += "}";
  const struct {
    std::string json;
    CustomData expected;
  } cases[] = {
      {R"({"customer": "acme", "project": "x"})", {{"customer", "acme"}, {"project", "x"}}},
      {R"({"n": 42, "ok": true, "obj": {"a": 1}, "list": [1], "none": null})",
       {{"n", "42"}, {"ok", "true"}}},
      {R"({"": "empty key"})", {}},
      {"{\"" + std::string(51, 'k') + "\": \"too long a key\"}", {}},
      {"{\"long\": \"" + std::string(513, 'x') + "\"}", {{"long", std::string(512, 'x')}}},
      // Characters, as n8n's JavaScript counts them, not bytes.
      {"{\"cjk\": \"" + repeated("客", 100) + "\"}", {{"cjk", repeated("客", 100)}}},
      {"{\"cjk\": \"" + repeated("客", 520) + "\"}", {{"cjk", repeated("客", 512)}}},
      {"{\"tail\": \"" + std::string(299, 'x') + "é\"}", {{"tail", std::string(299, 'x') + "é"}}},
      // A character beyond the BMP counts twice and is never split.
      {"{\"emoji\": \"" + std::string(510, 'x') + "😀\"}", {{"emoji", std::string(510, 'x') + "😀"}}},
      {"{\"emoji\": \"" + std::string(511, 'x') + "😀\"}", {{"emoji", std::string(511, 'x')}}},
      {R"("not an object")", {}},
  };
  // Lengths count UTF-16 units. For example, 510 x's plus the emoji make 512 units and stay whole,
  // while 511 x's plus the emoji would make 513, so the emoji is dropped entirely rather than
  // split.
  for (const auto& c : cases) EXPECT_EQ(extracted(c.json), c.expected) << c.json;
  // Only kMaxCustomDataKeys of the eleven keys survive; which ones survive is not checked.
  EXPECT_EQ(extracted(eleven).size(), kMaxCustomDataKeys);
  simdjson::dom::parser parser;
  // A record with no customData key at all yields empty tags.
  EXPECT_TRUE(custom_data_of(parser.parse(std::string(R"({"id": "1"})"))).empty());
}

// On each engine.
class CustomDataUsageTest : public ::testing::TestWithParam<test::Engine> {
 protected:
  // One database per engine parameter, so every test runs against each engine.
  test::EngineDatabase db{GetParam()};
  LedgerStore store{*db};
  // Default prices come from the fixture's base table. Some tests replace this member before
  // calling rows, which reads it.
  PriceLookup prices{test::BackendFixture::base_table()};

  // A recorded chat-model run read with its data, tagged with `custom_data`.
  void run(const std::string& workflow, int64_t id, int64_t started_ms, const std::string& model,
           int prompt, int completion, const Json& custom_data = Json::object(),
           const std::string& status = "success") {
    // summarizer_run builds the fake n8n execution JSON. Its customData is set before parsing so
    // that read_execution extracts the tags the way it would from n8n.
    auto record = test::summarizer_run(id, workflow, started_ms, model, prompt, completion, status);
    record["customData"] = custom_data;
    simdjson::dom::parser parser;
    auto facts = read_execution(parser.parse(record.dump()));
    // An ASSERT in a void helper only leaves the helper, so a failed read is reported but the test
    // goes on.
    ASSERT_TRUE(facts);
    // Records the run under the instance and workflow pair. Recording the same id twice must not
    // double its counts, as the first test shows.
    store.record({kInstance, workflow}, {*facts});
  }

  // The default range begins 40 slots before kDay1 so that the kDay1 runs fall inside it. The
  // ledger's usage for one key is then turned into priced rows.
  Json rows(const std::string& key, int64_t from_ms = kDay1 - kSlotMs * 40, int64_t to_ms = kDay3) {
    return custom_data_rows(custom_data_usage(*db, kInstance, key, from_ms, to_ms), prices);
  }

  // Returns a null JSON value when no row has that value, which lets a test compare the result
  // with nullptr.
  static Json row_of(const Json& rows, const std::string& value) {
    for (const auto& row : rows) {
      if (row["value"] == value) return row;
    }
    return nullptr;
  }
};

// There are six distinct runs. Acme tags runs 1, 2 and 6 (run 6 is recorded twice) and beta tags
// run 3; runs 4 and 5 have no customer. Runs 5 and 6 carry project p1.
TEST_P(CustomDataUsageTest, GroupsARangeByOneKeyWithTheUntaggedRunsLast) {
  run("wf1", 1, kDay1, "gpt-4o", 100, 20, {{"customer", "acme"}});
  run("wf1", 2, kDay1 + 60000, "gpt-4o-mini", 1000, 100, {{"customer", "acme"}}, "error");
  run("wf1", 3, kDay2, "gpt-4o", 10, 5, {{"customer", "beta"}});
  run("wf1", 4, kDay2, "gpt-4o", 50, 5);
  run("wf1", 5, kDay2, "llama-local-x", 40, 0, {{"project", "p1"}});
  run("wf2", 6, kDay2, "gpt-4o-mini", 7, 3, {{"customer", "acme"}, {"project", "p1"}});
  run("wf2", 6, kDay2, "gpt-4o-mini", 7, 3, {{"customer", "acme"}, {"project", "p1"}});

  // Keys come back once each and sorted, gathered from every run's tags.
  EXPECT_EQ(custom_data_keys(*db, kInstance), (std::vector<std::string>{"customer", "project"}));
  const Json by_customer = rows("customer");
  ASSERT_EQ(by_customer.size(), 3u) << by_customer.dump();
  // The expected order puts untagged between acme and beta. This matches falling run counts of 3,
  // 2 and 1, and falling costs of 907.75, 175 and 75 millionths.
  EXPECT_EQ(by_customer[0]["value"], "acme");
  EXPECT_EQ(by_customer[1]["value"], kUntaggedValue);
  EXPECT_EQ(by_customer[2]["value"], "beta");

  const Json acme = by_customer[0];
  EXPECT_EQ(acme["runs"], 3) << "the repeated read counts once";
  EXPECT_EQ(acme["failedRuns"], 1);
  EXPECT_EQ(acme["workflows"], 2);
  // Prompt tokens are 100 + 1000 + 7 = 1107 and completion tokens are 20 + 100 + 3 = 123, with the
  // duplicate of run 6 counted once.
  EXPECT_EQ(acme["tokens"], Json({{"total", 1230}, {"prompt", 1107}, {"completion", 123}}));
  // gpt-4o at 2.5/10 per million, the "mini" rule at 0.25/2.
  EXPECT_DOUBLE_EQ(acme["costEst"].get<double>(), (450 + 450 + 7.75) / 1e6);
  EXPECT_FALSE(acme["untagged"]);

  const Json untagged = by_customer[1];
  EXPECT_TRUE(untagged["untagged"]);
  EXPECT_EQ(untagged["runs"], 2);
  EXPECT_EQ(untagged["workflows"], 1);
  // 55 tokens come from run 4 and 40 from run 5.
  EXPECT_EQ(untagged["tokens"]["total"], 95);
  // Only run 4 is priced: 50 × 2.5 + 5 × 10 = 175 per million. Run 5's 40 tokens have no price.
  EXPECT_DOUBLE_EQ(untagged["costEst"].get<double>(), 175 / 1e6);
  EXPECT_EQ(untagged["unpricedTokens"], 40) << "the unknown model is counted, not priced";

  const Json by_project = rows("project");
  ASSERT_EQ(by_project.size(), 2u);
  // p1 holds runs 5 and 6, which gives 40 + 10 tokens, with only run 6's 7.75 priced.
  const Json p1 = row_of(by_project, "p1");
  EXPECT_EQ(p1["runs"], 2);
  EXPECT_EQ(p1["tokens"]["total"], 50);
  EXPECT_DOUBLE_EQ(p1["costEst"].get<double>(), 7.75 / 1e6) << "priced where a price exists";
  // Runs 1 to 4 lack a project, so the untagged project row counts four.
  EXPECT_EQ(row_of(by_project, kUntaggedValue)["runs"], 4);

  // Starting 40 slots before kDay2 leaves out run 2, which ran at kDay1 plus a minute, so acme
  // keeps only run 6.
  const Json day2 = rows("customer", kDay2 - kSlotMs * 40, kDay3);
  EXPECT_EQ(day2.size(), 3u);
  EXPECT_EQ(row_of(day2, "acme")["runs"], 1) << "acme on day 2 only";
  EXPECT_EQ(row_of(day2, kUntaggedValue)["runs"], 2);
  EXPECT_TRUE(rows("nobody").size() == 1 && rows("nobody")[0]["runs"] == 6)
      << "an unknown key leaves every run untagged";
}

TEST_P(CustomDataUsageTest, AKeyThatAppearsMidRangeLeavesTheEarlierRunsUntagged) {
  run("wf1", 1, kDay1, "gpt-4o", 100, 0);
  run("wf1", 2, kDay1 + kSlotMs, "gpt-4o", 100, 0);
  // Keys come only from recorded tags, so before run 3 there are none.
  EXPECT_TRUE(custom_data_keys(*db, kInstance).empty());
  run("wf1", 3, kDay2, "gpt-4o", 10, 0, {{"customer", "acme"}});

  const Json whole = rows("customer");
  ASSERT_EQ(whole.size(), 2u);
  EXPECT_EQ(row_of(whole, "acme")["runs"], 1);
  EXPECT_EQ(row_of(whole, kUntaggedValue)["runs"], 2);
  // 100 prompt tokens each come from runs 1 and 2.
  EXPECT_EQ(row_of(whole, kUntaggedValue)["tokens"]["total"], 200);

  // This range ends 40 slots before kDay2, so it holds only the two kDay1 runs.
  const Json before = rows("customer", kDay1 - kSlotMs * 40, kDay2 - kSlotMs * 40);
  ASSERT_EQ(before.size(), 1u);
  EXPECT_EQ(before[0]["value"], kUntaggedValue);
  const Json after = rows("customer", kDay2 - kSlotMs * 40, kDay3);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0]["value"], "acme");
  // Keys are kept per instance.
  EXPECT_EQ(custom_data_keys(*db, "http://other.test").size(), 0u);
}

// Each value is priced as its calls recorded: the provider they ran on, and
// the cache prices for input read from or written to the prompt cache.
TEST_P(CustomDataUsageTest, ValuesArePricedWithTheCachePricesOfTheirCalls) {
  // The exact price key differs from the recorded model name only in letter case, yet the acme
  // expectation needs this price to apply.
  prices = PriceLookup(Json::parse(R"({"exact": {"Claude-Sonnet-4-5":
      {"in": 3, "out": 15, "cachedInput": 0.3, "cacheWrite": 3.75}}, "rules": []})"));
  // Builds the facts by hand rather than through read_execution so that the cache fields can be
  // set directly. Each call records one execution holding one call.
  const auto record = [&](int64_t id, LlmRunUsage call, const CustomData& tags) {
    ExecutionFacts facts;
    facts.head = {id, "wf1", "success", "webhook", "", "", kDay1};
    facts.data_read = true;
    facts.usage = {std::move(call)};
    facts.custom_data = tags;
    store.record({kInstance, "wf1"}, {facts});
  };
  LlmRunUsage cached{"Model", 0, "claude-sonnet-4-5", "lmChatAnthropic", 1000000, 0, 1000000};
  // 800,000 of the 1,000,000 prompt tokens were read from cache: 200,000 × 3 + 800,000 × 0.3 per
  // million = 0.6 + 0.24 = 0.84.
  cached.cached_input = 800000;
  record(1, cached, {{"customer", "acme"}});
  LlmRunUsage written = cached;
  written.cached_input = 0;
  // Half the prompt was written to cache: 500,000 × 3 + 500,000 × 3.75 per million = 1.5 + 1.875 =
  // 3.375.
  written.cache_write = 500000;
  // Empty tags put this execution under the untagged row.
  record(2, written, {});
  LlmRunUsage local{"Model", 0, "llama3.1", "lmChatOllama", 1000, 0, 1000};
  record(3, local, {{"customer", "beta"}});

  const Json by_customer = rows("customer");
  EXPECT_DOUBLE_EQ(row_of(by_customer, "acme")["costEst"].get<double>(), 0.2 * 3 + 0.8 * 0.3)
      << "not the 3.00 of input prices alone";
  EXPECT_DOUBLE_EQ(row_of(by_customer, kUntaggedValue)["costEst"].get<double>(),
                   0.5 * 3 + 0.5 * 3.75);
  // The local-provider call costs 0.0 and adds no unpriced tokens. This differs from the unknown
  // model in the first test, whose 40 tokens stayed unpriced.
  EXPECT_EQ(row_of(by_customer, "beta")["costEst"], 0.0) << "it ran on Ollama";
  EXPECT_EQ(row_of(by_customer, "beta")["unpricedTokens"], 0);
}

// Tags that change after the run was read take its calls' cache parts along.
TEST_P(CustomDataUsageTest, ATagMoveTakesTheCachePartsAlong) {
  prices = PriceLookup(Json::parse(R"({"exact": {"claude-sonnet-4-5":
      {"in": 3, "out": 15, "cachedInput": 0.3}}, "rules": []})"));
  ExecutionFacts facts;
  facts.head = {1, "wf1", "success", "webhook", "", "", kDay1};
  facts.data_read = true;
  LlmRunUsage cached{"Model", 0, "claude-sonnet-4-5", "lmChatAnthropic", 1000000, 0, 1000000};
  cached.cached_input = 800000;
  facts.usage = {cached};
  facts.custom_data = {{"customer", "acme"}};
  store.record({kInstance, "wf1"}, {facts});
  // retag replaces execution 1's tags after it was recorded, so its call and that call's cache
  // split must move to beta.
  store.retag({kInstance, "wf1"}, 1, CustomData{{"customer", "beta"}});
  const Json moved = rows("customer");
  EXPECT_EQ(row_of(moved, "acme"), nullptr);
  // The cost is still 0.2 × 3 + 0.8 × 0.3 = 0.84, so the cached part moved with the tag instead of
  // being repriced as plain input.
  EXPECT_DOUBLE_EQ(row_of(moved, "beta")["costEst"].get<double>(), 0.2 * 3 + 0.8 * 0.3);
}

// A value's calls above a prompt-size tier are priced at that tier, and stay
// so when their execution's tags change.
TEST_P(CustomDataUsageTest, ValuesArePricedAtTheTierOfTheirCallsPrompts) {
  // claude-sonnet-4-5: 3/15 per million, 6/22.5 above 200k prompt tokens.
  prices = PriceLookup(Json::object(), Json::object(), PriceCatalogue::packed());
  // This store is built with the catalogue's tier sizes as prompt bands; the plain store member is
  // not used in this test.
  LedgerStore banded{*db, {}, PromptBands(PriceCatalogue::packed()->tier_sizes())};
  const LedgerKey key{kInstance, "wf1"};
  const auto record = [&](int64_t id, int64_t prompt, const CustomData& tags) {
    ExecutionFacts facts;
    facts.head = {id, "wf1", "success", "webhook", "", "", kDay1};
    facts.data_read = true;
    facts.usage = {
        {"Model", 0, "claude-sonnet-4-5", "lmChatAnthropic", prompt, 100000, prompt + 100000}};
    facts.custom_data = tags;
    banded.record(key, {facts});
  };
  // 300,000 prompt and 100,000 completion tokens are above the 200k tier: 0.3 × 6 + 0.1 × 22.5 =
  // 4.05.
  record(1, 300000, {{"customer", "acme"}});
  // 100,000 tokens each way at base prices give 0.3 + 1.5 = 1.8. Together that is 5.85, against
  // 0.4 × 3 + 0.2 × 15 = 4.2 if both were priced at the base tier.
  record(2, 100000, {{"customer", "acme"}});
  EXPECT_NEAR(row_of(rows("customer"), "acme")["costEst"].get<double>(), 5.85, 1e-9)
      << "4.20 at the base tier alone";
  // Moving execution 1 must carry its 4.05 at the upper tier to beta and leave 1.8 with acme.
  banded.retag(key, 1, CustomData{{"customer", "beta"}});
  const Json moved = rows("customer");
  EXPECT_NEAR(row_of(moved, "acme")["costEst"].get<double>(), 1.8, 1e-9);
  EXPECT_NEAR(row_of(moved, "beta")["costEst"].get<double>(), 4.05, 1e-9);
}

// Runs every TEST_P above once per engine in test::kEngines, named by test::engine_name.
INSTANTIATE_TEST_SUITE_P(Engines, CustomDataUsageTest, test::kEngines, test::engine_name);

}  // namespace
}  // namespace tw
