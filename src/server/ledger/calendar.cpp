/*
 * Converts between epoch milliseconds and local calendar days of one zone through the date
 * library's time zone database. Days travel as "YYYY-MM-DD" text, which format_day and parse_day
 * turn to and from year_month_day. DayFinder keeps the bounds of the last day found, so ascending
 * times within one day skip the zone conversion.
 */
#include "server/ledger/calendar.h"

#include <date/date.h>
#include <date/tz.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace tw {
namespace {

using Days = date::sys_days;
using Milliseconds = std::chrono::milliseconds;

std::string format_day(date::year_month_day ymd) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  return text;
}

date::year_month_day parse_day(std::string_view day) {
  int y = 0;
  unsigned m = 0, d = 0;
  std::sscanf(std::string(day).c_str(), "%d-%u-%u", &y, &m, &d);
  return date::year(y) / date::month(m) / date::day(d);
}

const date::time_zone* locate(std::string_view zone) {
  try {
    return date::locate_zone(zone);
  } catch (const std::runtime_error&) {
    throw std::invalid_argument("unknown time zone \"" + std::string(zone) + "\"");
  }
}

}  // namespace

std::string next_day(std::string_view day) {
  // Adding in sys_days rolls over month and year ends, e.g. "2024-12-31" gives "2025-01-01".
  return format_day(date::year_month_day(Days(parse_day(day)) + date::days(1)));
}

Calendar::Calendar(std::string_view zone) : zone_(locate(zone)) {}

std::string Calendar::day_of(int64_t epoch_ms) const {
  const auto local = zone_->to_local(date::sys_time<Milliseconds>(Milliseconds(epoch_ms)));
  return format_day(date::year_month_day(date::floor<date::days>(local)));
}

int64_t Calendar::day_start_ms(std::string_view day) const {
  // A midnight skipped by a DST change starts the day at the change.
  const auto start = zone_->to_sys(date::local_days(parse_day(day)), date::choose::earliest);
  return std::chrono::duration_cast<Milliseconds>(start.time_since_epoch()).count();
}

StatsWindow Calendar::window(int64_t now_ms, int days) const {
  const date::year_month_day today = parse_day(day_of(now_ms));
  // `days` counts today, so days=1 gives today alone; e.g. today 2024-03-10 with days=30 goes back
  // to 2024-02-10, and first_day becomes "2024-02-01".
  const date::year_month_day back(Days(today) - date::days(days - 1));
  StatsWindow window;
  window.first_day = format_day(back.year() / back.month() / 1);
  window.today = format_day(today);
  window.start_ms = day_start_ms(window.first_day);
  return window;
}

const std::string& DayFinder::day_of(int64_t epoch_ms) {
  // The end bound is the next day's start, so a 23- or 25-hour DST day keeps its true length; an
  // empty day_ forces the first lookup.
  if (day_.empty() || epoch_ms < start_ms_ || epoch_ms >= end_ms_) {
    day_ = calendar_.day_of(epoch_ms);
    start_ms_ = calendar_.day_start_ms(day_);
    end_ms_ = calendar_.day_start_ms(next_day(day_));
  }
  return day_;
}

}  // namespace tw
