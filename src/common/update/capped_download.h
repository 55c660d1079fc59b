#pragma once
// A download into a file that stops at a size cap: past it as the bytes arrive,
// or at once when the server declares a larger length. On any failure the file
// is removed, so nothing half-written is left where the caller looks.

#include <cstdint>
#include <filesystem>

#include "common/http_client.h"

namespace tw {

// Sends `request` (its own `progress`, if any, is still called) and writes the
// body to `file`; throws std::runtime_error naming the URL and the cause.
void download_capped(HttpClient& http, HttpRequest request, const std::filesystem::path& file,
                     std::uint64_t max_bytes);

}  // namespace tw
