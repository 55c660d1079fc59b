// The report endpoints against an n8n stand-in: generation scans the ledger
// first, the list and single reports, the year replacing its hand-made months,
// the scan budget running out, e-mail without a send method, and bad requests.

#include <gtest/gtest.h>

#include "ledger_fake_n8n.h"
#include "support/backend_fixture.h"

namespace tw {
namespace {

using nlohmann::json;

// Milliseconds in an hour: 3,600,000.
constexpr int64_t kHour = 3600 * 1000;

// Runs a backend against a test n8n that has two workflows and lets each test add runs relative to
// a single clock reading.
class ReportRoutesTest : public ::testing::Test {
 protected:
  // Report limits are passed to the backend; ReportOutOfTimeTest passes a zero time budget.
  explicit ReportRoutesTest(ReportLimits limits = {})
      : backend("", BackendServer::kDefaultMaxBody, {}, limits) {
    n8n.add_workflow("wf1", "Ticket Summarizer", true);
    // The inactive second workflow is still counted, which is why the out-of-time note says "2 of
    // 2 workflows".
    n8n.add_workflow("wf2", "Idle", false);
  }

  // Checks the status a test expects, then parses the body; a missing response returns null json
  // after a failed expectation.
  json post(const std::string& path, const json& body, int expected_status = 200) {
    auto c = backend.client();
    auto res = c.Post(path.c_str(), test::n8n_headers(n8n.url(), test::FakeN8n::kKey), body.dump(),
                      "application/json");
    EXPECT_TRUE(res);
    if (!res) return json();
    EXPECT_EQ(res->status, expected_status) << path << " " << body.dump() << ": " << res->body;
    // A body that is not JSON makes json::parse throw, which fails the test.
    return json::parse(res->body);
  }

  json get(const std::string& path, int expected_status = 200) {
    auto res = backend.client().Get(path.c_str());
    EXPECT_TRUE(res);
    if (!res) return json();
    EXPECT_EQ(res->status, expected_status) << path << ": " << res->body;
    return json::parse(res->body);
  }

  void add_run(int64_t id, int64_t hours_ago, int prompt, int completion) {
    // Each run goes to wf1 on gpt-4o, placed hours_ago before the fixture's clock.
    n8n.put(test::summarizer_run(id, "wf1", now - hours_ago * kHour, "gpt-4o", prompt, completion));
  }

  test::ExecutionsN8n n8n;
  test::BackendFixture backend;
  // Read once, so the times of the runs and the expectations about them share one instant.
  int64_t now = now_epoch_ms();
};

TEST_F(ReportRoutesTest, GenerateScansTheLedgerFirstAndStoresTheReport) {
  add_run(1, 2, 1000000, 100000);
  add_run(2, 30, 200000, 0);
  // The runs at 2 and 30 hours are inside the 7 days: 2 runs and 1,000,000 + 100,000 + 200,000 =
  // 1,300,000 tokens.
  add_run(3, 24 * 9, 5, 5);  // before the 7 days
  const json record = post("/api/reports/generate", {{"rangeDays", 7}});
  EXPECT_EQ(record["source"], "manual");
  EXPECT_EQ(record["instance"], n8n.url());
  const json& summary = record["summary"];
  EXPECT_EQ(summary["periodType"], "rolling");
  EXPECT_EQ(summary["label"].get<std::string>().rfind("7d-", 0), 0u) << summary["label"];
  EXPECT_EQ(summary["totals"]["runs"], 2);
  EXPECT_EQ(summary["totals"]["tokens"]["total"], 1300000);
  // At the default gpt-4o prices of 2.5 in and 10 out per million tokens: 1.2M × 2.5 = 3.0 plus
  // 0.1M × 10 = 1.0, giving 4.0.
  EXPECT_DOUBLE_EQ(summary["totals"]["costEst"].get<double>(), 4.0);
  // Only wf1 has runs, so the idle workflow is not listed.
  ASSERT_EQ(summary["workflows"].size(), 1u);
  EXPECT_EQ(summary["workflows"][0]["name"], "Ticket Summarizer");
  EXPECT_EQ(summary["byModel"][0]["model"], "gpt-4o");

  const json list = get("/api/reports");
  ASSERT_EQ(list.size(), 1u);
  // A list entry is a compact view of the record: identity, period, totals, instance and price
  // fingerprint, with no workflow or model tables.
  EXPECT_EQ(list[0], json({{"id", record["id"]},
                           {"label", summary["label"]},
                           {"periodType", "rolling"},
                           {"source", "manual"},
                           {"savedAt", record["savedAt"]},
                           {"rangeStart", summary["rangeStart"]},
                           {"totals", summary["totals"]},
                           {"instance", n8n.url()},
                           {"priceFingerprint", summary["priceFingerprint"]},
                           {"pricesDiffer", false}}));
  // A fetch by id returns the full record unchanged; an unknown numeric id and a non-numeric one
  // both give 404.
  EXPECT_EQ(get("/api/reports/" + record["id"].get<std::string>()), record);
  get("/api/reports/999", 404);
  get("/api/reports/nonsense", 404);
}

TEST_F(ReportRoutesTest, TheNoteIsInTheLanguageOfThePageThatAsked) {
  // A model with no price gives the note a line about unpriced tokens.
  n8n.put(test::summarizer_run(1, "wf1", now - 2 * kHour, "mystery-model", 300, 0));
  auto headers = test::n8n_headers(n8n.url(), test::FakeN8n::kKey);
  // The zh-CN header makes the note, and noteLanguage, zh.
  headers.emplace("Accept-Language", "zh-CN,zh;q=0.9");
  auto res = backend.client().Post("/api/reports/generate", headers, R"({"rangeDays": 7})",
                                   "application/json");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  const json chinese = json::parse(res->body)["summary"];
  EXPECT_EQ(chinese["noteLanguage"], "zh");
  EXPECT_NE(chinese["note"].get<std::string>().find(
                "300 个 Token 属于没有价格的模型（mystery-model）：计入用量，不计入费用。"),
            std::string::npos)
      << chinese["note"];

  // Without the header the note is in English.
  const json english = post("/api/reports/generate", {{"rangeDays", 7}})["summary"];
  EXPECT_EQ(english["noteLanguage"], "en");
  EXPECT_NE(english["note"].get<std::string>().find(
                "300 tokens of models without a price (mystery-model) are counted"),
            std::string::npos)
      << english["note"];
  const json stored = get("/api/reports");
  // The list is newest first, so stored[1] is the earlier, Chinese report.
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(get("/api/reports/" + stored[1]["id"].get<std::string>())["summary"]["note"],
            chinese["note"])
      << "a stored report keeps the note it was generated with";
}

TEST_F(ReportRoutesTest, GenerateYearReplacesItsHandMadeMonthsInsteadOfPilingUp) {
  // A run at the fixture's own time lies in the current month.
  add_run(1, 0, 100, 10);
  // The first seven characters of the UTC ISO time are "YYYY-MM".
  const std::string this_month = format_iso8601_ms(now).substr(0, 7);
  const int year = std::stoi(this_month.substr(0, 4));
  // A hand-made month report that the year run must replace.
  const json single = post("/api/reports/generate", {{"month", this_month}});
  EXPECT_EQ(single["summary"]["label"], this_month);

  const json first = post("/api/reports/generate-year", {{"year", year}});
  const size_t months = std::stoul(this_month.substr(5, 2));
  // One report per month begun so far: five in May, for example.
  ASSERT_EQ(first.size(), months);
  EXPECT_EQ(first[0]["summary"]["label"], std::to_string(year) + "-01");
  // The only run lands in the last, current month.
  EXPECT_EQ(first.back()["summary"]["totals"]["runs"], 1);
  const json second = post("/api/reports/generate-year", {{"year", year}});
  ASSERT_EQ(second.size(), months);

  const json list = get("/api/reports");
  // Only the second year's months are left; the single month and the first year's months were
  // replaced.
  EXPECT_EQ(list.size(), months) << "the single month and the first year were replaced";
  for (const auto& entry : list) EXPECT_EQ(entry["periodType"], "monthly");
  // The replaced single report is gone as well, as the 404 after this shows.
  EXPECT_EQ(list[0]["id"], second.back()["id"]) << "newest first";
  get("/api/reports/" + single["id"].get<std::string>(), 404);
}

TEST_F(ReportRoutesTest, ReportsOfOneLabelPricedByAnotherTableSaySo) {
  add_run(1, 2, 1000000, 0);
  // The month of the run itself, two hours back, which may be the previous month just after a
  // month begins.
  const json month = {{"month", format_iso8601_ms(now - 2 * kHour).substr(0, 7)}};
  const json first = post("/api/reports/generate", month);
  const json second = post("/api/reports/generate", month);
  // Two reports priced with the same table differ from nothing.
  EXPECT_EQ(second["pricesDifferFrom"], json::array()) << "the same prices";
  // New prices change gpt-4o from 2.5 to 5 per million input tokens.
  auto res = backend.client().Put("/api/pricing",
                                  R"({"exact": {"gpt-4o": {"in": 5, "out": 10}}, "rules": []})",
                                  "application/json");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  const json third = post("/api/reports/generate", month);
  EXPECT_NE(third["summary"]["priceFingerprint"], first["summary"]["priceFingerprint"]);
  // The third report names both earlier reports with its label, because they were priced by
  // another table.
  EXPECT_EQ(third["pricesDifferFrom"], json({first["id"], second["id"]}));
  EXPECT_EQ(third["summary"]["prices"][0]["in"], 5.0);

  // After the price change every entry carries the pricesDiffer flag.
  for (const auto& entry : get("/api/reports")) EXPECT_TRUE(entry["pricesDiffer"]) << entry;
  const json stored = get("/api/reports/" + first["id"].get<std::string>());
  // The first report now points at the third, but its summary and its old price of 2.5 are kept as
  // they were.
  EXPECT_EQ(stored["pricesDifferFrom"], json::array({third["id"]}));
  EXPECT_EQ(stored["summary"], first["summary"]) << "a stored report stays as generated";
  EXPECT_EQ(stored["summary"]["prices"][0]["in"], 2.5);
}

TEST_F(ReportRoutesTest, GroupByAddsTheValuesOfAKeyAndLeavesTheRestAsItWas) {
  auto tagged = test::summarizer_run(1, "wf1", now - 2 * kHour, "gpt-4o", 1000000, 0);
  // One run is tagged customer acme; the run added next has no tag.
  tagged["customData"] = {{"customer", "acme"}};
  n8n.put(tagged);
  add_run(2, 3, 200000, 0);
  json plain = post("/api/reports/generate", {{"rangeDays", 7}})["summary"];
  const json grouped =
      post("/api/reports/generate", {{"rangeDays", 7}, {"groupBy", "customer"}})["summary"];
  EXPECT_FALSE(plain.contains("byCustomData"));
  json without_section = grouped;
  // Apart from the extra section and the range, which moves with a rolling period, both summaries
  // must match.
  for (const char* field : {"byCustomData", "rangeStart", "rangeEnd"}) {
    without_section.erase(field);
    plain.erase(field);  // a rolling period ends at the time it was made
  }
  // Each report rests on its own listing.
  without_section["coverage"].erase("asOf");
  plain["coverage"].erase("asOf");
  EXPECT_EQ(without_section, plain);
  const json& section = grouped["byCustomData"];
  EXPECT_EQ(section["key"], "customer");
  ASSERT_EQ(section["values"].size(), 2u);
  EXPECT_EQ(section["values"][0]["value"], "acme");
  // 1,000,000 input tokens × 2.5 per million gives 2.5 for acme.
  EXPECT_DOUBLE_EQ(section["values"][0]["costEst"].get<double>(), 2.5);
  // Runs without the key are gathered under "(untagged)".
  EXPECT_EQ(section["values"][1]["value"], "(untagged)");
  EXPECT_EQ(section["values"][1]["tokens"]["total"], 200000);
}

TEST_F(ReportRoutesTest, ARollingSpanCountsItsFirstMinutesInEverySection) {
  // Just inside the 7 days, and a quarter hour before them.
  auto edge =
      test::summarizer_run(1, "wf1", now - 7 * 24 * kHour + 2 * 60 * 1000, "gpt-4o", 700, 0);
  edge["customData"] = {{"customer", "acme"}};
  n8n.put(edge);
  n8n.put(test::summarizer_run(2, "wf1", now - 7 * 24 * kHour - 16 * 60 * 1000, "gpt-4o", 5, 0));
  const json summary =
      post("/api/reports/generate", {{"rangeDays", 7}, {"groupBy", "customer"}})["summary"];
  // Only the edge run counts, both in the totals and in the acme section.
  EXPECT_EQ(summary["totals"]["runs"], 1);
  EXPECT_EQ(summary["totals"]["tokens"]["total"], 700);
  ASSERT_EQ(summary["byCustomData"]["values"].size(), 1u);
  EXPECT_EQ(summary["byCustomData"]["values"][0]["value"], "acme");
  EXPECT_EQ(summary["byCustomData"]["values"][0]["tokens"]["total"], 700);
}

TEST_F(ReportRoutesTest, EmailNeedsAReportARecipientAndASendMethod) {
  // An unknown report gives 404 before recipient or mail setup is looked at.
  post("/api/reports/1/email", {{"recipient", "a@b.test"}}, 404);
  const json record = post("/api/reports/generate", {{"rangeDays", 7}});
  const std::string path = "/api/reports/" + record["id"].get<std::string>() + "/email";
  // No report settings are stored in this fixture, so an empty body has no recipient.
  EXPECT_EQ(post(path, json::object(), 400)["error"], "no_recipient");
  EXPECT_EQ(post(path, {{"recipient", "not an address"}}, 400)["error"], "bad_request");
  // A valid recipient still fails with mail_not_configured while no send method is set up.
  const json reply = post(path, {{"recipient", "a@b.test"}}, 400);
  EXPECT_EQ(reply["error"], "mail_not_configured");
  EXPECT_NE(reply["message"].get<std::string>().find("not set up"), std::string::npos);
}

TEST_F(ReportRoutesTest, TheExcelWorkbookIsOfferedAsAFile) {
  // An unknown id gives a 404 with the not_found error in JSON.
  EXPECT_EQ(get("/api/reports/nope/xlsx", 404)["error"], "not_found");
  const json record = post("/api/reports/generate", {{"month", "2026-01"}});
  auto res = backend.client().Get("/api/reports/" + record["id"].get<std::string>() + "/xlsx",
                                  {{"Accept-Language", "en"}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  // The workbook is served with the xlsx content type, as an attachment named
  // billing-<label>.xlsx, and is a zip starting "PK".
  EXPECT_EQ(res->get_header_value("Content-Type"),
            "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
  EXPECT_EQ(res->get_header_value("Content-Disposition"),
            "attachment; filename=\"billing-2026-01.xlsx\"");
  EXPECT_EQ(res->body.substr(0, 2), "PK");
}

TEST_F(ReportRoutesTest, BadRequestsAreRefusedBeforeAnyScan) {
  // Cases: no range, a day count not offered, numbers sent as strings, month 13, a future month or
  // year, an unknown or non-string zone, and a groupBy that is not a string, is empty or is 51
  // characters long.
  const std::vector<std::pair<std::string, json>> cases = {
      {"/api/reports/generate", json::object()},
      {"/api/reports/generate", {{"rangeDays", 5}}},
      {"/api/reports/generate", {{"rangeDays", "7"}}},
      {"/api/reports/generate", {{"month", "2026-13"}}},
      {"/api/reports/generate", {{"month", "2999-01"}}},
      {"/api/reports/generate", {{"month", "2026-01"}, {"tz", "Mars/Olympus"}}},
      {"/api/reports/generate", {{"month", "2026-01"}, {"tz", 5}}},
      {"/api/reports/generate-year", {{"year", "2026"}}},
      {"/api/reports/generate-year", {{"year", 2999}}},
      {"/api/reports/generate", {{"rangeDays", 7}, {"groupBy", 5}}},
      {"/api/reports/generate", {{"rangeDays", 7}, {"groupBy", ""}}},
      {"/api/reports/generate", {{"rangeDays", 7}, {"groupBy", std::string(51, 'k')}}},
  };
  for (const auto& [path, body] : cases) {
    EXPECT_EQ(post(path, body, 400)["error"], "bad_request") << body.dump();
  }
  // n8n got no request, so each check happens before any scan, and nothing was stored.
  EXPECT_TRUE(n8n.requests().empty());
  EXPECT_EQ(get("/api/reports"), json::array());
}

class ReportOutOfTimeTest : public ReportRoutesTest {
 protected:
  // A zero time budget leaves no time to scan any workflow.
  ReportOutOfTimeTest() : ReportRoutesTest(ReportLimits{std::chrono::milliseconds(0)}) {}
};

TEST_F(ReportOutOfTimeTest, ReportStillFreezesAndSaysWhatWasNotScanned) {
  add_run(1, 2, 100, 10);
  // The run exists, yet none is counted: the report is marked not exact, and the note names both
  // workflows as not scanned.
  const json summary = post("/api/reports/generate", {{"rangeDays", 30}})["summary"];
  EXPECT_EQ(summary["exact"], false);
  EXPECT_EQ(summary["totals"]["runs"], 0);
  EXPECT_NE(summary["note"].get<std::string>().find(
                "2 of 2 workflows were not brought up to date in time"),
            std::string::npos)
      << summary["note"];
}

}  // namespace
}  // namespace tw
