#pragma once
// Calendar days in UTC, "YYYY-MM-DD": the days prices start on.

#include <cstdint>
#include <string>

namespace tw {

// The UTC day of an instant.
std::string utc_day(int64_t epoch_ms);
// Whether `text` is a calendar day written "YYYY-MM-DD".
bool is_calendar_day(const std::string& text);

}  // namespace tw
