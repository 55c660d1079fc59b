#pragma once
// Calendar dates of one time zone as the statistics write them: days
// "YYYY-MM-DD", months "YYYY-MM". A day runs from the first instant of its
// local date to the next one, so a day of a DST change lasts 23 or 25 hours.

#include <cstdint>
#include <string>
#include <string_view>

namespace date {
class time_zone;
}

namespace tw {

inline std::string month_of(std::string_view day) { return std::string(day.substr(0, 7)); }
std::string next_day(std::string_view day);

// The days a statistics dataset reports day by day: `days` days back from
// today, widened to the first of that month so that every month is either
// wholly day by day or wholly a month entry.
struct StatsWindow {
  std::string first_day;
  std::string today;
  int64_t start_ms = 0;
};

class Calendar {
 public:
  // An IANA zone name such as "Asia/Shanghai"; throws std::invalid_argument
  // for a name the time zone database does not know.
  explicit Calendar(std::string_view zone = "UTC");

  std::string day_of(int64_t epoch_ms) const;
  // The first instant of the local day.
  int64_t day_start_ms(std::string_view day) const;
  StatsWindow window(int64_t now_ms, int days) const;

 private:
  const date::time_zone* zone_;
};

// Finds the local day of times given in ascending order without a time zone
// lookup for each: it keeps the bounds of the last day found.
class DayFinder {
 public:
  explicit DayFinder(const Calendar& calendar) : calendar_(calendar) {}
  const std::string& day_of(int64_t epoch_ms);

 private:
  const Calendar& calendar_;
  std::string day_;
  int64_t start_ms_ = 0;
  int64_t end_ms_ = 0;
};

}  // namespace tw
