#include "server/ledger/calendar.h"

#include <date/date.h>

#include <chrono>
#include <cstdio>

namespace tw {
namespace {

using Days = date::sys_days;

Days days_of(int64_t epoch_ms) {
  return date::floor<date::days>(
      date::sys_time<std::chrono::milliseconds>(std::chrono::milliseconds(epoch_ms)));
}

std::string format_day(Days day) {
  const date::year_month_day ymd(day);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  return text;
}

Days parse_day(std::string_view day) {
  int y = 0;
  unsigned m = 0, d = 0;
  std::sscanf(std::string(day).c_str(), "%d-%u-%u", &y, &m, &d);
  return Days(date::year(y) / date::month(m) / date::day(d));
}

}  // namespace

std::string day_of(int64_t epoch_ms) { return format_day(days_of(epoch_ms)); }

int64_t day_start_ms(std::string_view day) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(parse_day(day).time_since_epoch())
      .count();
}

std::string next_day(std::string_view day) { return format_day(parse_day(day) + date::days(1)); }

StatsWindow stats_window(int64_t now_ms, int days) {
  const Days today = days_of(now_ms);
  const date::year_month_day back(today - date::days(days - 1));
  const Days first = Days(back.year() / back.month() / 1);
  StatsWindow window;
  window.first_day = format_day(first);
  window.today = format_day(today);
  window.start_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(first.time_since_epoch()).count();
  return window;
}

}  // namespace tw
