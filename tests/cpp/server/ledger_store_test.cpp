// The ledger's rows and its day and month totals as executions are listed,
// read, read again, and lost by n8n.

#include "server/ledger/ledger_store.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <set>
#include <tuple>

#include "common/time_util.h"
#include "server/ledger/local_periods.h"
#include "server/storage/schema.h"
#include "support/engine_database.h"
#include "support/temp_dir.h"

namespace tw {
namespace {

// Builds an execution as a listing sees it. Only the head is set, under workflow "wf", with
// started_ms parsed from the ISO text, so data_read keeps its default and no usage is attached.
ExecutionFacts listed(int64_t id, const std::string& started_at, const std::string& status) {
  ExecutionFacts facts;
  facts.head.id = id;
  facts.head.workflow_id = "wf";
  facts.head.status = status;
  facts.head.started_at = started_at;
  facts.head.started_ms = parse_iso8601_ms(started_at);
  return facts;
}

// Takes the facts by value, so the fixture's listed copies stay unread; the returned copy is
// marked as read and carries the given calls.
ExecutionFacts read(ExecutionFacts facts, std::vector<LlmRunUsage> usage) {
  facts.data_read = true;
  facts.usage = std::move(usage);
  return facts;
}

// The total is always prompt plus completion and the node type is fixed; for example call("Model",
// 0, "gpt-4o", 100, 20) gives a total of 120.
LlmRunUsage call(const std::string& node, int64_t index, const std::string& model, int64_t prompt,
                 int64_t completion, bool estimated = false) {
  return {node, index, model, "lmChatOpenAi", prompt, completion, prompt + completion, estimated};
}

// On each engine.
struct LedgerStoreTest : ::testing::TestWithParam<test::Engine> {
  // Declared before store, whose initializer takes *db, so the database exists first; gtest builds
  // a new fixture for each test and engine.
  test::EngineDatabase db{GetParam()};
  LedgerStore store{*db};
  LedgerKey key{"http://n8n.test", "wf"};

  // Listed: two runs on 30 November (one failed), one on 1 December, one running.
  ExecutionFacts a = listed(11, "2026-11-30T23:59:00.000Z", "success");
  // a is a minute before midnight and c a second after it, so these two finished successes fall on
  // different days and months; b shares a's day but failed, and d has not finished.
  ExecutionFacts b = listed(12, "2026-11-30T10:00:00.000Z", "error");
  ExecutionFacts c = listed(13, "2026-12-01T00:00:01.000Z", "success");
  ExecutionFacts d = listed(14, "2026-12-01T08:00:00.000Z", "running");

  // In UTC days and months.
  std::map<std::string, PeriodTotals> totals() {
    std::map<std::string, PeriodTotals> out;
    // Keyed by the period text, ten characters for a day and seven for a month, so one map holds
    // both kinds; a repeated period would overwrite the earlier entry.
    for (auto& t : local_period_totals(store.totals(key), Calendar())) out[t.period] = t;
    return out;
  }
};

// Listing alone gives rows to two days and two months. d's running status keeps it out of every
// run count and out of the unread ids, and unfinished_ids offers it instead.
TEST_P(LedgerStoreTest, ListingCountsFinishedRunsPerDayAndMonth) {
  store.record(key, {a, b, c, d});
  auto t = totals();
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t["2026-11-30"].runs, 2);
  EXPECT_EQ(t["2026-11-30"].failed_runs, 1);
  EXPECT_EQ(t["2026-11"].runs, 2);
  EXPECT_EQ(t["2026-12-01"].runs, 1) << "the running execution does not count yet";
  EXPECT_EQ(t["2026-12"].read_runs, 0);
  EXPECT_EQ(store.unfinished_ids(key), (std::vector<int64_t>{14}));
  // Unread ids come newest first. The lower time bound is inclusive: set to c's exact start, it
  // keeps 13 and drops a and b, which started earlier.
  EXPECT_EQ(store.unread_ids(key, 0, INT64_MAX, 10), (std::vector<int64_t>{13, 12, 11}));
  EXPECT_EQ(store.unread_ids(key, *c.head.started_ms, INT64_MAX, 10), (std::vector<int64_t>{13}));
  // Here the third argument bounds ids from above and excludes 13 itself, and the limit of 1 keeps
  // just the highest id below it, 12.
  EXPECT_EQ(store.unread_ids(key, 0, 13, 1), (std::vector<int64_t>{12}));
}

// Worked sums for 30 November: a's calls give 120 + 60 + 10 and b's give 30, so prompt is 100 + 50
// + 5 + 30 = 185, completion 20 + 10 + 5 = 35, total 220. b failed, so its 30 are failed_tokens,
// and a's one estimated call makes one estimated run.
TEST_P(LedgerStoreTest, ReadingAddsTokensPerModelOnceHoweverOftenItIsRecorded) {
  store.record(key, {a, b, c, d});
  const std::vector<ExecutionFacts> reads = {
      read(a, {call("Model", 0, "gpt-4o", 100, 20), call("Model", 1, "gpt-4o", 50, 10),
               call("Helper", 0, "", 5, 5, /*estimated=*/true)}),
      read(b, {call("Model", 0, "gpt-4o", 30, 0)}),
      read(c, {call("Model", 0, "gpt-4o-mini", 7, 3)}),
  };
  // Two rounds of reading and relisting must leave every figure as after one read, and relisting a
  // read run must not make it unread again.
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
  // Six keys: the day and the month of 30 November each have Model/gpt-4o and Helper with an empty
  // model, and 1 December and its month each have Model/gpt-4o-mini. The size is checked before
  // the lookups below, since operator[] inserts a zero entry for a missing key.
  EXPECT_EQ(by_model.size(), 6u);
  // This is 120 + 60 from a plus 30 from b; the estimated Helper call stays in its own row.
  EXPECT_EQ((by_model[{"2026-11-30", "Model", "gpt-4o"}]), 210);
  EXPECT_EQ((by_model[{"2026-11-30", "Helper", ""}]), 10);
  EXPECT_EQ((by_model[{"2026-12-01", "Model", "gpt-4o-mini"}]), 10);
  EXPECT_EQ((by_model[{"2026-12", "Model", "gpt-4o-mini"}]), 10);
  EXPECT_TRUE(store.unread_ids(key, 0, INT64_MAX, 10).empty());
}

// d is listed twice while running, then read after it finished, then listed again as finished. It
// must end as one run with one read and 1 + 1 tokens, and no longer unfinished.
TEST_P(LedgerStoreTest, AnExecutionThatFinishesLaterCountsOnceWhenRead) {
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

TEST_P(LedgerStoreTest, RunsWithoutDataAreCountedAsGoneOnce) {
  store.record(key, {a, c, d});
  // 11 is marked twice and 14 is still running, so only 11 counts as gone, on its day. A gone run
  // is no longer offered as unread, which leaves just 13.
  store.mark_gone(key, {11, 14});
  store.mark_gone(key, {11});
  auto t = totals();
  EXPECT_EQ(t["2026-11-30"].gone_runs, 1);
  EXPECT_EQ(t["2026-12-01"].gone_runs, 0) << "an unfinished run is not gone";
  EXPECT_EQ(store.unread_ids(key, 0, INT64_MAX, 10), (std::vector<int64_t>{13}));

  // From a's start on, a and c are the finished runs and c is the only unread one; the running d
  // is not counted.
  const WindowFacts facts = store.window_facts(key, *a.head.started_ms);
  EXPECT_EQ(facts.runs, 2);
  EXPECT_EQ(facts.unread, 1);
  EXPECT_EQ(facts.oldest_started_ms, a.head.started_ms);

  // Forgetting takes effect only on unfinished ids: 14 goes, while 13, already finished, stays
  // counted.
  store.forget_unfinished(key, 14);
  store.forget_unfinished(key, 13);
  EXPECT_TRUE(store.unfinished_ids(key).empty());
  EXPECT_EQ(store.window_facts(key, 0).runs, 2) << "a finished run is never forgotten";
}

TEST_P(LedgerStoreTest, ListingStateIsKeptPerWorkflow) {
  EXPECT_FALSE(store.listing(key).listed_to);
  // Every field is written and read back unchanged; a different workflow on the same instance
  // still has no listing.
  store.set_listing(key, {.listed_to = 42,
                          .capped_at_ms = 1700000000000,
                          .newest_started_ms = 1700000300000,
                          .listed_at_ms = 1700000400000,
                          .horizon_ms = 1690000000000,
                          .horizon_id = 7});
  const ListingState state = store.listing(key);
  EXPECT_EQ(state.horizon_ms, 1690000000000);
  EXPECT_EQ(state.horizon_id, 7);
  EXPECT_EQ(state.listed_to, 42);
  EXPECT_EQ(state.capped_at_ms, 1700000000000);
  EXPECT_EQ(state.newest_started_ms, 1700000300000);
  EXPECT_EQ(state.listed_at_ms, 1700000400000);
  EXPECT_FALSE(store.listing({key.instance, "other"}).listed_to);
}

// a gets a cached call and a reasoning call, and c gets a plain one. Claude in November: prompt
// 4050 + 100 = 4150, completion 80 + 300 = 380, cached_input 3000, cache_write 1000, reasoning
// 250; gpt-4o in December has 0 for these parts.
TEST_P(LedgerStoreTest, CacheAndReasoningPartsAddUpPerModel) {
  store.record(key, {a, c});
  LlmRunUsage cached = call("Model", 0, "claude-sonnet-4-5", 4050, 80);
  cached.cached_input = 3000;
  cached.cache_write = 1000;
  LlmRunUsage thinking = call("Model", 1, "claude-sonnet-4-5", 100, 300);
  thinking.reasoning = 250;
  store.record(key, {read(a, {cached, thinking}), read(c, {call("Model", 0, "gpt-4o", 10, 5)})});
  std::map<std::string, TokenCounts> months;
  for (const auto& m : local_model_totals(store.model_totals(key), Calendar())) {
    // Seven characters marks a month period. Claude appears only in November and gpt-4o only in
    // December, so keying by model overwrites nothing.
    if (m.period.size() == 7) months[m.model] = m.tokens;
  }
  const TokenCounts& claude = months["claude-sonnet-4-5"];
  EXPECT_EQ((std::array{claude.prompt, claude.completion, claude.cached_input, claude.cache_write,
                        claude.reasoning}),
            (std::array<int64_t, 5>{4150, 380, 3000, 1000, 250}));
  EXPECT_EQ((std::array{months["gpt-4o"].cached_input, months["gpt-4o"].reasoning}),
            (std::array<int64_t, 2>{0, 0}));
}

// Sums in one band are priced at one tier: each call counts in the band of the
// largest tier size its prompt was above, in the model and the custom-data totals.
TEST_P(LedgerStoreTest, CallsAreSummedApartByPromptBand) {
  // Band boundaries are 200000 and 272000; the retention argument takes its default.
  LedgerStore banded{*db, {}, PromptBands({200000, 272000})};
  const auto sonnet = [](int64_t index, int64_t prompt) {
    return LlmRunUsage{"Model", index, "claude-sonnet-4-5", "lmChatAnthropic",
                       prompt,  10,    prompt + 10};
  };
  // 100000 and 200000 are not above 200000, so they land in band 0 (300000). 200001 lands in band
  // 200000. 300000 and 400000 are above 272000 and land in band 272000 (700000).
  ExecutionFacts tagged = read(a, {sonnet(0, 100000), sonnet(1, 200000), sonnet(2, 200001),
                                   sonnet(3, 300000), sonnet(4, 400000)});
  tagged.custom_data = {{"team", "sales"}};
  banded.record(key, {tagged});
  std::map<int64_t, int64_t> prompts;
  // Raw rows may split one band over several rows, so prompts are summed per band rather than read
  // from one row.
  for (const auto& m : banded.model_totals(key)) prompts[m.totals.band] += m.totals.tokens.prompt;
  EXPECT_EQ(prompts, (std::map<int64_t, int64_t>{{0, 300000}, {200000, 200001}, {272000, 700000}}));
  std::set<int64_t> month_bands;
  for (const auto& m : local_model_totals(banded.model_totals(key), Calendar())) {
    if (m.period.size() == 7) month_bands.insert(m.band);
  }
  EXPECT_EQ(month_bands, (std::set<int64_t>{0, 200000, 272000})) << "a month keeps them apart";
  // Read straight from the table. Each band's sums appear both under the empty key and under
  // "team"; ORDER BY 1, 2 sorts by key, then band.
  const auto custom = db->read([&](sql::Session& session) {
    const auto q = session.prepare(
        "SELECT key, band, prompt FROM ledger_slot_custom_model_totals ORDER BY 1, 2");
    std::vector<std::tuple<std::string, int64_t, int64_t>> rows;
    while (q->step()) rows.emplace_back(q->text(0), q->integer(1), q->integer(2));
    return rows;
  });
  using Row = std::tuple<std::string, int64_t, int64_t>;
  EXPECT_EQ(custom, (std::vector<Row>{{"", 0, 300000},
                                      {"", 200000, 200001},
                                      {"", 272000, 700000},
                                      {"team", 0, 300000},
                                      {"team", 200000, 200001},
                                      {"team", 272000, 700000}}));
}

// Executions and calls older than the retention window are forgotten; their
// totals, the unfinished runs and everything younger stay.
TEST_P(LedgerStoreTest, PruningKeepsTotalsAndTheRetentionWindow) {
  // Milliseconds in a day, 86,400,000.
  constexpr int64_t kDay = 24 * 3600 * 1000;
  const int64_t now = *parse_iso8601_ms("2026-12-13T12:00:00.000Z");
  LedgerStore kept{*db, LedgerRetention{200}};
  const auto at = [&](int64_t id, int64_t days_ago, const std::string& status) {
    return listed(id, format_iso8601_ms(now - days_ago * kDay), status);
  };
  const ExecutionFacts old_read = at(1, 300, "success");
  const ExecutionFacts old_unread = at(2, 250, "success");
  const ExecutionFacts old_running = at(3, 260, "running");
  const ExecutionFacts edge = at(4, 200, "success");  // inside the 200 days and their spare day
  const ExecutionFacts recent = at(5, 10, "error");
  // old_unread and old_running are only listed; the other three are read with one call each.
  kept.record(key, {old_unread, old_running});
  kept.record(key, {read(old_read, {call("Model", 0, "gpt-4o", 100, 10)}),
                    read(edge, {call("Model", 0, "gpt-4o", 7, 3)}),
                    read(recent, {call("Model", 0, "gpt-4o", 1, 1)})});
  const auto before = totals();

  // The cutoff is 201 days before now. old_read (300 days) and old_unread (250) go; old_running
  // (260) stays because it is unfinished, and edge (200) is younger. A second prune finds nothing.
  EXPECT_EQ(kept.prune(now), 2);
  EXPECT_EQ(kept.prune(now), 0);
  EXPECT_EQ(totals().size(), before.size());
  // old_read's day keeps its 100 + 10 tokens after its rows are gone.
  EXPECT_EQ(totals()[old_read.head.started_at.substr(0, 10)].tokens.total, 110);
  EXPECT_EQ(kept.window_facts(key, 0).runs, 4) << "counted from the totals";
  // With the older rows gone, edge is the oldest start left.
  EXPECT_EQ(kept.window_facts(key, 0).oldest_started_ms, edge.head.started_ms);
  EXPECT_EQ(kept.unfinished_ids(key), (std::vector<int64_t>{3}));
  // The only unread run, old_unread, was pruned.
  EXPECT_TRUE(kept.unread_ids(key, 0, INT64_MAX, 10).empty());

  // Never less than the statistics window and a day.
  EXPECT_EQ(LedgerRetention{30}.cutoff_ms(now), now - 181 * kDay);
  EXPECT_EQ(LedgerRetention{365}.cutoff_ms(now), now - 366 * kDay);
}

// Runs each parameterised test above once per engine in test::kEngines, named by
// test::engine_name.
INSTANTIATE_TEST_SUITE_P(Engines, LedgerStoreTest, test::kEngines, test::engine_name);

// A ledger written before workflows were numbered keeps every row.
TEST(LedgerMigrationTest, RowsOfTheEarlierLayoutSurvive) {
  test::TempDir dir;
  // Builds a database file as the first six migrations left it, then opens it through the current
  // store.
  const auto file = dir.path() / "old.db";
  {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
    // Closes the raw handle at the end of the block, before Database opens the same file.
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> old(raw, sqlite3_close);
    for (size_t i = 0; i < 6; ++i) {
      // Applies only migrations 0 to 5, which user_version 6 below records.
      ASSERT_EQ(sqlite3_exec(raw, schema_migrations()[i], nullptr, nullptr, nullptr), SQLITE_OK);
    }
    const char* rows =
        "PRAGMA user_version=6;"
        "INSERT INTO ledger_workflows (instance, workflow_id, listed_to, capped)"
        " VALUES ('http://n8n.test', 'wf', 13, 0);"
        "INSERT INTO ledger_executions VALUES"
        " ('http://n8n.test', 'wf', 11, 1796083140000, 'success', 2, 10, 5, 15, 0),"
        " ('http://n8n.test', 'wf', 12, 1796083200000, 'success', 1, 0, 0, 0, 0),"
        " ('http://n8n.test', 'wf', 13, 1796083300000, 'waiting', 0, 0, 0, 0, 0),"
        " ('http://other.test', 'wf', 11, 1796083140000, 'success', 1, 0, 0, 0, 0);"
        "INSERT INTO ledger_llm_runs VALUES"
        " ('http://n8n.test', 'wf', 11, 'Model', 0, 'gpt-4o', 10, 5, 15, 0, 'lmChatOpenAi');";
    ASSERT_EQ(sqlite3_exec(raw, rows, nullptr, nullptr, nullptr), SQLITE_OK);
  }
  // Every check below reads the earlier rows through the current Database and LedgerStore.
  Database db(file);
  LedgerStore store(db);
  const LedgerKey key{"http://n8n.test", "wf"};
  // After opening, 12 is unread, 13 with status waiting is unfinished, and the other instance's 11
  // is kept under its own key.
  EXPECT_EQ(store.unread_ids(key, 0, INT64_MAX, 10), (std::vector<int64_t>{12}));
  EXPECT_EQ(store.unfinished_ids(key), (std::vector<int64_t>{13}));
  EXPECT_EQ(store.unread_ids({"http://other.test", "wf"}, 0, INT64_MAX, 10),
            (std::vector<int64_t>{11}));
  // listed_to is carried over, and the horizon comes from id 11, the oldest run recorded for this
  // key, with its start time.
  EXPECT_EQ(store.listing(key).listed_to, 13);
  EXPECT_EQ(store.listing(key).horizon_ms, 1796083140000)
      << "listed without a break from the oldest run it recorded";
  EXPECT_EQ(store.listing(key).horizon_id, 11);
  // Read again, the first execution does not count twice.
  store.record(key, {read(listed(11, "2026-11-30T23:59:00.000Z", "success"), {})});
  // Count and sum are folded into one number, count × 1000 + sum. One call of total 15 gives 1015,
  // so reading 11 again with no calls neither added a call nor dropped the earlier one.
  const int64_t calls = db.read([](sqlite3* handle) {
    Statement q(handle, "SELECT COUNT(*), SUM(total) FROM ledger_calls");
    q.step();
    return q.integer(0) * 1000 + q.integer(1);
  });
  EXPECT_EQ(calls, 1015);
}

// Model totals summed before calls came apart by prompt band stay whole, in
// band 0, and go on adding up there; calls in a band add rows of their own.
TEST(LedgerMigrationTest, EarlierModelTotalsStayInBandZero) {
  test::TempDir dir;
  const auto file = dir.path() / "old.db";
  // The old total row is dated 23:45 and the new run starts at 23:59; the run's band-0 call adds
  // into that same row, as the two expected rows show.
  const int64_t slot = *parse_iso8601_ms("2026-11-30T23:45:00.000Z");
  {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> old(raw, sqlite3_close);
    // Applies migrations 0 to 12, matching user_version 13.
    for (size_t i = 0; i < 13; ++i) {
      ASSERT_EQ(sqlite3_exec(raw, schema_migrations()[i], nullptr, nullptr, nullptr), SQLITE_OK);
    }
    const std::string rows =
        "PRAGMA user_version=13;"
        "INSERT INTO ledger_slot_model_totals VALUES ('http://n8n.test', 'wf', " +
        std::to_string(slot) +
        ", 'Model', 'lmChatAnthropic', 'claude-sonnet-4-5', 500000, 50, 500050, 7, 3, 1);"
        "INSERT INTO ledger_slot_custom_model_totals VALUES ('http://n8n.test', '', " +
        std::to_string(slot) +
        ", '', 'wf', 'lmChatAnthropic', 'claude-sonnet-4-5', 500000, 50, 500050, 7, 3);";
    ASSERT_EQ(sqlite3_exec(raw, rows.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  }
  Database db(file);
  // A single band boundary at 200000.
  LedgerStore store(db, {}, PromptBands({200000}));
  const LedgerKey key{"http://n8n.test", "wf"};
  // The 1000-token call is not above 200000 and goes to band 0; the 300000 one goes to band
  // 200000.
  ExecutionFacts run =
      read(listed(11, "2026-11-30T23:59:00.000Z", "success"),
           {{"Model", 0, "claude-sonnet-4-5", "lmChatAnthropic", 1000, 10, 1010},
            {"Model", 1, "claude-sonnet-4-5", "lmChatAnthropic", 300000, 0, 300000}});
  store.record(key, {run});
  std::vector<std::array<int64_t, 6>> rows;
  for (const auto& m : store.model_totals(key)) {
    const TokenCounts& t = m.totals.tokens;
    rows.push_back(
        {m.totals.band, t.prompt, t.completion, t.cached_input, t.cache_write, t.reasoning});
  }
  // Band 0 keeps the old prompt plus the new one, 500000 + 1000 = 501000, with completion 50 + 10
  // = 60 and parts 7, 3 and 1, even though the old prompt is above 200000. Band 200000 holds only
  // the new call.
  EXPECT_EQ(rows, (std::vector<std::array<int64_t, 6>>{{0, 501000, 60, 7, 3, 1},
                                                       {200000, 300000, 0, 0, 0, 0}}));
  const auto custom = db.read([](sqlite3* handle) {
    Statement q(handle,
                "SELECT band, prompt, cached_input FROM ledger_slot_custom_model_totals"
                " ORDER BY band");
    std::vector<std::array<int64_t, 3>> out;
    while (q.step()) out.push_back({q.integer(0), q.integer(1), q.integer(2)});
    return out;
  });
  // The custom table shows the same split: 501000 with its 7 cached in band 0, and 300000 in band
  // 200000.
  EXPECT_EQ(custom, (std::vector<std::array<int64_t, 3>>{{0, 501000, 7}, {200000, 300000, 0}}));
  // integrity_check answers a single row "ok" on a sound file; if no row comes back, the empty
  // string fails the check.
  const std::string check = db.read([](sqlite3* handle) {
    Statement q(handle, "PRAGMA integrity_check");
    return q.step() ? q.text(0) : std::string();
  });
  EXPECT_EQ(check, "ok") << "the file opens again";
}

}  // namespace
}  // namespace tw
