// What usage answers cover, against an n8n stand-in: listings that reach back
// as far as the span asked about, whatever was visited first; what n8n
// deleted or a listing could not reach in time; executions too large for n8n
// to send; tags written after a run finished; runs not read yet in custom data.

#include <gtest/gtest.h>

#include <set>

#include "ledger_fake_n8n.h"
#include "support/backend_fixture.h"

namespace tw {
namespace {

using nlohmann::json;

// Checks what usage answers say about their own coverage by driving the backend over HTTP against
// a fake n8n (ExecutionsN8n) seeded with summarizer runs. CoverageTest wires the two together and
// keeps `held` in step with every run put into or pruned from the fake. runs_in derives expected
// counts from `held`, so each expectation is what n8n holds rather than a fixed number. Subclasses
// pass narrower ScanLimits to the constructor to force time-outs or one page per visit. Each test
// seeds history, may make a first visit (statistics or a report), then checks totals, `exact`, the
// note and the coverage block.
constexpr int64_t kHour = 3600 * 1000;
constexpr int64_t kDay = 24 * kHour;

// Millisecond start of the month at UTC midnight; `month` must be "YYYY-MM", since the optional is
// dereferenced unchecked.
int64_t month_start(const std::string& month) {
  return *parse_iso8601_ms(month + "-01T00:00:00.000Z");
}

// "YYYY-MM" of the month `back` months before `month`.
std::string month_before(std::string month, int back) {
  // Each step goes to the day before the month's first day, which always lies in the previous
  // month, and keeps its "YYYY-MM"; this also carries January back to the prior year's December.
  for (int i = 0; i < back; ++i) month = format_iso8601_ms(month_start(month) - kDay).substr(0, 7);
  return month;
}

// Counts recorded request targets containing `part`, to prove whether fetches such as those with
// includeData=true were made.
int count_containing(const std::vector<std::string>& requests, const std::string& part) {
  return static_cast<int>(
      std::count_if(requests.begin(), requests.end(),
                    [&](const std::string& r) { return r.find(part) != std::string::npos; }));
}

class CoverageTest : public ::testing::Test {
 protected:
  explicit CoverageTest(ScanLimits limits = {})
      : backend("", BackendServer::kDefaultMaxBody, limits) {
    n8n.add_workflow("wf1", "Ticket Summarizer", true);
    n8n.add_workflow("wf2", "Reply Drafter", true);
  }

  // A run of each workflow every other day over `days` days, oldest first.
  void add_history(int days) {
    // Ids rise as days fall, so newer runs get larger ids, matching the fake's newest-first
    // listing by id; adding `id` seconds keeps every start distinct. With days = 20 the loop
    // visits days 20, 18, ..., 2: ten runs per workflow, each of 110 tokens.
    int64_t id = 1;
    for (int day = days; day >= 1; day -= 2) {
      for (const char* workflow : {"wf1", "wf2"}) {
        const int64_t started = now - day * kDay + id * 1000;
        n8n.put(test::summarizer_run(id, workflow, started, "gpt-4o", 100, 10));
        held[id++] = started;
      }
    }
  }

  // Removes every run started before `ms` from both the fake and `held`, so runs_in keeps matching
  // what n8n still holds.
  void prune_before(int64_t ms) {
    for (auto it = held.begin(); it != held.end();) {
      if (it->second >= ms) {
        ++it;
        continue;
      }
      n8n.remove(it->first);
      it = held.erase(it);
    }
  }

  // Runs the stand-in holds that started in the month (UTC).
  int64_t runs_in(const std::string& month) const {
    const int64_t from = month_start(month);
    // Jumping 32 days from any month's start lands in the next month, whose start is the exclusive
    // end of the half-open range [from, to).
    const int64_t to = month_start(format_iso8601_ms(from + 32 * kDay).substr(0, 7));
    return std::count_if(held.begin(), held.end(),
                         [&](const auto& run) { return run.second >= from && run.second < to; });
  }

  json post(const std::string& path, const json& body) {
    auto res =
        backend.client().Post(path.c_str(), test::n8n_headers(n8n.url(), test::FakeN8n::kKey),
                              body.dump(), "application/json");
    EXPECT_TRUE(res);
    if (!res) return json();
    EXPECT_EQ(res->status, 200) << path << ": " << res->body;
    return json::parse(res->body);
  }

  json get(const std::string& path) {
    auto res =
        backend.client().Get(path.c_str(), test::n8n_headers(n8n.url(), test::FakeN8n::kKey));
    EXPECT_TRUE(res);
    if (!res) return json();
    EXPECT_EQ(res->status, 200) << path << ": " << res->body;
    return json::parse(res->body);
  }

  json stats(const std::string& workflow, const std::string& range) {
    return post("/api/stats/" + workflow + "?fresh=1&range=" + range,
                {{"nodeMap", json::object()}});
  }

  json report(const std::string& month) {
    return post("/api/reports/generate", {{"month", month}, {"tz", "UTC"}})["summary"];
  }

  // Taken once so every expectation shares one clock; it must stay declared above this_month,
  // which is initialised from it.
  const int64_t now = now_epoch_ms();
  const std::string this_month = format_iso8601_ms(now).substr(0, 7);
  std::map<int64_t, int64_t> held;  // id, start
  test::ExecutionsN8n n8n;
  test::BackendFixture backend;
};

// What is requested before the monthly reports; every value runs the same checks, so answers must
// not depend on how far an earlier listing reached.
enum class FirstVisit { kNone, kStatsOfAWeek, kStatsOfHalfAYear, kThisMonthsReport };

class ListingHorizonTest : public CoverageTest, public ::testing::WithParamInterface<FirstVisit> {};

TEST_P(ListingHorizonTest, EveryEarlierMonthIsListedBackAndExact) {
  add_history(100);
  switch (GetParam()) {
    case FirstVisit::kNone:
      break;
    case FirstVisit::kStatsOfAWeek:
      stats("wf1", "7d");
      break;
    case FirstVisit::kStatsOfHalfAYear:
      stats("wf1", "180d");
      break;
    case FirstVisit::kThisMonthsReport:
      report(this_month);
      break;
  }
  // The month two back begins at most about 92 days before now, inside the 100-day history, so
  // months 0 to 2 must be counted in full with no gaps.
  for (int back : {0, 1, 2}) {
    const std::string month = month_before(this_month, back);
    const json summary = report(month);
    EXPECT_EQ(summary["totals"]["runs"], runs_in(month)) << month;
    EXPECT_TRUE(summary["exact"]) << month << ": " << summary["note"];
    EXPECT_EQ(summary["coverage"]["complete"], true) << summary["coverage"];
    EXPECT_EQ(summary["coverage"]["gaps"], json::array());
    EXPECT_EQ(summary["coverage"]["unreadRuns"], 0);
    EXPECT_TRUE(summary["coverage"]["asOf"].is_string());
  }
  const json year = post("/api/reports/generate-year", {{"year", std::stoi(this_month)}});
  for (const auto& record : year) {
    const json& summary = record["summary"];
    const std::string month = summary["label"];
    EXPECT_EQ(summary["totals"]["runs"], runs_in(month)) << month;
    // Run counts are checked for every month of the year, exactness only for months that start
    // inside the 100 days of history.
    if (month_start(month) >= now - 100 * kDay) {
      EXPECT_TRUE(summary["exact"]) << month << ": " << summary["note"];
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Visits, ListingHorizonTest,
                         ::testing::Values(FirstVisit::kNone, FirstVisit::kStatsOfAWeek,
                                           FirstVisit::kStatsOfHalfAYear,
                                           FirstVisit::kThisMonthsReport));

TEST_F(CoverageTest, RunsN8nPrunedBeforeTheyWereReadAreSaidNotCountedAsExact) {
  add_history(100);
  stats("wf1", "7d");
  const std::string month = month_before(this_month, 2);
  // Drops the first ten days of the month two back and everything earlier, after only a week was
  // visited; the report must count what remains, not be exact and mention the oldest execution,
  // while last month, untouched, stays exact.
  prune_before(month_start(month) + 10 * kDay);
  const json summary = report(month);
  EXPECT_EQ(summary["totals"]["runs"], runs_in(month)) << "what n8n still holds";
  EXPECT_FALSE(summary["exact"]);
  EXPECT_NE(summary["note"].get<std::string>().find("oldest execution"), std::string::npos)
      << summary["note"];

  const std::string last_month = month_before(this_month, 1);
  const json whole = report(last_month);
  EXPECT_EQ(whole["totals"]["runs"], runs_in(last_month));
  EXPECT_TRUE(whole["exact"]) << whole["note"];
}

TEST_F(CoverageTest, StatisticsSayWhatTheirWindowCovers) {
  add_history(20);
  const json week = stats("wf1", "7d");
  EXPECT_EQ(week["coverage"]["complete"], true) << week["coverage"];
  EXPECT_TRUE(week["coverage"]["asOf"].is_string());
  const json month = stats("wf1", "30d");
  EXPECT_EQ(month["coverage"]["complete"], true) << "listed back from the week";
  // wf1's ten runs on days 20, 18, ..., 2 all fall within 30 days.
  EXPECT_EQ(month["runsKnown"], 10);
}

// A listing that runs out of time says what it did not reach.
class OutOfTimeCoverageTest : public CoverageTest {
 protected:
  // A zero hard limit leaves a listing no time, so what it did not reach must be reported as gaps.
  static ScanLimits no_time() {
    ScanLimits limits;
    limits.hard_limit = std::chrono::milliseconds(0);
    return limits;
  }
  OutOfTimeCoverageTest() : CoverageTest(no_time()) {}
};

TEST_F(OutOfTimeCoverageTest, WhatAListingCouldNotReachInTimeIsAGap) {
  add_history(100);
  report(this_month);
  const std::string month = month_before(this_month, 2);
  const json summary = report(month);
  EXPECT_FALSE(summary["exact"]);
  EXPECT_EQ(summary["coverage"]["complete"], false);
  // Two gaps, matching the note's two workflows, the first starting at the month's start.
  ASSERT_EQ(summary["coverage"]["gaps"].size(), 2u) << summary["coverage"];
  EXPECT_EQ(summary["coverage"]["gaps"][0]["from"], format_iso8601_ms(month_start(month)));
  EXPECT_NE(summary["note"].get<std::string>().find("Runs of 2 workflows between"),
            std::string::npos)
      << summary["note"];
}

// n8n refusing to send pages with data over a size (its 413), or sending them
// past the size the service reads of a reply.
class BigExecutionsTest : public CoverageTest, public ::testing::WithParamInterface<int> {};

TEST_P(BigExecutionsTest, PagesTooLargeAreAskedForSmallerAndOneTooBigAloneIsSaid) {
  // Seven wf1 runs, id 1 nine hours ago up to id 7 three hours ago. Data pages of more than two
  // runs, and any data holding run 3, are refused, so six are scanned and run 3 stays unread.
  for (int64_t id = 1; id <= 7; ++id) {
    n8n.put(test::summarizer_run(id, "wf1", now - (10 - id) * kHour, "gpt-4o", 100, 10));
  }
  n8n.refuse_large_data(2, {3}, GetParam());
  const json first = stats("wf1", "7d");
  EXPECT_EQ(first["runsScanned"], 6) << first.dump();
  EXPECT_EQ(first["coverage"]["unreadRuns"], 1);

  n8n.clear_requests();
  const json again = stats("wf1", "7d");
  EXPECT_EQ(count_containing(n8n.requests(), "includeData=true"), 0)
      << "the one too big is not asked for again";
  EXPECT_EQ(again["runsScanned"], 6);

  // Listing without data still counts all seven runs, while tokens cover only the six read: 6 ×
  // 110 = 660; the note must not ask to generate again.
  const json summary = post("/api/reports/generate", {{"rangeDays", 7}})["summary"];
  EXPECT_EQ(summary["totals"]["runs"], 7);
  EXPECT_EQ(summary["totals"]["tokens"]["total"], 6 * 110);
  EXPECT_FALSE(summary["exact"]);
  EXPECT_EQ(summary["coverage"]["unreadRuns"], 1);
  const std::string note = summary["note"];
  EXPECT_NE(note.find("too large for n8n to send (3)"), std::string::npos) << note;
  EXPECT_EQ(note.find("Generate again"), std::string::npos) << note;
}

// 413 is a refusal status; kOversizeReply is a 200 whose body exceeds what the service reads of a
// reply.
INSTANTIATE_TEST_SUITE_P(Refusals, BigExecutionsTest,
                         ::testing::Values(413, test::ExecutionsN8n::kOversizeReply));

// A proxy answering 503 for pages with data while n8n restarts: nothing is
// taken for too large; the scan is said to have failed and is done again.
TEST_F(CoverageTest, APageN8nFailedToSendIsReadInTheNextRound) {
  for (int64_t id = 1; id <= 7; ++id) {
    n8n.put(test::summarizer_run(id, "wf1", now - (10 - id) * kHour, "gpt-4o", 100, 10));
  }
  // With a limit of zero every page with data gets a 503, and only one data request may follow: a
  // 503 is not taken as a reason to split the page.
  n8n.refuse_large_data(0, {}, 503);
  const json failed = post("/api/reports/generate", {{"rangeDays", 7}})["summary"];
  EXPECT_FALSE(failed["exact"]);
  const std::string note = failed["note"];
  EXPECT_NE(note.find("1 workflows could not be scanned (n8n failed)"), std::string::npos) << note;
  EXPECT_EQ(note.find("too large"), std::string::npos) << note;
  EXPECT_EQ(count_containing(n8n.requests(), "includeData=true"), 1) << "no smaller pages";

  // SIZE_MAX lifts the limit, so the next report reads all seven runs: 7 × 110 = 770 tokens.
  n8n.refuse_large_data(SIZE_MAX, {}, 503);
  const json again = post("/api/reports/generate", {{"rangeDays", 7}})["summary"];
  EXPECT_EQ(again["note"].get<std::string>().find("could not be scanned"), std::string::npos)
      << again["note"];
  EXPECT_EQ(again["totals"]["tokens"]["total"], 7 * 110);
  EXPECT_EQ(again["coverage"]["unreadRuns"], 0);
}

TEST_F(CoverageTest, ATagWrittenAfterTheRunFinishedIsReadOnce) {
  auto run = test::summarizer_run(1, "wf1", now - 60 * 1000, "gpt-4o", 100, 10);
  n8n.put(run);
  stats("wf1", "7d");
  // The same run is put again with a customer tag, as if written after it finished; the second
  // statistics visit must pick it up.
  run["customData"] = {{"customer", "acme"}};
  n8n.put(run);
  stats("wf1", "7d");
  const std::string range = "&from=" + format_iso8601_ms(now - kDay).substr(0, 10) +
                            "&to=" + format_iso8601_ms(now + kDay).substr(0, 10) + "&tz=UTC";
  const json reply = get("/api/usage/custom-data?key=customer" + range);
  ASSERT_EQ(reply["values"].size(), 1u) << reply.dump();
  EXPECT_EQ(reply["values"][0]["value"], "acme");
  EXPECT_EQ(reply["values"][0]["tokens"]["total"], 110);

  n8n.clear_requests();
  stats("wf1", "7d");
  // After the tag was read, a third visit must not fetch execution 1 by id again.
  EXPECT_EQ(count_containing(n8n.requests(), "/executions/1"), 0) << "read again once only";
}

// Custom data on a service that reads a page of two runs per workflow a visit.
class UnreadCustomDataTest : public CoverageTest {
 protected:
  // Zero budget and one data request of two runs per visit, so each custom-data call reads at most
  // two more runs.
  static ScanLimits one_page() {
    ScanLimits limits;
    limits.budget = std::chrono::milliseconds(0);
    limits.data_page = 2;
    limits.data_requests = 1;
    return limits;
  }
  UnreadCustomDataTest() : CoverageTest(one_page()) {}
};

TEST_F(UnreadCustomDataTest, RunsNotReadYetAreARowOfTheirOwnUntilTheyAre) {
  for (int64_t id = 1; id <= 5; ++id) {
    auto run = test::summarizer_run(id, "wf1", now - (10 - id) * kHour, "gpt-4o", 100, 10);
    run["customData"] = {{"customer", id % 2 ? "acme" : "beta"}};
    n8n.put(run);
  }
  const std::string range = "&from=" + format_iso8601_ms(now - 2 * kDay).substr(0, 10) +
                            "&to=" + format_iso8601_ms(now + kDay).substr(0, 10) + "&tz=UTC";
  const json first = get("/api/usage/custom-data?key=customer" + range);
  EXPECT_EQ(first["coverage"]["complete"], false) << "no statistics visit first, nothing empty";
  int64_t runs = 0;
  for (const auto& row : first["values"]) runs += row["runs"].get<int64_t>();
  EXPECT_EQ(runs, 5) << first.dump();
  ASSERT_FALSE(first["values"].empty());
  EXPECT_EQ(first["values"].back()["value"], "(unread)");
  // Two of five runs read on the first call leaves three in the "(unread)" row.
  EXPECT_EQ(first["values"].back()["runs"], 3);
  EXPECT_EQ(first["coverage"]["unreadRuns"], 3);

  get("/api/usage/custom-data?key=customer" + range);
  // The call above reads two more and this one the last, so all five are read: acme with odd ids
  // 1, 3, 5 and beta with the rest.
  const json done = get("/api/usage/custom-data?key=customer" + range);
  EXPECT_EQ(done["coverage"]["complete"], true) << done.dump();
  ASSERT_EQ(done["values"].size(), 2u);
  EXPECT_EQ(done["values"][0]["value"], "acme");
  EXPECT_EQ(done["values"][0]["runs"], 3);
}

}  // namespace
}  // namespace tw
