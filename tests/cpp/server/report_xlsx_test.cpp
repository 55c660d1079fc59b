// The .xlsx export of the shared fixture report, opened as the zip it is.

#include "server/reports/report_xlsx.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>

#include "support/test_paths.h"

namespace tw {
namespace {

using Json = nlohmann::ordered_json;

// Reads an in-memory zip with libarchive into a map from each entry's path to its full contents.
// If the bytes do not open as a zip, the test is marked failed and an empty map comes back, so
// later lookups see empty strings.
std::map<std::string, std::string> zip_entries(const std::string& bytes) {
  std::unique_ptr<archive, decltype(&archive_read_free)> zip(archive_read_new(), archive_read_free);
  archive_read_support_format_zip(zip.get());
  std::map<std::string, std::string> entries;
  if (archive_read_open_memory(zip.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
    ADD_FAILURE() << "not a zip: " << archive_error_string(zip.get());
    return entries;
  }
  archive_entry* entry;
  // The loop ends at the first header that is not ARCHIVE_OK, whether that is the end of the
  // archive or an error. Each entry is read in 8 KiB pieces until archive_read_data returns zero
  // or less.
  while (archive_read_next_header(zip.get(), &entry) == ARCHIVE_OK) {
    // operator[] creates the entry and hands back a reference, so data is appended straight into
    // the map. A repeated path appends to the same string.
    std::string& text = entries[archive_entry_pathname(entry)];
    char buffer[8192];
    for (la_ssize_t n; (n = archive_read_data(zip.get(), buffer, sizeof buffer)) > 0;) {
      text.append(buffer, static_cast<size_t>(n));
    }
  }
  return entries;
}

// Json::parse throws if the fixture file is missing or malformed, which fails the test.
Json fixture_record() {
  std::ifstream in(tw::test::source_tree() / "tests/shared/report_exports/record.json");
  return Json::parse(in);
}

bool has(const std::string& text, const std::string& pattern) {
  return std::regex_search(text, std::regex(pattern));
}

TEST(ReportXlsx, OneSheetPerSectionWithNumbersAsNumbersAndTheCaveats) {
  auto entries = zip_entries(report_xlsx(fixture_record(), "en"));
  const std::string& book = entries["xl/workbook.xml"];
  // The last name is written with its angle brackets escaped, so it is searched for in that form.
  for (const char* sheet : {"Summary", "Workflows", "Models", "By customer &lt;id&gt;"}) {
    EXPECT_NE(book.find(std::string("name=\"") + sheet + "\""), std::string::npos) << sheet;
  }
  const std::string& summary = entries["xl/worksheets/sheet1.xml"];
  // Runs, cost, exact, unread runs and unpriced tokens as typed cells, not text.
  EXPECT_TRUE(has(summary, R"(<c r="B6" s="\d+"><v>1342</v></c>)")) << summary;
  // The cost must be a numeric cell of 42.3, with any further digits allowed after it.
  EXPECT_TRUE(has(summary, R"(<c r="B9" s="\d+"><v>42\.3[0-9]*</v></c>)")) << summary;
  // t="b" with value 0 is a boolean false cell, not the text "false".
  EXPECT_TRUE(has(summary, R"(<c r="B10" t="b"><v>0</v></c>)")) << summary;
  EXPECT_TRUE(has(summary, R"(<c r="B11" s="\d+"><v>12</v></c>)")) << summary;
  EXPECT_TRUE(has(summary, R"(<c r="B12" s="\d+"><v>1200</v></c>)")) << summary;
  const std::string& texts = entries["xl/sharedStrings.xml"];
  for (const char* text : {"Monthly report 2025-03", "Unread runs", "3f2a9c1e",
                           "1200 tokens of models without a price", "客服机器人"}) {
    EXPECT_NE(texts.find(text), std::string::npos) << text;
  }
  // The style table must hold a dollar format with two fixed decimals and up to four optional
  // ones. Its quotes are escaped as &quot; inside the attribute.
  EXPECT_NE(entries["xl/styles.xml"].find(R"(formatCode="&quot;$&quot;#,##0.00####")"),
            std::string::npos);
  // An unpriced workflow's cost is left empty, not 0: row 5 has no F cell.
  const std::string& workflows = entries["xl/worksheets/sheet2.xml"];
  // 30 may be written as an integer or with a decimal part.
  EXPECT_TRUE(has(workflows, R"(<c r="F2" s="\d+"><v>30(\.0[0-9]*)?</v></c>)")) << workflows;
  EXPECT_FALSE(has(workflows, R"(<c r="F5")")) << workflows;
}

TEST(ReportXlsx, FormulaTextIsShownNotRunAndOddKeysStillNameASheet) {
  Json record = fixture_record();
  record["summary"]["workflows"][0]["name"] = "=HYPERLINK(\"http://evil.invalid\",\"open\")";
  // The key mixes characters that sheet names may not hold with 40 x's, so the sheet name runs too
  // long.
  record["summary"]["byCustomData"]["key"] = "a/b:c*d?[e]" + std::string(40, 'x');
  auto entries = zip_entries(report_xlsx(record, "zh"));
  // The leading = is kept as a shared string with an apostrophe in front of it, and sheet2 holds
  // no <f> formula element.
  EXPECT_NE(entries["xl/sharedStrings.xml"].find("'=HYPERLINK"), std::string::npos);
  EXPECT_EQ(entries["xl/worksheets/sheet2.xml"].find("<f>"), std::string::npos);
  // Each of / : * ? [ ] becomes an underscore. "By " plus "a_b_c_d__e_" is 14 characters, and 17
  // x's bring it to 31, where the name is cut.
  EXPECT_NE(entries["xl/workbook.xml"].find(R"(name="By a_b_c_d__e_xxxxxxxxxxxxxxxxx")"),
            std::string::npos)
      << entries["xl/workbook.xml"];
  // A report without figures still makes a workbook: the summary sheet and empty tables.
  entries = zip_entries(report_xlsx(Json{{"id", "r"}, {"summary", {{"label", "7d"}}}}, "en"));
  EXPECT_NE(entries["xl/workbook.xml"].find("name=\"Models\""), std::string::npos);
  // The Models sheet is still named, but no fourth worksheet is written; in the fixture run that
  // fourth sheet holds the custom-data table.
  EXPECT_EQ(entries.count("xl/worksheets/sheet4.xml"), 0u);
}

}  // namespace
}  // namespace tw
