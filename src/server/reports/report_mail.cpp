/*
 * Builds a report mail from a stored record. report_bill turns the record into formatted figures,
 * and that bill is rendered twice, as a plain-text body and as an HTML body with inline styles,
 * both worded from the ReportTexts of the chosen language. The subject uses the priced or unpriced
 * template, depending on whether the bill has a cost. The CSV, .xls and .xlsx exports are built
 * from the raw record rather than the bill, so they hold every workflow and model, and their names
 * come from report_file_name.
 */
#include "server/reports/report_mail.h"

#include <fmt/format.h>

#include "common/html_escape.h"
#include "server/reports/report_bill.h"
#include "server/reports/report_export.h"
#include "server/reports/report_xlsx.h"

namespace tw {
namespace {

// Figures a line of the plain body carries after its name.
std::string line_details(const BillLine& line, const ReportTexts& t) {
  // An unpriced line shows the no-price text in place of its cost; the share goes in an aside only
  // when known, and the runs only for workflow lines, whose runs field is the one that is filled.
  std::string out = t.label_end + (line.priced ? line.cost : std::string(t.no_price));
  if (!line.share.empty()) out += t.aside_open + line.share + t.aside_close;
  if (!line.runs.empty()) out += std::string(" · ") + t.runs_column + " " + line.runs;
  return out + " · " + t.tokens_column + " " + line.tokens;
}

std::string text_list(const char* heading, const std::vector<BillLine>& lines,
                      const ReportTexts& t) {
  std::string out = std::string(heading) + "\n";
  // An empty list still prints its heading, followed by the nothing-used text, so the body keeps
  // the same sections.
  if (lines.empty()) return out + t.nothing_used + "\n";
  for (size_t i = 0; i < lines.size(); ++i) {
    const BillLine& line = lines[i];
    // Lines are numbered from 1 in bill order; a model's provider follows its name as an aside.
    out += std::to_string(i + 1) + ". " + line.name;
    if (!line.provider.empty()) out += t.aside_open + line.provider + t.aside_close;
    out += line_details(line, t) + "\n";
  }
  return out;
}

std::string text_body(const ReportBill& bill, const ReportTexts& t) {
  const auto field = [&t](const char* name, const std::string& value) {
    return std::string(name) + t.label_end + value + "\n";
  };
  // The heading is a runtime format string with a {title} placeholder filled from the bill.
  std::string out = fmt::format(fmt::runtime(t.heading), fmt::arg("title", bill.title)) + "\n\n";
  // Headline fields come first in a fixed order: period, runs, tokens and cost, each as name,
  // label_end and value, then a blank line.
  out += field(t.period, bill.period) + field(t.runs, bill.runs) + field(t.tokens, bill.tokens) +
         field(t.cost, bill.cost) + "\n";
  out += text_list(t.top_workflows, bill.workflows, t) + "\n";
  out += text_list(t.top_models, bill.models, t) + "\n";
  out += std::string(t.about) + "\n";
  // Each note of the bill becomes one dash-prefixed line under the about heading.
  for (const auto& note : bill.notes) out += "- " + note + "\n";
  return out + "\n" + t.attached + "\n" + t.footer + "\n";
}

constexpr const char* kCell = "padding:6px 8px;border-bottom:1px solid #e4e2dc;text-align:left";
constexpr const char* kNumberCell =
    "padding:6px 8px;border-bottom:1px solid #e4e2dc;text-align:right;white-space:nowrap";

// Every text passes through escape_html, so callers hand in raw bill strings; style and tag
// default to a left-aligned data cell.
std::string cell(const std::string& text, const char* style = kCell, const char* tag = "td") {
  return fmt::format("<{0} style=\"{1}\">{2}</{0}>", tag, style, escape_html(text));
}

std::string html_list(const char* heading, const std::vector<BillLine>& lines, bool models,
                      const ReportTexts& t) {
  std::string out =
      fmt::format("<h2 style=\"font-size:16px;margin:24px 0 8px\">{}</h2>", escape_html(heading));
  if (lines.empty()) return out + "<p>" + escape_html(t.nothing_used) + "</p>";
  // The third column depends on the list: provider for models, runs for workflows; the number
  // columns use the right-aligned style.
  out += "<table style=\"width:100%;border-collapse:collapse;font-size:14px\"><tr>" +
         cell("#", kCell, "th") + cell(models ? t.model_column : t.workflow_column, kCell, "th") +
         cell(models ? t.provider_column : t.runs_column, kCell, "th") +
         cell(t.tokens_column, kNumberCell, "th") + cell(t.cost_column, kNumberCell, "th") +
         cell(t.share_column, kNumberCell, "th") + "</tr>";
  for (size_t i = 0; i < lines.size(); ++i) {
    const BillLine& line = lines[i];
    // Unlike the plain body, the HTML table shows line.cost as it stands, which for an unpriced
    // line is the bill's dash, and an unknown share leaves its cell empty.
    out += "<tr>" + cell(std::to_string(i + 1)) + cell(line.name) +
           (models ? cell(line.provider) : cell(line.runs, kNumberCell)) +
           cell(line.tokens, kNumberCell) + cell(line.cost, kNumberCell) +
           cell(line.share, kNumberCell) + "</tr>";
  }
  return out + "</table>";
}

std::string html_body(const ReportBill& bill, const ReportTexts& t, const std::string& language) {
  const auto row = [](const char* name, const std::string& value, const char* value_style) {
    return "<tr>" + cell(name) + cell(value, value_style) + "</tr>";
  };
  std::string out =
      "<!DOCTYPE html><html lang=\"" + std::string(language == "en" ? "en" : "zh") +
      "\"><head><meta charset=\"UTF-8\"></head><body style=\"margin:0;padding:24px;"
      "background:#f6f5f1;color:#1d1d1b;font-family:-apple-system,'Segoe UI',Roboto,"
      "'PingFang SC','Microsoft YaHei',sans-serif\"><div style=\"max-width:680px;margin:0 auto;"
      "background:#ffffff;border:2px solid #1d1d1b;border-radius:12px;padding:24px\">";
  out += "<h1 style=\"font-size:20px;margin:0 0 16px\">" +
         escape_html(fmt::format(fmt::runtime(t.heading), fmt::arg("title", bill.title))) +
         "</h1><table style=\"width:100%;border-collapse:collapse;font-size:15px\">" +
         row(t.period, bill.period, kNumberCell) + row(t.runs, bill.runs, kNumberCell) +
         row(t.tokens, bill.tokens, kNumberCell) +
         row(t.cost, bill.cost, "padding:6px 8px;text-align:right;font-size:20px;font-weight:700") +
         "</table>";
  out += html_list(t.top_workflows, bill.workflows, false, t);
  out += html_list(t.top_models, bill.models, true, t);
  out += "<h2 style=\"font-size:16px;margin:24px 0 8px\">" + escape_html(t.about) +
         "</h2><ul style=\"padding-left:20px;font-size:14px\">";
  for (const auto& note : bill.notes) out += "<li>" + escape_html(note) + "</li>";
  out += "</ul><p style=\"font-size:14px\">" + escape_html(t.attached) +
         "</p><p style=\"font-size:12px;color:#6b6a65\">" + escape_html(t.footer) + "</p>";
  return out + "</div></body></html>";
}

}  // namespace

MailMessage report_mail(const nlohmann::ordered_json& record, const ReportMailOptions& options) {
  const ReportTexts& texts = report_texts(options.language);
  const ReportBill bill = report_bill(record, options.language, options.time_zone);
  MailMessage mail;
  mail.from = options.from;
  mail.to = options.to;
  // Both templates receive title and cost; fmt ignores named arguments a template does not use, so
  // the unpriced wording may leave the cost out.
  mail.subject = fmt::format(fmt::runtime(bill.priced ? texts.subject : texts.subject_unpriced),
                             fmt::arg("title", bill.title), fmt::arg("cost", bill.cost));
  mail.text = text_body(bill, texts);
  mail.html = html_body(bill, texts, options.language);
  // The three attachments share one base name and differ only in extension; the .xls and .xlsx
  // follow the mail's language for their titles, while the CSV is language-free.
  mail.attachments = {
      {report_file_name(record, ".csv"), "text/csv", report_csv(record)},
      {report_file_name(record, ".xls"), "application/vnd.ms-excel",
       report_xls(record, options.language)},
      {report_file_name(record, ".xlsx"), kXlsxContentType, report_xlsx(record, options.language)}};
  return mail;
}

}  // namespace tw
