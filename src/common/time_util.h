#pragma once
// ISO 8601 time stamps as n8n writes them ("2026-12-13T14:06:07.123Z").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tw {

// Milliseconds since the epoch, or nullopt when the text is not a UTC/offset time stamp.
std::optional<int64_t> parse_iso8601_ms(std::string_view text);

// "YYYY-MM-DDTHH:MM:SS.mmmZ" in UTC.
std::string format_iso8601_ms(int64_t epoch_ms);

int64_t now_epoch_ms();

}  // namespace tw
