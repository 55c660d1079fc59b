// The report mail: a bill in the page's language with the period in the
// schedule's time zone, the totals, the costliest workflows and models, what the
// figures leave out, and the page's exports attached.

#include "server/reports/report_mail.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "server/reports/report_export.h"
#include "server/reports/report_xlsx.h"
#include "support/test_paths.h"

namespace tw {
namespace {

using Json = nlohmann::ordered_json;

// Both the export tests and these mail tests use the same shared record, so the attachments can be
// compared with report_csv and report_xls output for it.
Json fixture_record() {
  std::ifstream in(tw::test::source_tree() / "tests/shared/report_exports/record.json");
  return Json::parse(in);
}

// Sets the language, a fixed recipient and the zone; the other ReportMailOptions fields keep their
// defaults.
ReportMailOptions options(const std::string& language, const std::string& time_zone) {
  ReportMailOptions o;
  o.language = language;
  o.to = "ana@example.org";
  o.time_zone = time_zone;
  return o;
}

TEST(ReportMail, ReadsLikeABillInEachLanguage) {
  const Json record = fixture_record();
  // Shares of the cost are rounded: 30.00 of 42.30 is 70.9%, shown as 71%, and 12.30 is 29%; a
  // cost under a cent shows as "< $0.01" with "<1%"; an unpriced workflow shows no price; large
  // counts keep every digit, with separators.
  const MailMessage zh = report_mail(record, options("zh", "Asia/Singapore"));
  EXPECT_EQ(zh.subject, "[Tokenwarden] 2025年3月月报：$42.30（估算）");
  // At UTC+8 both bounds fall at local midnight, so the period shows dates alone, ending on the
  // last whole day.
  EXPECT_EQ(zh.text,
            "Tokenwarden 账单 · 2025年3月月报\n\n"
            "账期：2025-03-01 – 2025-03-31（时区 Asia/Singapore）\n"
            "运行次数：1,342\n"
            "Token 用量：18,754,301（输入 15,000,000 · 输出 3,754,301）\n"
            "预计花费：$42.30\n\n"
            "花费最多的工作流\n"
            "1. Support \"triage\" <bot> & 'FAQ'：$30.00（71%） · 运行次数 900 · Token 12,000,000\n"
            "2. 客服机器人：$12.30（29%） · 运行次数 400 · Token 6,754,301\n"
            "3. Tiny, cheap：< $0.01（<1%） · 运行次数 40 · Token 25\n"
            "4. Local only：无价格 · 运行次数 2 · Token 1,200\n\n"
            "花费最多的模型\n"
            "1. gpt-4o（lmChatOpenAi）：$5.00（12%） · Token 12,000,000\n"
            "2. claude-3-5-haiku-<latest>（lmChatAnthropic）：< $0.01（<1%） · Token "
            "1,000,000,000,000,000,000,000\n"
            "3. my-local-model（lmChatOllama）：无价格 · Token 0\n\n"
            "关于这些数字\n"
            "- 所有费用都是按 Token 数和你的价格表算出的估算（美元），不是服务商的账单。\n"
            "- 数据最早只到 2025-03-02，更早的运行没有计入。\n"
            "- 2 次运行的 Token 数由 n8n 估算，服务商没有报告。\n"
            "- 1,200 个 Token 属于没有价格的模型：计入用量，不计入费用。\n"
            "- 详细说明（英文）：n8n estimated the token counts of 2 runs; the provider reported "
            "none. 1200 tokens of models without a price (my-local-model) are counted but left out "
            "of the costs.\n\n"
            "完整报告见附件：CSV、Excel（.xlsx）和旧版 Excel（.xls）。\n"
            "由 Tokenwarden 发送。\n");

  // Both Berlin times are the same 16:00 UTC instant: at UTC+1 before the late-March clock change,
  // 17:00, and at UTC+2 after it, 18:00.
  const MailMessage en = report_mail(record, options("en", "Europe/Berlin"));
  EXPECT_EQ(en.subject, "[Tokenwarden] Monthly report 2025-03: $42.30 (estimated)");
  // Only fragments are checked here, so the English wording can change around them.
  for (const char* line :
       {"Tokenwarden bill · Monthly report 2025-03\n\n",
        "Period: 2025-02-28 17:00 – 2025-03-31 18:00 (time zone Europe/Berlin)\n",
        "Tokens: 18,754,301 (input 15,000,000 · output 3,754,301)\n",
        "1. Support \"triage\" <bot> & 'FAQ': $30.00 (71%) · Runs 900 · Tokens 12,000,000\n",
        "4. Local only: no price · Runs 2 · Tokens 1,200\n",
        "- All costs are estimates from token counts and your price table, in US dollars; they "
        "are not your providers' invoices.\n- n8n estimated the token counts of 2 runs; the "
        "provider reported none. 1200 tokens",
        "The full report is attached as CSV, Excel (.xlsx) and older Excel (.xls).\n"}) {
    EXPECT_NE(en.text.find(line), std::string::npos) << line << "\nin:\n" << en.text;
  }
  EXPECT_EQ(en.text.find("only goes back"), std::string::npos) << "the note says it already";
}

// A note in the mail's own language is said once, as it is; one in the other
// language is quoted after the gaps said in the mail's words.
TEST(ReportMail, SaysTheGapsOnceWhateverLanguageTheNoteIsIn) {
  Json record = fixture_record();
  record["summary"]["note"] =
      "2 次运行的 Token 数由 n8n 估算，服务商没有报告。1200 个 Token "
      "属于没有价格的模型（my-local-model）：计入用量，不计入费用。";
  // The note is written in the language of the zh mail.
  record["summary"]["noteLanguage"] = "zh";
  const std::string zh = report_mail(record, options("zh", "Asia/Singapore")).text;
  // The note is said once, as written, right after the standard cost line, and the mail adds no
  // gap lines of its own.
  EXPECT_NE(zh.find("关于这些数字\n"
                    "- 所有费用都是按 Token 数和你的价格表算出的估算（美元），不是服务商的账单。\n"
                    "- 2 次运行的 Token 数由 n8n 估算，服务商没有报告。1200 个 Token "
                    "属于没有价格的模型（my-local-model）：计入用量，不计入费用。\n\n"),
            std::string::npos)
      << zh;
  // A note already in the mail's language is not quoted a second time.
  EXPECT_EQ(zh.find("详细说明"), std::string::npos) << zh;

  // The English mail says the gaps in its own words, writing 1,200 with a separator, then quotes
  // the zh note on a details line.
  const std::string en = report_mail(record, options("en", "Europe/Berlin")).text;
  for (const char* line :
       {"- n8n estimated the token counts of 2 runs; the provider reported none.\n",
        "- 1,200 tokens of models without a price are counted in usage but left out of the "
        "costs.\n",
        "- Details (in Chinese): 2 次运行的 Token 数由 n8n 估算"}) {
    EXPECT_NE(en.find(line), std::string::npos) << line << "\nin:\n" << en;
  }
}

TEST(ReportMail, EveryOutsideTextIsEscapedInTheHtml) {
  Json record = fixture_record();
  // The label, the note, and the workflow and model names from the fixture all come from outside
  // the mail code and must be escaped.
  record["summary"]["label"] = "7d<script>";
  record["summary"]["periodType"] = "weekly";
  record["summary"]["note"] = "a <b>note</b> & more";
  const MailMessage mail = report_mail(record, options("en", ""));
  // None of the raw markup may appear anywhere in the HTML.
  for (const char* raw : {"<script>", "<bot>", "<latest>", "<b>note"}) {
    EXPECT_EQ(mail.html.find(raw), std::string::npos) << raw;
  }
  // The characters <, >, &, " and ' become &lt;, &gt;, &amp;, &quot; and &#39;; the weekly period
  // type prefixes the label with "Weekly report".
  for (const char* escaped :
       {"Weekly report 7d&lt;script&gt;",
        "Support &quot;triage&quot; &lt;bot&gt; &amp; &#39;FAQ&#39;",
        "claude-3-5-haiku-&lt;latest&gt;", "a &lt;b&gt;note&lt;/b&gt; &amp; more"}) {
    EXPECT_NE(mail.html.find(escaped), std::string::npos) << escaped;
  }
}

TEST(ReportMail, AttachesThePagesExportsInTheMailsLanguage) {
  const Json record = fixture_record();
  // The CSV bytes do not depend on the language, but the xls bytes do, so both languages are
  // checked.
  for (const char* language : {"zh", "en"}) {
    const MailMessage mail = report_mail(record, options(language, ""));
    ASSERT_EQ(mail.attachments.size(), 3u);
    EXPECT_EQ(mail.attachments[0].filename, "billing-2025-03.csv");
    EXPECT_EQ(mail.attachments[0].content_type, "text/csv");
    EXPECT_EQ(mail.attachments[0].bytes, report_csv(record));
    EXPECT_EQ(mail.attachments[1].filename, "billing-2025-03.xls");
    EXPECT_EQ(mail.attachments[1].content_type, "application/vnd.ms-excel");
    EXPECT_EQ(mail.attachments[1].bytes, report_xls(record, language));
    EXPECT_EQ(mail.attachments[2].filename, "billing-2025-03.xlsx");
    EXPECT_EQ(mail.attachments[2].content_type, kXlsxContentType);
    // An xlsx file is a zip archive, and those start with "PK".
    EXPECT_EQ(mail.attachments[2].bytes.substr(0, 2), "PK") << "a zip archive";
    EXPECT_NE(mail.attachments[0].bytes.find("\n\"customer <id>\",\"runs\",\"failed_runs\""),
              std::string::npos)
        << "the per-customer table travels too";
    EXPECT_NE(mail.attachments[0].bytes.find("\n\"exact\",\"false\"\n\"unread_runs\",\"12\""),
              std::string::npos)
        << "and what the figures leave out";
  }
}

TEST(ReportMail, AnEmptyUnpricedPeriodSaysSo) {
  // Zero runs and tokens, a null costEst and empty lists make up a period with nothing to report.
  const Json record = {
      {"id", "r2"},
      {"summary",
       {{"label", "7d-2026-12-13"},
        {"periodType", "rolling"},
        {"rangeStart", "2026-12-06T14:30:00.000Z"},
        {"rangeEnd", "2026-12-13T14:30:00.000Z"},
        {"note", ""},
        {"totals", {{"runs", 0}, {"tokens", {{"total", 0}}}, {"costEst", nullptr}}},
        {"workflows", Json::array()},
        {"byModel", Json::array()}}}};
  // Not/AZone is not a known zone, and the period line shows the mail falling back to UTC.
  const MailMessage mail = report_mail(record, options("en", "Not/AZone"));
  // A null costEst makes the subject say the cost is unknown, and the rolling label reads as "Last
  // 7 days".
  EXPECT_EQ(mail.subject, "[Tokenwarden] Last 7 days: cost unknown");
  // Empty lists give a line saying there was no usage, and an empty note gives the line saying no
  // data was retained.
  for (const char* line :
       {"Period: 2026-12-06 14:30 – 2026-12-13 14:30 (time zone UTC)\n",
        "Estimated cost: unknown (the models used have no price)\n",
        "Top workflows\nNo usage in this period.\n", "- No retained data for this period.\n"}) {
    EXPECT_NE(mail.text.find(line), std::string::npos) << line << "\nin:\n" << mail.text;
  }
}

}  // namespace
}  // namespace tw
