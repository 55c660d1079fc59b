/*
 * Turns a stored report record into the page's export files: a CSV of quoted rows, an HTML table
 * workbook that spreadsheet programs open as .xls, and the download file name. Both exports read
 * only the record's summary, take the caveats from report_caveats, format every cost through
 * export_money and every provider through export_provider_label, and pass each cell through
 * spreadsheet_text before quoting or HTML-escaping it. The CSV stacks its sections in one sheet,
 * separated by empty rows: headline figures and caveats, workflows, models and, when the summary
 * has one, the custom-data section.
 */
#include "server/reports/report_export.h"

#include <cctype>
#include <cmath>
#include <map>
#include <vector>

#include "common/html_escape.h"
#include "server/reports/page_text.h"
#include "server/reports/report_caveats.h"
#include "server/reports/report_title.h"
#include "server/reports/spreadsheet_cell.h"

namespace tw {

using Json = nlohmann::ordered_json;

namespace {
constexpr int kMoneyDecimals = 4;
constexpr int64_t kMoneyScale = 10000;
}  // namespace

Json export_money(const Json& value) {
  // Null, strings and other non-numbers come back unchanged, so an unpriced cost stays null in
  // every export.
  if (!value.is_number()) return value;
  const double amount = value.get<double>();
  if (!std::isfinite(amount)) return value;
  // Rounding works on the absolute value so the remainder below is never negative; for example
  // 42.3 scales to 423000, giving "42" and "3000", so the result is "42.3000".
  const int64_t scaled = std::llround(std::fabs(amount) * double(kMoneyScale));
  std::string fraction = std::to_string(scaled % kMoneyScale);
  // Pads the remainder to four digits: 0.05 scales to 500, whose text "500" becomes "0500", so the
  // result is "0.0500".
  fraction.insert(0, kMoneyDecimals - fraction.size(), '0');
  // The minus sign is added only when the scaled value is nonzero, so a tiny negative amount that
  // rounds to 0 prints "0.0000" rather than "-0.0000"; -2.25 prints "-2.2500".
  return (amount < 0 && scaled ? "-" : "") + std::to_string(scaled / kMoneyScale) + "." + fraction;
}

Json export_provider_label(const Json& key) {
  static const std::map<std::string, std::string> labels = {
      {"lmChatGoogleGemini", "Google Gemini"}, {"lmChatOpenAi", "OpenAI"},
      {"lmChatAnthropic", "Anthropic"},        {"lmChatOllama", "Ollama"},
      {"lmChatOpenRouter", "OpenRouter"},      {"lmChatMistralCloud", "Mistral AI"},
      {"lmChatOpenCode", "OpenCode"}};
  const std::string text = page_text(key);
  if (auto found = labels.find(text); found != labels.end()) return found->second;
  std::string label = text;
  // Both prefixes are tried in turn: "lmChatGroq" loses "lmChat" and becomes "Groq", and "lmFoo"
  // loses only "lm" and becomes "Foo".
  for (const std::string prefix : {"lmChat", "lm"}) {
    if (label.starts_with(prefix)) label.erase(0, prefix.size());
  }
  // A key that is nothing but a prefix, such as "lmChat", would strip to empty, so the key's own
  // text is kept instead.
  return label.empty() ? text : label;
}

namespace {

using Row = std::vector<Json>;

const Json& summary_of(const Json& record) { return field_of(record, "summary"); }

const Json& total_tokens(const Json& item) { return field_of(field_of(item, "tokens"), "total"); }

Json money_of(const Json& item) { return export_money(field_of(item, "costEst")); }

// Every field is quoted and each embedded quote doubled, so a"b becomes "a""b" and commas or
// newlines inside a value stay within one field.
std::string csv_field(const Json& value) {
  std::string out = "\"";
  for (char c : spreadsheet_text(value)) {
    out += c == '"' ? std::string("\"\"") : std::string(1, c);
  }
  return out + '"';
}

std::string csv_row(const Row& row) {
  std::string line;
  for (size_t i = 0; i < row.size(); ++i) line += (i ? "," : "") + csv_field(row[i]);
  return line;
}

// Header texts are written as given, while every data cell is HTML-escaped after spreadsheet_text.
std::string xls_table(const std::vector<const char*>& headers, const std::vector<Row>& rows) {
  std::string out = "<table border=\"1\"><tr>";
  for (const char* header : headers) out += std::string("<th>") + header + "</th>";
  out += "</tr>";
  for (const auto& row : rows) {
    out += "<tr>";
    for (const auto& value : row) out += "<td>" + escape_html(spreadsheet_text(value)) + "</td>";
    out += "</tr>";
  }
  return out + "</table>";
}

// The usage per custom-data value, after the models; nothing for a report made without it.
void add_custom_data_rows(const Json& section, std::vector<Row>& rows) {
  if (section.is_null()) return;
  // An empty row separates this section from the model rows; the header's first cell is the
  // custom-data key itself rather than a fixed name.
  rows.push_back({});
  rows.push_back({field_of(section, "key"), "runs", "failed_runs", "tokens_total", "tokens_prompt",
                  "tokens_completion", "cost_est_usd", "workflows"});
  for (const auto& v : list_of(section, "values")) {
    const Json& tokens = field_of(v, "tokens");
    rows.push_back({field_of(v, "value"), field_of(v, "runs"), field_of(v, "failedRuns"),
                    field_of(tokens, "total"), field_of(tokens, "prompt"),
                    field_of(tokens, "completion"), money_of(v), field_of(v, "workflows")});
  }
}

std::string caveats_xls(const ReportCaveats& c) {
  const auto text = [](const Json& value) { return escape_html(page_text(value)); };
  return "<p>Exact " + text(c.exact) + " · Unread runs " + text(c.unread_runs) +
         " · Unpriced tokens " + text(c.unpriced_tokens) + " · Price table " + text(c.price_table) +
         "</p><p>" + text(c.note) + "</p>";
}

std::string custom_data_xls(const Json& section) {
  if (section.is_null()) return "";
  std::vector<Row> rows;
  for (const auto& v : list_of(section, "values")) {
    rows.push_back({field_of(v, "value"), field_of(v, "runs"), total_tokens(v), money_of(v)});
  }
  // The key is escaped once here because xls_table writes headers as given; the same escaped text
  // serves as heading and first column header.
  const std::string key = escape_html(page_text(field_of(section, "key")));
  return "<h3>By " + key + "</h3>" + xls_table({key.c_str(), "Runs", "Tokens", "Est. $"}, rows);
}

}  // namespace

std::string report_csv(const Json& record) {
  const Json& s = summary_of(record);
  const Json& totals = field_of(s, "totals");
  const ReportCaveats caveats = report_caveats(s);
  std::vector<Row> rows = {
      {"period", field_of(s, "label")},
      {"range_start", field_of(s, "rangeStart")},
      {"range_end", field_of(s, "rangeEnd")},
      {"total_runs", field_of(totals, "runs")},
      {"total_tokens", total_tokens(totals)},
      {"total_cost_est_usd", money_of(totals)},
      {"exact", caveats.exact},
      {"unread_runs", caveats.unread_runs},
      {"unpriced_tokens", caveats.unpriced_tokens},
      {"note", caveats.note},
      {"price_table", caveats.price_table},
      {},
      {"workflow", "runs", "tokens_total", "tokens_prompt", "tokens_completion", "cost_est_usd"}};
  for (const auto& w : list_of(s, "workflows")) {
    const Json& tokens = field_of(w, "tokens");
    rows.push_back({field_of(w, "name"), field_of(w, "runs"), field_of(tokens, "total"),
                    field_of(tokens, "prompt"), field_of(tokens, "completion"), money_of(w)});
  }
  rows.push_back({});
  rows.push_back({"model", "provider", "tokens_total", "cost_est_usd", "agents", "workflows"});
  for (const auto& m : list_of(s, "byModel")) {
    rows.push_back({field_of(m, "model"), export_provider_label(field_of(m, "providerKey")),
                    total_tokens(m), money_of(m), field_of(m, "agents"), field_of(m, "workflows")});
  }
  add_custom_data_rows(field_of(s, "byCustomData"), rows);
  std::string out;
  // Rows are joined with "\n" and the file has no trailing newline; each empty separator row
  // becomes an empty line.
  for (size_t i = 0; i < rows.size(); ++i) out += (i ? "\n" : "") + csv_row(rows[i]);
  return out;
}

std::string report_xls(const Json& record, const std::string& language) {
  const Json& s = summary_of(record);
  const Json& totals = field_of(s, "totals");
  const auto text = [](const Json& value) { return escape_html(page_text(value)); };
  std::vector<Row> workflows, models;
  for (const auto& w : list_of(s, "workflows")) {
    workflows.push_back({field_of(w, "name"), field_of(w, "runs"), total_tokens(w), money_of(w)});
  }
  for (const auto& m : list_of(s, "byModel")) {
    models.push_back({field_of(m, "model"), export_provider_label(field_of(m, "providerKey")),
                      total_tokens(m), money_of(m)});
  }
  // The leading bytes are the UTF-8 byte order mark, and the Excel namespace with an HTML body
  // lets spreadsheet programs open the table markup as a workbook.
  return "\xEF\xBB\xBF<html xmlns:x=\"urn:schemas-microsoft-com:office:excel\"><head><meta "
         "charset=\"UTF-8\"></head><body><h2>" +
         escape_html(report_title(s, language)) + "</h2><p>" + text(field_of(s, "rangeStart")) +
         " ~ " + text(field_of(s, "rangeEnd")) + " · Runs " + text(field_of(totals, "runs")) +
         " · Tokens " + text(total_tokens(totals)) + " · Est. $" + text(money_of(totals)) + "</p>" +
         caveats_xls(report_caveats(s)) + "<h3>By workflow</h3>" +
         xls_table({"Workflow", "Runs", "Tokens", "Est. $"}, workflows) + "<h3>By model</h3>" +
         xls_table({"Model", "Provider", "Tokens", "Est. $"}, models) +
         custom_data_xls(field_of(s, "byCustomData")) + "</body></html>";
}

std::string report_file_name(const Json& record, const std::string& extension) {
  const std::string label = page_text(field_of(summary_of(record), "label"));
  std::string out = "billing-";
  bool in_run = false;
  for (unsigned char c : label) {
    // Only ASCII letters and digits count as kept; the c < 0x80 test stops isalnum from accepting
    // high bytes, so every byte of a multibyte UTF-8 character falls into a run.
    const bool kept = (c < 0x80 && std::isalnum(c)) || c == '_' || c == '-';
    if (kept) out += static_cast<char>(c);
    // A run of dropped bytes yields a single "-" because in_run suppresses the rest; the label "a
    // b" gives "billing-a-b", and "7d 東京" gives "billing-7d-".
    if (!kept && !in_run) out += '-';
    in_run = !kept;
  }
  return out + extension;
}

}  // namespace tw
