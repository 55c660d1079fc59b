#pragma once
// The spans reports cover: the last N days up to now, or a calendar month in
// the time zone the page names (the current month runs up to now).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <date/date.h>

namespace date {
class time_zone;
}

namespace tw {

struct ReportPeriod {
  std::string label;        // "2026-03" for a month; "7d-2026-12-13" for the 7 days to 13 December
  std::string period_type;  // "monthly" or "rolling"
  int64_t start_ms = 0;     // half-open [start_ms, end_ms)
  int64_t end_ms = 0;
};

// An IANA zone name ("Europe/Berlin"); an empty name is UTC. Nullptr when unknown.
const date::time_zone* report_zone(const std::string& name);

ReportPeriod rolling_period(int days, int64_t now_ms, const date::time_zone& zone);
// Nullopt for a month that has not begun.
std::optional<ReportPeriod> month_period(int year, unsigned month, int64_t now_ms,
                                         const date::time_zone& zone);
// The whole local days [first, first + days): labelled by the day ("2026-03-04"),
// or by the first and last day joined by "~".
ReportPeriod days_period(date::local_days first, int days, std::string period_type,
                         const date::time_zone& zone);
// The months of `year` that have begun, January first.
std::vector<ReportPeriod> year_periods(int year, int64_t now_ms, const date::time_zone& zone);

}  // namespace tw
