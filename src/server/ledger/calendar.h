#pragma once
// UTC calendar dates as the statistics write them: days "YYYY-MM-DD", months
// "YYYY-MM".

#include <cstdint>
#include <string>
#include <string_view>

namespace tw {

std::string day_of(int64_t epoch_ms);
inline std::string month_of(std::string_view day) { return std::string(day.substr(0, 7)); }
int64_t day_start_ms(std::string_view day);
std::string next_day(std::string_view day);

// The days a statistics dataset reports day by day: `days` days back from
// today, widened to the first of that month so that every month is either
// wholly day by day or wholly a month entry.
struct StatsWindow {
  std::string first_day;
  std::string today;
  int64_t start_ms = 0;
};
StatsWindow stats_window(int64_t now_ms, int days);

}  // namespace tw
