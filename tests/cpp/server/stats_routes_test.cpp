// POST /api/stats/{id} against an n8n stand-in: the first scan, incremental
// scans that read only what is new, what n8n deleted, running executions, and
// scans cut short by their time budget.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <thread>

#include "ledger_fake_n8n.h"
#include "server/ledger/calendar.h"
#include "support/backend_fixture.h"

namespace tw {
namespace {

using nlohmann::json;

// One hour in milliseconds (3,600,000), the unit add_run uses to place a run hours_ago before
// `now`.
constexpr int64_t kHour = 3600 * 1000;
// The default request body maps the node "Summary Model" to a provider key and model.
// ANodeRemovedSince sends an empty nodeMap instead, and the refusal cases send malformed ones.
const json kNodeMap = {
    {"nodeMap", {{"Summary Model", {{"providerKey", "lmChatOpenAi"}, {"model", "gpt-4o-mini"}}}}}};

// Counts the recorded n8n requests whose text contains `part` anywhere. "includeData=true", for
// example, counts data reads, and "/executions/2" counts lookups of execution 2.
int count_containing(const std::vector<std::string>& requests, const std::string& part) {
  return static_cast<int>(
      std::count_if(requests.begin(), requests.end(),
                    [&](const std::string& r) { return r.find(part) != std::string::npos; }));
}

// Each test gets its own fake n8n and backend. Subclasses pick the backend's ScanLimits and the
// fake's release behaviour through the constructor's two arguments.
class StatsRoutesTest : public ::testing::Test {
 protected:
  explicit StatsRoutesTest(ScanLimits limits = {}, test::ExecutionsN8n::Release release = {})
      : n8n(release), backend("", BackendServer::kDefaultMaxBody, limits) {}

  // Posts to /api/stats/wf1 with the given query, sending the fake n8n's URL and key as headers.
  // It parses the answer as JSON. The default query asks for a 180-day range with fresh=1.
  json stats(const std::string& query = "?range=180d&fresh=1", const json& body = kNodeMap,
             int expected_status = 200) {
    auto c = backend.client();
    auto res =
        c.Post(("/api/stats/wf1" + query).c_str(),
               test::n8n_headers(n8n.url(), test::FakeN8n::kKey), body.dump(), "application/json");
    EXPECT_TRUE(res);
    // With no response there is no body to parse. The failure is already recorded, and the caller
    // gets a null json.
    if (!res) return json();
    EXPECT_EQ(res->status, expected_status) << res->body;
    return json::parse(res->body);
  }

  void add_run(int64_t id, int64_t hours_ago, const std::string& model, int prompt, int completion,
               const std::string& status = "success") {
    // Stores a wf1 run started hours_ago hours before `now`. Tests put an id again to change that
    // run, as at 132 where run 2 stops running.
    n8n.put(test::summarizer_run(id, "wf1", now - hours_ago * kHour, model, prompt, completion,
                                 status));
  }

  // Maps each date to its total tokens, skipping days without runs, so comparisons ignore the
  // empty days of the range.
  static json day_tokens(const json& dataset) {
    json out = json::object();
    for (const auto& day : dataset["series"]) {
      if (day["runs"] != 0) out[day["date"].get<std::string>()] = day["tokens"]["total"];
    }
    return out;
  }

  // Sums tokens.total per model over every day of byModelDaily. value(..., 0) starts a model at 0
  // the first time it appears.
  static json model_tokens(const json& dataset) {
    json out = json::object();
    for (const auto& entry : dataset["byModelDaily"]) {
      out[entry["model"].get<std::string>()] =
          out.value(entry["model"].get<std::string>(), 0) + entry["tokens"]["total"].get<int>();
    }
    return out;
  }

  // Declared before n8n and backend, so it is set before either is built. Every run time in the
  // tests is measured from it.
  const int64_t now = now_epoch_ms();
  test::ExecutionsN8n n8n;
  test::BackendFixture backend;
};

TEST_F(StatsRoutesTest, TokensLandOnTheModelEachExecutionUsed) {
  add_run(1, 30, "gpt-4o", 100, 20);
  add_run(2, 29, "gpt-4o", 50, 10, "error");
  add_run(3, 1, "gpt-4o-mini", 10, 5);  // after the switch to gpt-4o-mini
  // Run 4 belongs to workflow "other", so only runs 1 to 3 count: prompt 100+50+10 = 160,
  // completion 20+10+5 = 35, total 195.
  n8n.put(test::summarizer_run(4, "other", now, "gpt-4o", 1, 1));

  json out = stats();
  EXPECT_EQ(out["tokens"], json({{"total", 195}, {"prompt", 160}, {"completion", 35}}));
  // gpt-4o gets runs 1 and 2, 120 + 60 = 180. gpt-4o-mini gets run 3, 15.
  EXPECT_EQ(model_tokens(out), json({{"gpt-4o", 180}, {"gpt-4o-mini", 15}}));
  EXPECT_EQ(out["fetchedTotal"], 3);
  EXPECT_FALSE(out["tokensEstimated"]);
  // tokenScan appears only while a scan is unfinished, as the budgeted tests show.
  EXPECT_FALSE(out.contains("tokenScan"));
  int failed = 0, failed_tokens = 0;
  for (const auto& day : out["series"]) {
    failed += day["failedRuns"].get<int>();
    failed_tokens += day["failedTokens"].get<int>();
  }
  // Only run 2 has status "error". Its 50 + 10 = 60 tokens are counted as failed and still
  // included in the total of 195.
  EXPECT_EQ(failed, 1);
  EXPECT_EQ(failed_tokens, 60);
  // The series ends on today's date in the default calendar.
  EXPECT_EQ(out["series"].back()["date"], Calendar().day_of(now));
}

TEST_F(StatsRoutesTest, ASecondScanReadsOnlyWhatIsNewAndKeepsWhatN8nDeleted) {
  add_run(1, 5, "gpt-4o", 100, 20);
  add_run(2, 4, "gpt-4o", 50, 10);
  const json first = stats();

  // Clearing the recorded requests lets the next count cover this visit alone.
  n8n.clear_requests();
  json again = stats();
  EXPECT_EQ(count_containing(n8n.requests(), "includeData=true"), 0) << "nothing new: no data read";
  EXPECT_EQ(again["series"], first["series"]);

  n8n.clear_requests();
  // Without fresh=1 the answer comes from the cache, and n8n is not contacted at all.
  EXPECT_EQ(stats("?range=180d")["series"], first["series"]) << "answered from the cache";
  EXPECT_TRUE(n8n.requests().empty());

  add_run(3, 1, "gpt-4o-mini", 10, 5);
  // Runs 1 and 2 now exist only in what the backend already read. Their tokens stay: 120 + 60 +
  // the new 15 = 195.
  n8n.remove(1);
  n8n.remove(2);
  n8n.clear_requests();
  json later = stats();
  // Only run 3 is new, so exactly one data read is made.
  EXPECT_EQ(count_containing(n8n.requests(), "includeData=true"), 1);
  EXPECT_EQ(later["fetchedTotal"], 3);
  EXPECT_EQ(later["tokens"]["total"], 195);
  EXPECT_EQ(model_tokens(later), json({{"gpt-4o", 180}, {"gpt-4o-mini", 15}}));
}

TEST_F(StatsRoutesTest, ARunningExecutionCountsOnceItHasFinished) {
  add_run(1, 2, "gpt-4o", 100, 20);
  add_run(2, 1, "gpt-4o", 7, 3, "running");
  json during = stats();
  // A running execution is neither counted nor read: only run 1 is, giving fetchedTotal 1 and 120
  // tokens.
  EXPECT_EQ(during["fetchedTotal"], 1);
  EXPECT_EQ(during["tokens"]["total"], 120);
  EXPECT_EQ(count_containing(n8n.requests(), "/executions/2"), 0) << "seen going: not asked again";

  add_run(3, 0, "gpt-4o", 1, 1);
  add_run(2, 1, "gpt-4o", 7, 3);  // finished
  json after = stats();
  // Once run 2 has finished it is picked up with the new run 3: 120 + 10 + 2 = 132 over 3 runs.
  EXPECT_EQ(after["fetchedTotal"], 3);
  EXPECT_EQ(after["tokens"]["total"], 132);
}

TEST_F(StatsRoutesTest, ExecutionsDeletedBeforeAListingReachedThemLeaveAGap) {
  add_run(1, 9, "gpt-4o", 10, 0);
  add_run(2, 8, "gpt-4o", 20, 0);
  EXPECT_EQ(stats()["gaps"], json::array());

  // n8n pruned its oldest runs, 3 among them, before the next visit.
  for (int id = 3; id <= 5; ++id) add_run(id, 10 - id, "gpt-4o", 100, 0);
  // n8n now holds only run 4 (6 h ago) and run 5 (5 h ago). The listing therefore ends at run 4
  // without reaching run 2 (8 h ago), the newest run the backend knew.
  for (int id = 1; id <= 3; ++id) n8n.remove(id);
  json later = stats();
  // The gap runs from run 2's start to run 4's start, the stretch where run 3 lay unseen.
  EXPECT_EQ(later["gaps"], json::array({{{"from", format_iso8601_ms(now - 8 * kHour)},
                                         {"to", format_iso8601_ms(now - 6 * kHour)}}}));
  EXPECT_EQ(later["fetchedTotal"], 4) << "1, 2, 4 and 5; 3 was never seen";
  // 10 + 20 + 100 + 100 = 230 for runs 1, 2, 4 and 5.
  EXPECT_EQ(later["tokens"]["total"], 230);

  add_run(6, 0, "gpt-4o", 1, 0);
  // Run 6's listing reaches run 5, already known, so the gaps stay as they were.
  EXPECT_EQ(stats()["gaps"], later["gaps"]) << "a listing that reaches what it knew adds none";
}

TEST_F(StatsRoutesTest, BetweenVisitsTheCollectorRecordsWhatN8nWouldPrune) {
  add_run(1, 9, "gpt-4o", 10, 0);
  add_run(2, 8, "gpt-4o", 20, 0);
  stats();
  add_run(3, 7, "gpt-4o", 30, 0);
  add_run(4, 6, "gpt-4o", 40, 0);
  // collect() scans without a page request, so runs 3 and 4 are read before n8n removes them.
  backend.collector().collect();  // a round while the page is closed

  for (int id = 1; id <= 3; ++id) n8n.remove(id);
  add_run(5, 1, "gpt-4o", 50, 0);
  n8n.clear_requests();
  backend.collector().collect();
  // The second round has nothing running or waiting to re-fetch, so no single execution is
  // requested.
  EXPECT_EQ(count_containing(n8n.requests(), "/executions/"), 0) << "nothing unfinished";

  json later = stats();
  EXPECT_EQ(later["gaps"], json::array());
  EXPECT_EQ(later["fetchedTotal"], 5);
  // All five runs are known with no gap: 10+20+30+40+50 = 150.
  EXPECT_EQ(later["tokens"]["total"], 150);
  EXPECT_FALSE(later["tokensEstimated"]);
}

TEST_F(StatsRoutesTest, DaysAreThoseOfTheZoneAsked) {
  // 23:30 UTC yesterday is today in Shanghai.
  const int64_t late_yesterday = Calendar().day_start_ms(Calendar().day_of(now)) - kHour / 2;
  n8n.put(test::summarizer_run(1, "wf1", late_yesterday, "gpt-4o", 10, 0));
  const json utc = stats();
  const json shanghai = stats("?range=180d&tz=Asia%2FShanghai");
  EXPECT_EQ(day_tokens(utc), json({{Calendar().day_of(late_yesterday), 10}}));
  EXPECT_EQ(day_tokens(shanghai), json({{Calendar("Asia/Shanghai").day_of(late_yesterday), 10}}));
  EXPECT_NE(day_tokens(utc), day_tokens(shanghai));
  // An unknown time zone is refused with 400.
  stats("?range=180d&tz=Mars%2FOlympus", kNodeMap, 400);
}

TEST_F(StatsRoutesTest, EveryUnfinishedExecutionIsLookedAtAgainHoweverMany) {
  // 60 runs waiting for hours under 250 newer finished ones: the next visit's
  // listing stops above them.
  for (int id = 1; id <= 60; ++id) add_run(id, 10, "gpt-4o", 1, 0, "waiting");
  // The 250 newer runs are finished. The 60 older runs are waiting and count for nothing yet, so
  // the first visit reports 250.
  for (int id = 61; id <= 310; ++id) add_run(id, 5, "gpt-4o", 1, 0);
  EXPECT_EQ(stats()["fetchedTotal"], 250);
  // The same 60 ids are put again as finished, each with 2 tokens.
  for (int id = 1; id <= 60; ++id) add_run(id, 10, "gpt-4o", 2, 0);
  json after = stats();
  EXPECT_EQ(after["fetchedTotal"], 310);
  // 250 runs at 1 token plus 60 at 2 makes 370, over 310 runs.
  EXPECT_EQ(after["tokens"]["total"], 250 + 60 * 2);
}

// The listing requests of a visit: neither for running executions nor with data.
std::vector<std::string> listings(const std::vector<std::string>& requests) {
  std::vector<std::string> out;
  for (const auto& r : requests) {
    // A listing has "/executions?" in its request but neither a status filter nor includeData.
    if (r.find("/executions?") != std::string::npos && r.find("status=") == std::string::npos &&
        r.find("includeData") == std::string::npos)
      out.push_back(r);
  }
  return out;
}

TEST_F(StatsRoutesTest, AVisitListsWhatTheLastListingsOverlapHeldAndWhatIsNew) {
  // 300 old runs and 3 recent ones, each of 1 token, are all read by the first visit.
  for (int id = 1; id <= 300; ++id) add_run(id, 30, "gpt-4o", 1, 0);
  for (int id = 301; id <= 303; ++id) add_run(id, 1, "gpt-4o", 1, 0);
  stats();

  n8n.clear_requests();
  EXPECT_EQ(stats()["fetchedTotal"], 303);
  const auto nothing_new = listings(n8n.requests());
  ASSERT_EQ(nothing_new.size(), 1u);
  // With nothing new, the one listing asks for a page size other than 250.
  EXPECT_EQ(count_containing(nothing_new, "limit=250"), 0) << nothing_new[0];

  // More new runs than the short first page holds: full pages follow it.
  for (int id = 304; id <= 603; ++id) add_run(id, 0, "gpt-4o", 1, 0);
  n8n.clear_requests();
  const json later = stats();
  EXPECT_EQ(later["fetchedTotal"], 603);
  EXPECT_EQ(later["tokens"]["total"], 603);
  // A short page, then a page of 250 below it, then one for the remainder: 303 + 300 = 603 runs
  // and 603 tokens.
  EXPECT_EQ(listings(n8n.requests()).size(), 3u) << "short, then 250 below it, then the rest";
}

TEST_F(StatsRoutesTest, ANodeRemovedSinceCountsForTheModelItsCallsRecorded) {
  add_run(1, 2, "gpt-4o", 100, 20);
  // The node map is empty, yet the run's tokens still count for gpt-4o, the model recorded in the
  // execution.
  json out = stats("?range=180d&fresh=1", {{"nodeMap", json::object()}});
  EXPECT_EQ(out["tokens"]["total"], 120);
  EXPECT_EQ(model_tokens(out), json({{"gpt-4o", 120}}));
  // The provider key still appears in byModelDaily even though the request's node map names no
  // node.
  EXPECT_EQ(out["byModelDaily"][0]["providerKey"], "lmChatOpenAi");
}

// A fresh request answers with the dataset made before (the same `cachedAt`)
// unless something it is made of changed since; prices and custom models are
// not among them: the page prices the tokens when it draws them.
TEST_F(StatsRoutesTest, ARequestWithNothingNewAnswersTheDatasetMadeBefore) {
  // Run 1 gives 120 tokens. Run 2 is waiting, so the first dataset holds 120.
  add_run(1, 5, "gpt-4o", 100, 20);
  add_run(2, 3, "gpt-4o", 7, 3, "waiting");
  const json other_map = {
      {"nodeMap", {{"Summary Model", {{"providerKey", "lmChatOpenAi"}, {"model", "gpt-4.1"}}}}}};
  const json prices = {{"exact", {{"gpt-4o", {{"in", 5}, {"out", 20}}}}}, {"rules", json::array()}};
  const json custom_model = {{"providerKey", "lmChatOpenAi"}, {"modelName", "gpt-x"}};
  // Asserts that the side request was answered, and answered with 200.
  auto saved = [](const httplib::Result& res) {
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200) << res->body;
  };
  // The cases run in order against one fixture, so each starts from the state the previous case
  // left. Expected totals build up: 120 + 15 = 135, then 145 once run 2's 10 tokens count.
  const struct {
    std::string change;
    std::function<void()> make;
    bool same;
    std::optional<int> tokens;  // of the answer, when it is a new dataset
    std::string query = "?range=180d&fresh=1";
    json body = kNodeMap;
  } cases[] = {
      {"nothing", [] {}, true, {}},
      {"a price save",
       [&] { saved(backend.client().Put("/api/pricing", prices.dump(), "application/json")); },
       true,
       {}},
      {"a custom model",
       [&] {
         saved(
             backend.client().Post("/api/custom-models", custom_model.dump(), "application/json"));
       },
       true,
       {}},
      {"a new execution", [&] { add_run(3, 1, "gpt-4o-mini", 10, 5); }, false, 135},
      {"the waiting run finished", [&] { add_run(2, 3, "gpt-4o", 7, 3); }, false, 145},
      {"n8n deleted every run listed so far",
       [&] {
         for (int id = 1; id <= 3; ++id) n8n.remove(id);
       },
       false, 145},
      {"another zone", [] {}, false, 145, "?range=180d&fresh=1&tz=Asia%2FShanghai"},
      {"another range", [] {}, false, 145, "?range=30d&fresh=1"},
      {"another node map", [] {}, false, 145, "?range=180d&fresh=1", other_map},
  };
  // Each case first takes a dataset `before`, then makes its change and asks with its own query
  // and body.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    const json before = stats();
    // Waits until the clock is past `before`'s cachedAt, so a newly made dataset has a strictly
    // later cachedAt (297).
    while (now_epoch_ms() <= before["cachedAt"].get<int64_t>()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    c.make();
    const json after = stats(c.query, c.body);
    if (c.same) {
      // The whole answer must match, cachedAt included: the earlier dataset was returned
      // unchanged.
      EXPECT_EQ(after, before);
      continue;
    }
    EXPECT_GT(after["cachedAt"].get<int64_t>(), before["cachedAt"].get<int64_t>());
    // `tokens` is set for every case with same false, so dereferencing it is valid here.
    EXPECT_EQ(after["tokens"]["total"], *c.tokens);
  }
  // Checked after all cases have run.
  EXPECT_EQ(stats()["gaps"].size(), 1u) << "the deletion left a gap";
}

TEST_F(StatsRoutesTest, BadQueriesAndBodiesAreRefused) {
  // Each case is either a malformed query parameter (range, sample) or a nodeMap that is not an
  // object, lacks providerKey, or has a non-string model.
  const struct {
    std::string query;
    json body;
  } cases[] = {
      {"?range=abc", kNodeMap},
      {"?range=0d", kNodeMap},
      {"?range=180d&sample=-1", kNodeMap},
      {"?range=180d&sample=lots", kNodeMap},
      {"?range=180d", {{"nodeMap", json::array()}}},
      {"?range=180d", {{"nodeMap", {{"A", {{"model", "x"}}}}}}},
      {"?range=180d", {{"nodeMap", {{"A", {{"providerKey", "p"}, {"model", 5}}}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query + " " + c.body.dump());
    json out = stats(c.query, c.body, 400);
    // Every refusal carries a non-empty message.
    EXPECT_FALSE(out.value("message", "").empty());
  }
  // None of the refused requests reached n8n.
  EXPECT_TRUE(n8n.requests().empty());
}

// One data page per request and no time to spare: the scan goes on at the
// next request, with estimates until it is complete.
class BudgetedStatsTest : public StatsRoutesTest {
 protected:
  // Zero time budget, data pages of 2 runs, and one data request per round: each visit reads
  // exactly one page.
  static ScanLimits one_page() {
    ScanLimits limits;
    limits.budget = std::chrono::milliseconds(0);
    limits.data_page = 2;
    limits.data_requests = 1;
    return limits;
  }
  BudgetedStatsTest() : StatsRoutesTest(one_page()) {}
};

TEST_F(BudgetedStatsTest, AnUnfinishedScanGoesOnNextTimeAndGuessesFromNoFewerThanFive) {
  // Run id starts 10 − id hours ago with 10 × id tokens, so the newest, run 5, has 50.
  for (int id = 1; id <= 5; ++id) add_run(id, 10 - id, "gpt-4o", 10 * id, 0);

  json first = stats();
  EXPECT_FALSE(first["tokensEstimated"]);
  // The first visit reads runs 5 and 4. With 3 runs unknown and only 2 read, no estimate is made.
  EXPECT_EQ(first["tokenScan"],
            "scanned 2/5 runs · tokens of 3 runs unknown (fewer than 5 runs read)");
  EXPECT_EQ(first["tokens"]["total"], 90) << "read 50 + 40; two runs are too few to guess from";
  EXPECT_EQ(first["fetchedTotal"], 5);

  // The second visit reads runs 3 and 2, leaving only run 1 unknown.
  EXPECT_EQ(stats()["unknownTokenRuns"], 1);
  // Even without fresh=1 the unfinished scan goes on, reads run 1, and the total becomes exact: 10
  // + … + 50 = 150.
  json done = stats("?range=180d");
  EXPECT_FALSE(done["tokensEstimated"]);
  EXPECT_FALSE(done.contains("tokenScan"));
  EXPECT_EQ(done["tokens"]["total"], 150);
}

TEST_F(BudgetedStatsTest, AnUnfinishedScanEstimatesFromFiveReadRuns) {
  // Seven runs of 10 to 70 tokens, read two per visit.
  for (int id = 1; id <= 7; ++id) add_run(id, 10 - id, "gpt-4o", 10 * id, 0);
  stats();
  stats();
  json third = stats();
  EXPECT_TRUE(third["tokensEstimated"]);
  EXPECT_EQ(third["tokenScan"], "scanned 6/7 runs · 1 runs estimated from 6 read runs");
  // Runs 7 to 2 read give 270. Run 1 is estimated at 270 / 6 = 45.
  EXPECT_EQ(third["tokens"]["total"], 270 + 45) << "read 70 down to 20, one more at their average";
}

TEST_F(BudgetedStatsTest, ASampleAsksForALargerScan) {
  for (int id = 1; id <= 5; ++id) add_run(id, 10 - id, "gpt-4o", 10 * id, 0);
  // sample=5 lets one request read all five runs despite the one-page limits.
  json out = stats("?range=180d&sample=5&fresh=1");
  EXPECT_FALSE(out["tokensEstimated"]);
  EXPECT_EQ(out["tokens"]["total"], 150);
}

// Two data pages asked for at once: a round reads both, and the scan still
// ends exact.
class ParallelPagesStatsTest : public StatsRoutesTest {
 protected:
  static ScanLimits two_pages() {
    ScanLimits limits;
    limits.budget = std::chrono::milliseconds(0);
    limits.data_page = 2;
    // Like one_page, but two data requests per round: each visit reads up to four runs.
    limits.data_requests = 2;
    return limits;
  }
  ParallelPagesStatsTest() : StatsRoutesTest(two_pages()) {}
};

TEST_F(ParallelPagesStatsTest, ARoundReadsTwoPagesAndTheScanEndsExact) {
  // Nine runs of 10 to 90 tokens: visits read 4, 4, then 1.
  for (int id = 1; id <= 9; ++id) add_run(id, 20 - id, "gpt-4o", 10 * id, 0);

  const json first = stats();
  EXPECT_EQ(first["runsScanned"], 4) << "runs 9 to 6: two pages of two";
  EXPECT_EQ(count_containing(n8n.requests(), "includeData=true"), 2);
  stats();
  const json done = stats();
  EXPECT_FALSE(done.contains("tokenScan")) << done["tokenScan"];
  // 10 × (1 + … + 9) = 450, with nothing estimated.
  EXPECT_EQ(done["tokens"]["total"], 450);
}

// Releases of n8n that refuse status=running and list no running executions,
// and that refuse or ignore a cursor they did not hand out.
class OlderN8nStatsTest : public StatsRoutesTest,
                          public ::testing::WithParamInterface<test::ExecutionsN8n::ForeignCursor> {
 protected:
  // Pages of 25 with one data request per round, so 100 runs take four visits.
  static ScanLimits one_page() {
    ScanLimits limits;
    limits.budget = std::chrono::milliseconds(0);
    limits.data_page = 25;
    limits.data_requests = 1;
    return limits;
  }
  // The release is given false as its first value and the test's cursor behaviour as its second.
  OlderN8nStatsTest() : StatsRoutesTest(one_page(), {false, GetParam()}) {}
};

TEST_P(OlderN8nStatsTest, ScansGoOnWithoutTheFeaturesItLacks) {
  for (int id = 1; id <= 100; ++id) add_run(id, 20, "gpt-4o", id, 0);
  int64_t expected = 0;
  // expected is 1 + … + 100 = 5050.
  for (int id = 1; id <= 100; ++id) expected += id;

  json out;
  for (int scan = 1; scan <= 4; ++scan) {
    out = stats();
    EXPECT_EQ(out["fetchedTotal"], 100);
  }
  EXPECT_FALSE(out["tokensEstimated"]) << out["tokenScan"];
  EXPECT_EQ(out["tokens"]["total"], expected) << "read 25 per scan";
  const auto requests = n8n.requests();
  // The first refusal of status=running is remembered, so later visits do not ask again.
  EXPECT_EQ(count_containing(requests, "status=running"), 1) << "asked once, then remembered";
  // An ignored cursor shows once a page starts above it (the first page
  // happens to start at the newest run); a refused one at once.
  const bool ignored = GetParam() == test::ForeignCursor::kIgnored;
  // An ignored cursor makes two cursored data requests; a refused one makes one.
  EXPECT_EQ(count_containing(requests, "includeData=true&cursor"), ignored ? 2 : 1)
      << ::testing::PrintToString(requests);
}

// A backend that has not learnt yet that n8n refuses or ignores its cursors
// (nothing was read on the first visit) lists again the way n8n pages.
class ForeignCursorListingTest
    : public StatsRoutesTest,
      public ::testing::WithParamInterface<test::ExecutionsN8n::ForeignCursor> {
 protected:
  // Unlike OlderN8nStatsTest, the release is given true as its first value, with default limits.
  ForeignCursorListingTest() : StatsRoutesTest({}, {true, GetParam()}) {}
};

TEST_P(ForeignCursorListingTest, AShortFirstPageIsFollowedTheWayN8nPages) {
  add_run(1, 3, "gpt-4o", 1, 0, "waiting");
  // The only run is waiting, so the first visit reads nothing and learns nothing about cursors.
  EXPECT_EQ(stats()["fetchedTotal"], 0);
  for (int id = 2; id <= 301; ++id) add_run(id, 1, "gpt-4o", 1, 0);
  const json out = stats();
  EXPECT_EQ(out["fetchedTotal"], 300);
  // All 300 new runs, 1 token each, are found with no gap.
  EXPECT_EQ(out["tokens"]["total"], 300);
  EXPECT_TRUE(out["gaps"].empty());
}

// Each parameterised suite runs once with a cursor n8n ignores and once with one it refuses.
INSTANTIATE_TEST_SUITE_P(Cursor, ForeignCursorListingTest,
                         ::testing::Values(test::ExecutionsN8n::ForeignCursor::kIgnored,
                                           test::ExecutionsN8n::ForeignCursor::kRefused));

INSTANTIATE_TEST_SUITE_P(Cursor, OlderN8nStatsTest,
                         ::testing::Values(test::ExecutionsN8n::ForeignCursor::kIgnored,
                                           test::ExecutionsN8n::ForeignCursor::kRefused));

class NoRunningListStatsTest : public StatsRoutesTest {
 protected:
  // This release lists no running executions and follows the backend's cursor.
  NoRunningListStatsTest()
      : StatsRoutesTest({}, {false, test::ExecutionsN8n::ForeignCursor::kFollowed}) {}
};

TEST_F(NoRunningListStatsTest, ARunGoingDuringAVisitIsFoundOnceFinishedUnderNewerOnes) {
  add_run(1, 20, "gpt-4o", 1, 0);
  add_run(2, 1, "gpt-4o", 5, 0, "running");  // listed nowhere by this release
  for (int id = 3; id <= 300; ++id) add_run(id, 1, "gpt-4o", 1, 0);
  // Run 1 and runs 3 to 300 make 299. Run 2 is running and goes unseen.
  EXPECT_EQ(stats()["fetchedTotal"], 299);
  add_run(2, 1, "gpt-4o", 5, 0);
  json out = stats();
  EXPECT_EQ(out["fetchedTotal"], 300);
  // Run 2 finished 1 h ago, under the 298 newer runs. It is still found: 299 + 5 = 304.
  EXPECT_EQ(out["tokens"]["total"], 299 + 5);
}

// A listing limit below the workflow's executions in the window.
class CappedStatsTest : public StatsRoutesTest {
 protected:
  static ScanLimits one_listing_page() {
    ScanLimits limits;
    // A listing limit of 1 sets a cap on how far a visit lists. By the test below, a visit then
    // lists one page of 250.
    limits.list_limit = 1;
    return limits;
  }
  CappedStatsTest() : StatsRoutesTest(one_listing_page()) {}
};

TEST_F(CappedStatsTest, ListingStopsAtItsLimitAndSaysSo) {
  // A visit lists its limit of new runs and as many again further back.
  const int listing_page = 250;
  const int runs = 2 * listing_page + 5;
  // Run id starts 600 − id hours ago, within the 180-day (4,320-hour) range. Run 505 is the
  // newest.
  for (int id = 1; id <= runs; ++id) add_run(id, 600 - id, "gpt-4o", 1, 1);
  json out = stats();
  EXPECT_TRUE(out["executionsCapped"]);
  EXPECT_EQ(out["fetchedTotal"], 2 * listing_page);
  // 500 runs with 1 prompt and 1 completion token each make 1,000 tokens.
  EXPECT_EQ(out["tokens"]["total"], 2 * 2 * listing_page);
  // The 500 newest runs are ids 6 to 505, so the oldest fetched is run 6, 594 hours ago.
  EXPECT_EQ(out["oldestFetchedAt"], format_iso8601_ms(now - (600 - 6) * kHour));
  const json later = stats();
  EXPECT_FALSE(later["executionsCapped"])
      << "a later listing goes on below the cap, within its limit";
  // The second visit lists the remaining 5 runs, reaching all 505.
  EXPECT_EQ(later["fetchedTotal"], runs);
}

}  // namespace
}  // namespace tw
