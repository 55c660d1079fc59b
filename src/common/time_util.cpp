#include "common/time_util.h"

#include <date/date.h>

#include <chrono>
#include <sstream>

namespace tw {

std::optional<int64_t> parse_iso8601_ms(std::string_view text) {
  using namespace std::chrono;
  std::string s(text);
  for (const char* format : {"%FT%TZ", "%FT%T%Ez", "%FT%T%z", "%F %TZ", "%F %T"}) {
    std::istringstream in(s);
    date::sys_time<milliseconds> tp;
    in >> date::parse(format, tp);
    if (!in.fail()) return tp.time_since_epoch().count();
  }
  return std::nullopt;
}

std::string format_iso8601_ms(int64_t epoch_ms) {
  using namespace std::chrono;
  date::sys_time<milliseconds> tp{milliseconds(epoch_ms)};
  return date::format("%FT%TZ", tp);
}

int64_t now_epoch_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace tw
