// Stored billing reports, on each engine.

#include "server/reports/report_store.h"

#include <gtest/gtest.h>

#include "support/engine_database.h"

namespace tw {
namespace {

using Json = nlohmann::ordered_json;

// Runs every ReportStore test once per engine in test::kEngines, each test on its own
// EngineDatabase with a store over it. Reports go in with an instance, a source, a summary JSON
// and a save time in milliseconds. list() returns entries newest first, carrying the summary's
// shown fields plus id, source, instance and savedAt. get() returns the full record, including the
// summary as given. replace_months() writes new months for an instance without touching scheduled
// reports.
constexpr int64_t kSaved = 1'800'000'000'000;

// An empty fingerprint leaves priceFingerprint out of the summary entirely; the listing still
// shows the field, as an empty string.
Json summary(const std::string& label, const std::string& fingerprint, double cost) {
  Json out = {{"label", label},
              {"periodType", "monthly"},
              {"rangeStart", label + "-01"},
              {"totals", {{"costUsd", cost}, {"runs", 3}}}};
  if (!fingerprint.empty()) out["priceFingerprint"] = fingerprint;
  return out;
}

// db is declared before store so that it is built first; store is given the database that db
// wraps.
class ReportStoreTest : public ::testing::TestWithParam<test::Engine> {
 protected:
  test::EngineDatabase db{GetParam()};
  ReportStore store{*db};
};

// Reports are saved one millisecond apart, so "newest first" puts the scheduled one ahead of the
// first one added.
TEST_P(ReportStoreTest, ReportsAreListedNewestFirstWithTheirShownParts) {
  const Json first = store.add("http://a", kManualSource, summary("2026-10", "p1", 1.5), kSaved);
  store.add("http://a", kScheduledSource, summary("2026-11", "", 2), kSaved + 1);
  const Json list = store.list();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["label"], "2026-11");
  EXPECT_EQ(list[0]["source"], "scheduled");
  EXPECT_EQ(list[0]["priceFingerprint"], "");
  EXPECT_EQ(list[1]["id"], first["id"]);
  EXPECT_EQ(list[1]["rangeStart"], "2026-10-01");
  EXPECT_EQ(list[1]["totals"], Json({{"costUsd", 1.5}, {"runs", 3}}));
  EXPECT_EQ(list[1]["priceFingerprint"], "p1");
  EXPECT_EQ(list[1]["instance"], "http://a");
  // The listing renders the millisecond save time as an ISO 8601 UTC string with milliseconds.
  EXPECT_EQ(list[1]["savedAt"], "2027-01-15T08:00:00.000Z");

  const auto got = store.get(first["id"].get<std::string>());
  ASSERT_TRUE(got);
  EXPECT_EQ((*got)["summary"], summary("2026-10", "p1", 1.5));
  // Empty, non-numeric, partly numeric and unknown ids all give no record rather than an error.
  for (const char* id : {"", "x", "12x", "999999"}) EXPECT_FALSE(store.get(id)) << id;
}

// Only a and b share an instance, a label and a non-empty fingerprint that differs. The report
// without a fingerprint, and the one on another instance, take no part in the comparison.
TEST_P(ReportStoreTest, ReportsOfALabelPricedByAnotherTableAreNamed) {
  const Json a = store.add("http://a", kManualSource, summary("2026-10", "p1", 1), kSaved);
  const Json b = store.add("http://a", kManualSource, summary("2026-10", "p2", 2), kSaved + 1);
  store.add("http://a", kManualSource, summary("2026-10", "", 3), kSaved + 2);  // before prices
  store.add("http://b", kManualSource, summary("2026-10", "p3", 4), kSaved + 3);
  EXPECT_EQ(b["pricesDifferFrom"], Json::array({a["id"]}));
  EXPECT_EQ((*store.get(a["id"].get<std::string>()))["pricesDifferFrom"], Json::array({b["id"]}));

  for (const Json& entry : store.list()) {
    SCOPED_TRACE(entry.dump());
    const bool priced_apart = entry["id"] == a["id"] || entry["id"] == b["id"];
    EXPECT_EQ(entry["pricesDiffer"], priced_apart);
  }
}

// The same month is saved twice, once scheduled and once by hand, before it is made again together
// with a new month.
TEST_P(ReportStoreTest, AMonthMadeAgainReplacesOnlyTheHandMadeOne) {
  store.add("http://a", kScheduledSource, summary("2026-10", "", 1), kSaved);
  store.add("http://a", kManualSource, summary("2026-10", "", 2), kSaved);
  const auto records = store.replace_months(
      "http://a", {summary("2026-10", "", 5), summary("2026-11", "", 6)}, kSaved + 1);
  ASSERT_EQ(records.size(), 2u);
  const Json list = store.list();
  ASSERT_EQ(list.size(), 3u);
  std::vector<double> costs;
  for (const Json& entry : list) costs.push_back(entry["totals"]["costUsd"].get<double>());
  // The new months are newest (cost 6 and cost 5), and the scheduled month keeps its cost of 1.
  // The hand-made month with cost 2 is gone, which leaves three entries.
  EXPECT_EQ(costs, (std::vector<double>{6, 5, 1})) << "the scheduled one stays";
}

INSTANTIATE_TEST_SUITE_P(Engines, ReportStoreTest, test::kEngines, test::engine_name);

}  // namespace
}  // namespace tw
