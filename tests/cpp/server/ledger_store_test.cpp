// The ledger's rows and its day and month totals as executions are listed,
// read, read again, and lost by n8n.

#include "server/ledger/ledger_store.h"

#include <gtest/gtest.h>

#include "common/time_util.h"
#include "server/ledger/local_periods.h"
#include "support/temp_dir.h"

namespace tw {
namespace {

ExecutionFacts listed(int64_t id, const std::string& started_at, const std::string& status) {
  ExecutionFacts facts;
  facts.head.id = id;
  facts.head.workflow_id = "wf";
  facts.head.status = status;
  facts.head.started_at = started_at;
  facts.head.started_ms = parse_iso8601_ms(started_at);
  return facts;
}

ExecutionFacts read(ExecutionFacts facts, std::vector<LlmRunUsage> usage) {
  facts.data_read = true;
  facts.usage = std::move(usage);
  return facts;
}

LlmRunUsage call(const std::string& node, int64_t index, const std::string& model, int64_t prompt,
                 int64_t completion, bool estimated = false) {
  return {node, index, model, "lmChatOpenAi", prompt, completion, prompt + completion, estimated};
}

struct LedgerStoreTest : ::testing::Test {
  test::TempDir dir;
  Database db{dir.path() / "ledger.db"};
  LedgerStore store{db};
  LedgerKey key{"http://n8n.test", "wf"};

  // Listed: two runs on 30 November (one failed), one on 1 December, one running.
  ExecutionFacts a = listed(11, "2026-11-30T23:59:00.000Z", "success");
  ExecutionFacts b = listed(12, "2026-11-30T10:00:00.000Z", "error");
  ExecutionFacts c = listed(13, "2026-12-01T00:00:01.000Z", "success");
  ExecutionFacts d = listed(14, "2026-12-01T08:00:00.000Z", "running");

  // In UTC days and months.
  std::map<std::string, PeriodTotals> totals() {
    std::map<std::string, PeriodTotals> out;
    for (auto& t : local_period_totals(store.totals(key), Calendar())) out[t.period] = t;
    return out;
  }
};

TEST_F(LedgerStoreTest, ListingCountsFinishedRunsPerDayAndMonth) {
  store.record(key, {a, b, c, d});
  auto t = totals();
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t["2026-11-30"].runs, 2);
  EXPECT_EQ(t["2026-11-30"].failed_runs, 1);
  EXPECT_EQ(t["2026-11"].runs, 2);
  EXPECT_EQ(t["2026-12-01"].runs, 1) << "the running execution does not count yet";
  EXPECT_EQ(t["2026-12"].read_runs, 0);
  EXPECT_EQ(store.unfinished_ids(key), (std::vector<int64_t>{14}));
  EXPECT_EQ(store.unread_ids(key, 0, INT64_MAX, 10), (std::vector<int64_t>{13, 12, 11}));
  EXPECT_EQ(store.unread_ids(key, *c.head.started_ms, INT64_MAX, 10), (std::vector<int64_t>{13}));
  EXPECT_EQ(store.unread_ids(key, 0, 13, 1), (std::vector<int64_t>{12}));
}

TEST_F(LedgerStoreTest, ReadingAddsTokensPerModelOnceHoweverOftenItIsRecorded) {
  store.record(key, {a, b, c, d});
  const std::vector<ExecutionFacts> reads = {
      read(a, {call("Model", 0, "gpt-4o", 100, 20), call("Model", 1, "gpt-4o", 50, 10),
               call("Helper", 0, "", 5, 5, /*estimated=*/true)}),
      read(b, {call("Model", 0, "gpt-4o", 30, 0)}),
      read(c, {call("Model", 0, "gpt-4o-mini", 7, 3)}),
  };
  for (int i = 0; i < 2; ++i) {
    store.record(key, reads);
    store.record(key, {a, b, c});  // listed again
  }
  auto t = totals();
  const PeriodTotals& nov30 = t["2026-11-30"];
  EXPECT_EQ(nov30.runs, 2);
  EXPECT_EQ(nov30.read_runs, 2);
  EXPECT_EQ(nov30.read_failed_runs, 1);
  EXPECT_EQ(nov30.estimated_runs, 1);
  EXPECT_EQ(nov30.tokens.prompt, 185);
  EXPECT_EQ(nov30.tokens.completion, 35);
  EXPECT_EQ(nov30.tokens.total, 220);
  EXPECT_EQ(nov30.failed_tokens, 30);
  EXPECT_EQ(t["2026-11"].tokens.total, 220);
  EXPECT_EQ(t["2026-12"].tokens.total, 10);

  std::map<std::tuple<std::string, std::string, std::string>, int64_t> by_model;
  for (const auto& m : local_model_totals(store.model_totals(key), Calendar()))
    by_model[{m.period, m.node, m.model}] = m.tokens.total;
  EXPECT_EQ(by_model.size(), 6u);
  EXPECT_EQ((by_model[{"2026-11-30", "Model", "gpt-4o"}]), 210);
  EXPECT_EQ((by_model[{"2026-11-30", "Helper", ""}]), 10);
  EXPECT_EQ((by_model[{"2026-12-01", "Model", "gpt-4o-mini"}]), 10);
  EXPECT_EQ((by_model[{"2026-12", "Model", "gpt-4o-mini"}]), 10);
  EXPECT_TRUE(store.unread_ids(key, 0, INT64_MAX, 10).empty());
}

TEST_F(LedgerStoreTest, AnExecutionThatFinishesLaterCountsOnceWhenRead) {
  store.record(key, {d});
  store.record(key, {d});
  ExecutionFacts done = d;
  done.head.status = "success";
  store.record(key, {read(done, {call("Model", 0, "gpt-4o", 1, 1)})});
  store.record(key, {done});
  auto t = totals();
  EXPECT_EQ(t["2026-12-01"].runs, 1);
  EXPECT_EQ(t["2026-12-01"].read_runs, 1);
  EXPECT_EQ(t["2026-12-01"].tokens.total, 2);
  EXPECT_TRUE(store.unfinished_ids(key).empty());
}

TEST_F(LedgerStoreTest, RunsWithoutDataAreCountedAsGoneOnce) {
  store.record(key, {a, c, d});
  store.mark_gone(key, {11, 14});
  store.mark_gone(key, {11});
  auto t = totals();
  EXPECT_EQ(t["2026-11-30"].gone_runs, 1);
  EXPECT_EQ(t["2026-12-01"].gone_runs, 0) << "an unfinished run is not gone";
  EXPECT_EQ(store.unread_ids(key, 0, INT64_MAX, 10), (std::vector<int64_t>{13}));

  const WindowFacts facts = store.window_facts(key, *a.head.started_ms);
  EXPECT_EQ(facts.runs, 2);
  EXPECT_EQ(facts.unread, 1);
  EXPECT_EQ(facts.oldest_started_ms, a.head.started_ms);

  store.forget_unfinished(key, 14);
  store.forget_unfinished(key, 13);
  EXPECT_TRUE(store.unfinished_ids(key).empty());
  EXPECT_EQ(store.window_facts(key, 0).runs, 2) << "a finished run is never forgotten";
}

TEST_F(LedgerStoreTest, ListingStateIsKeptPerWorkflow) {
  EXPECT_FALSE(store.listing(key).listed_to);
  store.set_listing(key, {.listed_to = 42,
                          .capped_at_ms = 1700000000000,
                          .newest_started_ms = 1700000300000,
                          .listed_at_ms = 1700000400000});
  const ListingState state = store.listing(key);
  EXPECT_EQ(state.listed_to, 42);
  EXPECT_EQ(state.capped_at_ms, 1700000000000);
  EXPECT_EQ(state.newest_started_ms, 1700000300000);
  EXPECT_EQ(state.listed_at_ms, 1700000400000);
  EXPECT_FALSE(store.listing({key.instance, "other"}).listed_to);
}

}  // namespace
}  // namespace tw
