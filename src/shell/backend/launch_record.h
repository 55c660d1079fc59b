#pragma once
// The backend's launch: its program, its one argument and its environment.

#include <cstdint>
#include <filesystem>
#include <string>

#include "shell/backend/backend_paths.h"
#include "shell/platform/child_process.h"

namespace tw::shell {

// The backend serves on `listening_socket` (bound to `port`), which it inherits.
LaunchRecord make_launch_record(const std::filesystem::path& program, const BackendPaths& paths,
                                int listening_socket, std::uint16_t port,
                                const std::string& run_token);

// A path as UTF-8 text; bytes that are not valid UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace tw::shell
