#pragma once
// Whole-file writes that never leave a half-written file behind.

#include <filesystem>
#include <string>
#include <string_view>

namespace tw {

// Writes `content` to a temporary file beside `path` (owner-only), flushes it to
// disk and renames it over `path`. Throws std::runtime_error on failure; the old
// file is then untouched.
void write_file_atomically(const std::filesystem::path& path, std::string_view content);

// Removes the temporary files that writes to `path` left behind when the process
// was killed mid-write. Call at start, before anything writes `path`.
void remove_leftover_temporaries(const std::filesystem::path& path);

// The file's bytes; throws std::runtime_error when it cannot be read.
std::string read_file(const std::filesystem::path& path);

}  // namespace tw
