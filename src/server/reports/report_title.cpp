/*
 * Builds a report's display title by choosing the language's title template from the summary's
 * periodType and filling its named placeholders with fmt. The label always fills {label}. A
 * monthly label is split at its first dash into {year} and {month}, and the month is written the
 * way JavaScript's parseInt would give it. A type that is not monthly, daily or weekly takes the
 * rolling template, whose {days} comes from the label's leading digits. The helpers keep numbers
 * as text, so "NaN" and "0" come out exactly as text.
 */
#include "server/reports/report_title.h"

#include <fmt/args.h>
#include <fmt/format.h>

#include <cctype>

#include "server/reports/page_text.h"
#include "server/reports/report_texts.h"

namespace tw {
namespace {

// Digits without their leading zeros; "0" for none.
std::string as_number(std::string digits) {
  // "007" gives "7". "000" and "" both give "0", because find_first_not_of returns npos when no
  // other character is found.
  const auto first = digits.find_first_not_of('0');
  return first == std::string::npos ? "0" : digits.substr(first);
}

// Takes the run of digits at the very start, so "30d" gives "30" and "d30" gives "". The unsigned
// char cast keeps isdigit defined for bytes above 127.
std::string leading_digits(std::string_view text) {
  size_t end = 0;
  while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
  return std::string(text.substr(0, end));
}

// JavaScript's parseInt(text, 10) written as text: "NaN" when no digits lead.
std::string parse_int_text(std::string_view text) {
  // Leading whitespace is skipped, as parseInt skips it.
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  std::string sign;
  // A "+" is dropped and only a "-" is kept for the result.
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    if (text.front() == '-') sign = "-";
    text.remove_prefix(1);
  }
  const std::string digits = leading_digits(text);
  if (digits.empty()) return "NaN";
  const std::string number = as_number(digits);
  // A zero value never carries its sign, so "-00" gives "0" while "-007" gives "-7".
  return number == "0" ? "0" : sign + number;
}

}  // namespace

std::string report_title(const nlohmann::ordered_json& summary, const std::string& language) {
  const ReportTexts& texts = report_texts(language);
  const std::string label = page_text(field_of(summary, "label"));
  const nlohmann::ordered_json& type = field_of(summary, "periodType");
  // The template is picked at run time, hence fmt::runtime. Extra named arguments are appended
  // after label, and fmt throws format_error if a template names an argument that was not passed.
  const auto fill = [&label](const char* text, auto&&... more) {
    return fmt::format(fmt::runtime(text), fmt::arg("label", label), more...);
  };
  if (type == "monthly") {
    // "2024-03" gives year "2024" and month "3". A label with no dash becomes the whole year, and
    // month becomes "NaN".
    const auto dash = label.find('-');
    const std::string year = label.substr(0, dash);
    const std::string month = dash == std::string::npos ? "" : label.substr(dash + 1);
    // A month part ends at the next "-", as the page's split does.
    return fill(texts.monthly_title, fmt::arg("year", year),
                fmt::arg("month", dash == std::string::npos
                                      ? std::string("NaN")
                                      : parse_int_text(month.substr(0, month.find('-')))));
  }
  if (type == "daily") return fill(texts.daily_title);
  if (type == "weekly") return fill(texts.weekly_title);
  // For "30d" days is "30". A label without leading digits gives days "0".
  return fill(texts.rolling_title, fmt::arg("days", as_number(leading_digits(label))));
}

}  // namespace tw
