/*
 * Converts between ISO 8601 text and milliseconds since the epoch. Parsing first checks the text's
 * shape by hand, then tries a fixed list of date library formats in turn and returns the first
 * that reads without failing. Formatting always writes UTC with a "Z" suffix.
 */
#include "common/time_util.h"

#include <date/date.h>

#include <chrono>
#include <sstream>

namespace tw {

namespace {

// True only when `count` characters starting at `at` exist and all are ASCII digits; a text too
// short returns false instead of reading past its end.
bool digits_at(std::string_view text, size_t at, size_t count) {
  if (text.size() < at + count) return false;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// "YYYY-MM-DD?HH:MM:SS", an optional fraction of digits, then an optional zone:
// the date library turns other text in a number field into NaN, and then into
// undefined behaviour when it converts that to milliseconds.
bool has_timestamp_shape(std::string_view text) {
  if (!digits_at(text, 0, 4) || text.substr(4, 1) != "-" || !digits_at(text, 5, 2) ||
      text.substr(7, 1) != "-" || !digits_at(text, 8, 2) ||
      (text.substr(10, 1) != "T" && text.substr(10, 1) != " ") || !digits_at(text, 11, 2) ||
      text.substr(13, 1) != ":" || !digits_at(text, 14, 2) || text.substr(16, 1) != ":" ||
      !digits_at(text, 17, 2)) {
    return false;
  }
  // Index 19 is just after the seconds. A fraction needs at least one digit, so "…:07.Z" stops at
  // index 20 and is refused.
  size_t at = 19;
  if (text.substr(at, 1) == ".") {
    const size_t end = text.find_first_not_of("0123456789", at + 1);
    at = end == std::string_view::npos ? text.size() : end;
    if (at == 20) return false;
  }
  const std::string_view zone = text.substr(at);
  if (zone.empty() || zone == "Z") return true;
  const bool signed_zone = zone[0] == '+' || zone[0] == '-';
  // An offset is accepted only as "+HH:MM" or "+HHMM" (or with "-"), with nothing after it.
  return signed_zone &&
         ((zone.size() == 6 && digits_at(zone, 1, 2) && zone[3] == ':' && digits_at(zone, 4, 2)) ||
          (zone.size() == 5 && digits_at(zone, 1, 4)));
}

}  // namespace

std::optional<int64_t> parse_iso8601_ms(std::string_view text) {
  using namespace std::chrono;
  if (!has_timestamp_shape(text)) return std::nullopt;
  std::string s(text);
  // Each format gets a fresh stream, so a failed attempt leaves nothing behind for the next. %Ez
  // reads "+01:00" and %z reads "+0100"; the date library applies the parsed offset, so the result
  // is in UTC.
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
  // The time point has millisecond precision, so the seconds print with three fraction digits: 0
  // gives "1970-01-01T00:00:00.000Z".
  date::sys_time<milliseconds> tp{milliseconds(epoch_ms)};
  return date::format("%FT%TZ", tp);
}

int64_t now_epoch_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace tw
