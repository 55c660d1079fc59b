/*
 * Builds the text of a report's bill from a stored record in a language and time zone: title,
 * period, run and token counts, total cost, the top workflows and models, and notes. Fields are
 * read with `field_of` and `list_of`, so missing or mistyped ones become 0, empty text or an
 * unpriced cost instead of an error.
 */
#include "server/reports/report_bill.h"

#include <date/tz.h>
#include <fmt/format.h>

#include <cmath>
#include <optional>

#include "common/time_util.h"
#include "server/reports/page_text.h"
#include "server/reports/report_period.h"
#include "server/reports/report_title.h"

namespace tw {
namespace {

using Json = nlohmann::ordered_json;

// A null or non-number cost gives nullopt, which shows as unpriced.
std::optional<double> number_of(const Json& value) {
  if (!value.is_number()) return std::nullopt;
  return value.get<double>();
}

double count_of(const Json& value) { return value.is_number() ? value.get<double>() : 0; }

// 18754301 -> "18,754,301".
std::string grouped(double count) {
  // Rounds to a whole number; commas go in from the right so earlier positions stay put:
  // "18754301" gets one at 5, then at 2.
  std::string digits = fmt::format("{:.0f}", std::abs(count));
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(at, ",");
  // The sign is written only from -0.5 down, so -0.4 shows as "0".
  return (count <= -0.5 ? "-" : "") + digits;
}

std::string money(double amount) {
  // A positive amount below half a cent would round to "$0.00"; zero and negatives are formatted
  // as they are.
  if (amount > 0 && amount < 0.005) return "< $0.01";
  return fmt::format("${:.2f}", amount);
}

std::string share_of(const std::optional<double>& part, const std::optional<double>& whole) {
  if (!part || !whole || *whole <= 0) return "";
  const double percent = *part / *whole * 100;
  // A positive share under half a percent would round to "0%"; 3 of 400 is 0.75 and shows "1%".
  return percent > 0 && percent < 0.5 ? "<1%" : fmt::format("{:.0f}%", percent);
}

date::local_time<std::chrono::milliseconds> local_of(int64_t ms, const date::time_zone& zone) {
  return zone.to_local(date::sys_time<std::chrono::milliseconds>(std::chrono::milliseconds(ms)));
}

std::string period_text(const Json& summary, const date::time_zone& zone,
                        const ReportTexts& texts) {
  const auto start = parse_iso8601_ms(page_text(field_of(summary, "rangeStart")));
  const auto end = parse_iso8601_ms(page_text(field_of(summary, "rangeEnd")));
  const std::string aside =
      texts.aside_open +
      fmt::format(fmt::runtime(texts.period_zone), fmt::arg("zone", zone.name())) +
      texts.aside_close;
  // An unreadable start or end leaves only the zone aside.
  if (!start || !end) return aside;
  const auto from = local_of(*start, zone), to = local_of(*end, zone);
  const auto whole_days = [](auto t) { return t == date::floor<date::days>(t); };
  // Both ends at local midnight with the end later gives days; otherwise minutes, as for a range
  // ending mid-day.
  if (whole_days(from) && whole_days(to) && to > from) {
    // Half-open: the last day is the one before the end.
    const auto last = date::floor<date::days>(to) - date::days(1);
    const std::string first_day = date::format("%F", date::floor<date::days>(from));
    const std::string last_day = date::format("%F", last);
    // A span of exactly one day shows that day alone.
    return (first_day == last_day ? first_day : first_day + " – " + last_day) + aside;
  }
  const auto minute = [](auto t) {
    return date::format("%F %R", date::floor<std::chrono::minutes>(t));
  };
  return minute(from) + " – " + minute(to) + aside;
}

std::string filled(const char* text, double n) {
  // The count goes in already grouped with commas.
  return fmt::format(fmt::runtime(text), fmt::arg("n", grouped(n)));
}

// Reports stored before notes followed the page's language have English ones.
std::string note_language_of(const Json& summary) {
  const Json& language = field_of(summary, "noteLanguage");
  return language.is_string() ? language.get<std::string>() : "en";
}

std::vector<std::string> notes_of(const Json& summary, const date::time_zone& zone,
                                  const ReportTexts& texts) {
  const Json& totals = field_of(summary, "totals");
  // The oldest-data note, the gap counts and the quoting prefix are added only when the stored
  // note language differs from the one asked for.
  const bool says_gaps = note_language_of(summary) != texts.language;
  std::vector<std::string> notes = {texts.estimates};
  // Missing counts read as 0, so a summary without totals also gets the no-data note.
  if (count_of(field_of(totals, "runs")) == 0 &&
      count_of(field_of(field_of(totals, "tokens"), "total")) == 0) {
    notes.push_back(texts.no_data);
  }
  const auto oldest = parse_iso8601_ms(page_text(field_of(summary, "oldestExecutionAt")));
  const auto start = parse_iso8601_ms(page_text(field_of(summary, "rangeStart")));
  // Only when the oldest execution falls after the range start.
  if (says_gaps && oldest && start && *oldest > *start) {
    const std::string day = date::format("%F", date::floor<date::days>(local_of(*oldest, zone)));
    notes.push_back(fmt::format(fmt::runtime(texts.oldest_data), fmt::arg("date", day)));
  }
  const std::pair<const char*, const char*> gaps[] = {{"unreadRuns", texts.unread_runs},
                                                      {"noDataRuns", texts.no_data_runs},
                                                      {"estimatedRuns", texts.estimated_runs},
                                                      {"unpricedTokens", texts.unpriced_tokens}};
  for (const auto& [key, text] : gaps) {
    const double n = count_of(field_of(totals, key));
    if (says_gaps && n > 0) notes.push_back(filled(text, n));
  }
  // Only a JSON boolean true counts; a string "true" does not.
  if (field_of(summary, "exact") == true) notes.push_back(texts.exact);
  const std::string note = page_text(field_of(summary, "note"));
  if (!note.empty()) notes.push_back((says_gaps ? texts.quoted_note : "") + note);
  return notes;
}

std::string cost_text(const std::optional<double>& cost) { return cost ? money(*cost) : "—"; }

std::vector<BillLine> top_lines(const Json& list, const std::optional<double>& total, bool models) {
  std::vector<BillLine> lines;
  for (const auto& item : list) {
    // At most `kBillTopCount` lines, in the list's own order.
    if (lines.size() == kBillTopCount) break;
    const auto cost = number_of(field_of(item, "costEst"));
    // Model lines carry the provider key and leave runs empty; workflow lines do the reverse; each
    // share is of the bill's total cost.
    lines.push_back({page_text(field_of(item, models ? "model" : "name")),
                     models ? page_text(field_of(item, "providerKey")) : "",
                     models ? "" : grouped(count_of(field_of(item, "runs"))),
                     grouped(count_of(field_of(field_of(item, "tokens"), "total"))),
                     cost_text(cost), cost.has_value(), share_of(cost, total)});
  }
  return lines;
}

}  // namespace

ReportBill report_bill(const Json& record, const std::string& language,
                       const std::string& time_zone) {
  const ReportTexts& texts = report_texts(language);
  const date::time_zone* zone = report_zone(time_zone);
  // An unknown zone falls back to `report_zone("")`, which the code then dereferences.
  if (!zone) zone = report_zone("");
  const Json& summary = field_of(record, "summary");
  const Json& totals = field_of(summary, "totals");
  const Json& tokens = field_of(totals, "tokens");
  const auto total_cost = number_of(field_of(totals, "costEst"));
  ReportBill bill;
  bill.title = report_title(summary, language);
  bill.period = period_text(summary, *zone, texts);
  bill.runs = grouped(count_of(field_of(totals, "runs")));
  bill.tokens =
      grouped(count_of(field_of(tokens, "total"))) + texts.aside_open +
      fmt::format(fmt::runtime(texts.tokens_split),
                  fmt::arg("prompt", grouped(count_of(field_of(tokens, "prompt")))),
                  fmt::arg("completion", grouped(count_of(field_of(tokens, "completion"))))) +
      texts.aside_close;
  // Without a numeric total the bill shows the language's unknown-cost text and is marked
  // unpriced.
  bill.cost = total_cost ? money(*total_cost) : texts.cost_unknown;
  bill.priced = total_cost.has_value();
  bill.workflows = top_lines(list_of(summary, "workflows"), total_cost, false);
  bill.models = top_lines(list_of(summary, "byModel"), total_cost, true);
  bill.notes = notes_of(summary, *zone, texts);
  return bill;
}

}  // namespace tw
