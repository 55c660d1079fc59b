/*
 * Works out report spans as half-open millisecond ranges in a given IANA zone with the date/tz
 * library: rolling spans ending now, calendar months cut off at now, and runs of whole local days.
 * Local day boundaries all go through local_day_start_ms, so periods built here meet exactly where
 * one local day ends and the next begins, and labels come from format_date.
 */
#include "server/reports/report_period.h"

#include <date/tz.h>

#include <algorithm>
#include <cstdio>

#include "server/ledger/ledger_store.h"

namespace tw {
namespace {

using Ms = std::chrono::milliseconds;
// A fixed 24-hour day: rolling spans measure elapsed time, so across a DST change they do not line
// up with local midnights.
constexpr int64_t kDayMs = 24 * 3600 * 1000;

int64_t ms_of(date::sys_time<Ms> time) { return time.time_since_epoch().count(); }

// The first instant of a local day; a zone that skips its midnight starts the
// day at the jump.
int64_t local_day_start_ms(date::local_days day, const date::time_zone& zone) {
  // choose::earliest also settles a midnight that occurs twice, taking its first occurrence.
  return ms_of(std::chrono::time_point_cast<Ms>(zone.to_sys(day, date::choose::earliest)));
}

date::year_month_day local_date_of(int64_t epoch_ms, const date::time_zone& zone) {
  // Flooring the local time to days gives the local calendar date, also for instants before the
  // epoch.
  const auto local = zone.to_local(date::sys_time<Ms>(Ms(epoch_ms)));
  return date::year_month_day(date::floor<date::days>(local));
}

std::string format_date(const date::year_month_day& ymd, bool with_day) {
  char text[16];
  // Ten characters for a full date, seven for a month, both within the 16-byte buffer.
  std::snprintf(text, sizeof text, with_day ? "%04d-%02u-%02u" : "%04d-%02u",
                static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()));
  return text;
}

}  // namespace

const date::time_zone* report_zone(const std::string& name) {
  try {
    // An empty name means UTC; locate_zone throws for a name the database lacks, and that becomes
    // nullptr.
    return date::locate_zone(name.empty() ? "UTC" : name);
  } catch (const std::exception&) {
    return nullptr;
  }
}

ReportPeriod rolling_period(int days, int64_t now_ms, const date::time_zone& zone) {
  // The ledger sums runs per quarter hour: starting on one makes every section
  // count exactly the runs of the stated span, which covers at least `days`.
  return {std::to_string(days) + "d-" + format_date(local_date_of(now_ms, zone), true), "rolling",
          slot_of(now_ms - days * kDayMs), now_ms};
}

std::optional<ReportPeriod> month_period(int year, unsigned month, int64_t now_ms,
                                         const date::time_zone& zone) {
  const date::year_month first = date::year(year) / date::month(month);
  const int64_t start = local_day_start_ms(date::local_days(first / 1), zone);
  // A month whose first local instant lies after now has no period, so future months yield
  // nullopt.
  if (start > now_ms) return std::nullopt;
  const int64_t next = local_day_start_ms(date::local_days((first + date::months(1)) / 1), zone);
  // The end is the next month's first instant, or now when that lies ahead, so the current month
  // runs only up to now.
  return ReportPeriod{format_date(first / 1, false), "monthly", start, std::min(next, now_ms)};
}

ReportPeriod days_period(date::local_days first, int days, std::string period_type,
                         const date::time_zone& zone) {
  const date::local_days next = first + date::days(days);
  std::string label = format_date(date::year_month_day(first), true);
  // One day gets a single date; three days from the 4th are labelled from the 4th to the 6th,
  // because the last day is next minus one.
  if (days > 1) label += "~" + format_date(date::year_month_day(next - date::days(1)), true);
  return {std::move(label), std::move(period_type), local_day_start_ms(first, zone),
          local_day_start_ms(next, zone)};
}

std::vector<ReportPeriod> year_periods(int year, int64_t now_ms, const date::time_zone& zone) {
  std::vector<ReportPeriod> periods;
  for (unsigned month = 1; month <= 12; ++month) {
    // Months are tried in order and skipped when not yet begun, so the result runs from January to
    // the current month.
    if (auto period = month_period(year, month, now_ms, zone)) periods.push_back(*period);
  }
  return periods;
}

}  // namespace tw
