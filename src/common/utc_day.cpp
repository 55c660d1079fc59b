/*
 * Derives UTC calendar days from instants, and checks day strings by round-tripping them through
 * the time functions.
 */
#include "common/utc_day.h"

#include "common/time_util.h"

namespace tw {

std::string utc_day(int64_t epoch_ms) { return format_iso8601_ms(epoch_ms).substr(0, 10); }

bool is_calendar_day(const std::string& text) {
  if (text.size() != 10) return false;
  const auto found = parse_iso8601_ms(text + "T00:00:00Z");
  // A day passes only when it parses and prints back exactly as written.
  return found && utc_day(*found) == text;
}

}  // namespace tw
