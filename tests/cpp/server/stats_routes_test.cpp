// POST /api/stats/{id} against an n8n stand-in: the first scan, incremental
// scans that read only what is new, what n8n deleted, running executions, and
// scans cut short by their time budget.

#include <gtest/gtest.h>

#include "ledger_fake_n8n.h"
#include "server/ledger/calendar.h"
#include "support/backend_fixture.h"

namespace tw {
namespace {

using nlohmann::json;

constexpr int64_t kHour = 3600 * 1000;
const json kNodeMap = {
    {"nodeMap", {{"Summary Model", {{"providerKey", "lmChatOpenAi"}, {"model", "gpt-4o-mini"}}}}}};

int count_containing(const std::vector<std::string>& requests, const std::string& part) {
  return static_cast<int>(
      std::count_if(requests.begin(), requests.end(),
                    [&](const std::string& r) { return r.find(part) != std::string::npos; }));
}

class StatsRoutesTest : public ::testing::Test {
 protected:
  explicit StatsRoutesTest(ScanLimits limits = {})
      : backend("", BackendServer::kDefaultMaxBody, limits) {}

  json stats(const std::string& query = "?range=180d&fresh=1", const json& body = kNodeMap,
             int expected_status = 200) {
    auto c = backend.client();
    auto res =
        c.Post(("/api/stats/wf1" + query).c_str(),
               test::n8n_headers(n8n.url(), test::FakeN8n::kKey), body.dump(), "application/json");
    EXPECT_TRUE(res);
    if (!res) return json();
    EXPECT_EQ(res->status, expected_status) << res->body;
    return json::parse(res->body);
  }

  void add_run(int64_t id, int64_t hours_ago, const std::string& model, int prompt, int completion,
               const std::string& status = "success") {
    n8n.put(test::summarizer_run(id, "wf1", now - hours_ago * kHour, model, prompt, completion,
                                 status));
  }

  static json day_tokens(const json& dataset) {
    json out = json::object();
    for (const auto& day : dataset["series"]) {
      if (day["runs"] != 0) out[day["date"].get<std::string>()] = day["tokens"]["total"];
    }
    return out;
  }

  static json model_tokens(const json& dataset) {
    json out = json::object();
    for (const auto& entry : dataset["byModelDaily"]) {
      out[entry["model"].get<std::string>()] =
          out.value(entry["model"].get<std::string>(), 0) + entry["tokens"]["total"].get<int>();
    }
    return out;
  }

  const int64_t now = now_epoch_ms();
  test::ExecutionsN8n n8n;
  test::BackendFixture backend;
};

TEST_F(StatsRoutesTest, TokensLandOnTheModelEachExecutionUsed) {
  add_run(1, 30, "gpt-4o", 100, 20);
  add_run(2, 29, "gpt-4o", 50, 10, "error");
  add_run(3, 1, "gpt-4o-mini", 10, 5);  // after the switch to gpt-4o-mini
  n8n.put(test::summarizer_run(4, "other", now, "gpt-4o", 1, 1));

  json out = stats();
  EXPECT_EQ(out["tokens"], json({{"total", 195}, {"prompt", 160}, {"completion", 35}}));
  EXPECT_EQ(model_tokens(out), json({{"gpt-4o", 180}, {"gpt-4o-mini", 15}}));
  EXPECT_EQ(out["fetchedTotal"], 3);
  EXPECT_FALSE(out["tokensEstimated"]);
  EXPECT_FALSE(out.contains("tokenScan"));
  int failed = 0, failed_tokens = 0;
  for (const auto& day : out["series"]) {
    failed += day["failedRuns"].get<int>();
    failed_tokens += day["failedTokens"].get<int>();
  }
  EXPECT_EQ(failed, 1);
  EXPECT_EQ(failed_tokens, 60);
  EXPECT_EQ(out["series"].back()["date"], day_of(now));
}

TEST_F(StatsRoutesTest, ASecondScanReadsOnlyWhatIsNewAndKeepsWhatN8nDeleted) {
  add_run(1, 5, "gpt-4o", 100, 20);
  add_run(2, 4, "gpt-4o", 50, 10);
  const json first = stats();

  n8n.clear_requests();
  json again = stats();
  EXPECT_EQ(count_containing(n8n.requests(), "includeData=true"), 0) << "nothing new: no data read";
  EXPECT_EQ(again["series"], first["series"]);

  n8n.clear_requests();
  EXPECT_EQ(stats("?range=180d")["series"], first["series"]) << "answered from the cache";
  EXPECT_TRUE(n8n.requests().empty());

  add_run(3, 1, "gpt-4o-mini", 10, 5);
  n8n.remove(1);
  n8n.remove(2);
  n8n.clear_requests();
  json later = stats();
  EXPECT_EQ(count_containing(n8n.requests(), "includeData=true"), 1);
  EXPECT_EQ(later["fetchedTotal"], 3);
  EXPECT_EQ(later["tokens"]["total"], 195);
  EXPECT_EQ(model_tokens(later), json({{"gpt-4o", 180}, {"gpt-4o-mini", 15}}));
}

TEST_F(StatsRoutesTest, ARunningExecutionCountsOnceItHasFinished) {
  add_run(1, 2, "gpt-4o", 100, 20);
  add_run(2, 1, "gpt-4o", 7, 3, "running");
  json during = stats();
  EXPECT_EQ(during["fetchedTotal"], 1);
  EXPECT_EQ(during["tokens"]["total"], 120);

  add_run(3, 0, "gpt-4o", 1, 1);
  add_run(2, 1, "gpt-4o", 7, 3);  // finished
  json after = stats();
  EXPECT_EQ(after["fetchedTotal"], 3);
  EXPECT_EQ(after["tokens"]["total"], 132);
}

TEST_F(StatsRoutesTest, NodesOutsideTheMapCountForTheWorkflowOnly) {
  add_run(1, 2, "gpt-4o", 100, 20);
  json out = stats("?range=180d&fresh=1", {{"nodeMap", json::object()}});
  EXPECT_EQ(out["tokens"]["total"], 120);
  EXPECT_EQ(out["byModelDaily"], json::array());
}

TEST_F(StatsRoutesTest, BadQueriesAndBodiesAreRefused) {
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
    EXPECT_FALSE(out.value("message", "").empty());
  }
  EXPECT_TRUE(n8n.requests().empty());
}

// One data page per request and no time to spare: the scan goes on at the
// next request, with estimates until it is complete.
class BudgetedStatsTest : public StatsRoutesTest {
 protected:
  static ScanLimits one_page() {
    ScanLimits limits;
    limits.budget = std::chrono::milliseconds(0);
    limits.data_page = 2;
    return limits;
  }
  BudgetedStatsTest() : StatsRoutesTest(one_page()) {}
};

TEST_F(BudgetedStatsTest, AnUnfinishedScanEstimatesAndGoesOnNextTime) {
  for (int id = 1; id <= 5; ++id) add_run(id, 10 - id, "gpt-4o", 10 * id, 0);

  json first = stats();
  EXPECT_TRUE(first["tokensEstimated"]);
  EXPECT_EQ(first["tokenScan"], "scanned 2/5 runs, rest estimated");
  EXPECT_EQ(first["tokens"]["total"], 225) << "read 50 + 40, three more at their average of 45";
  EXPECT_EQ(first["fetchedTotal"], 5);

  EXPECT_EQ(stats()["tokenScan"], "scanned 4/5 runs, rest estimated");
  json done = stats("?range=180d");
  EXPECT_FALSE(done["tokensEstimated"]);
  EXPECT_FALSE(done.contains("tokenScan"));
  EXPECT_EQ(done["tokens"]["total"], 150);
}

TEST_F(BudgetedStatsTest, ASampleAsksForALargerScan) {
  for (int id = 1; id <= 5; ++id) add_run(id, 10 - id, "gpt-4o", 10 * id, 0);
  json out = stats("?range=180d&sample=5&fresh=1");
  EXPECT_FALSE(out["tokensEstimated"]);
  EXPECT_EQ(out["tokens"]["total"], 150);
}

// A listing limit below the workflow's executions in the window.
class CappedStatsTest : public StatsRoutesTest {
 protected:
  static ScanLimits one_listing_page() {
    ScanLimits limits;
    limits.list_limit = 1;
    return limits;
  }
  CappedStatsTest() : StatsRoutesTest(one_listing_page()) {}
};

TEST_F(CappedStatsTest, ListingStopsAtItsLimitAndSaysSo) {
  const int listing_page = 250;
  for (int id = 1; id <= listing_page + 5; ++id) add_run(id, 300 - id, "gpt-4o", 1, 1);
  json out = stats();
  EXPECT_TRUE(out["executionsCapped"]);
  EXPECT_EQ(out["fetchedTotal"], listing_page);
  EXPECT_EQ(out["tokens"]["total"], 2 * listing_page);
  EXPECT_EQ(out["oldestFetchedAt"], format_iso8601_ms(now - (300 - 6) * kHour));
  EXPECT_TRUE(stats()["executionsCapped"]) << "a later listing does not reach below the cap";
}

}  // namespace
}  // namespace tw
