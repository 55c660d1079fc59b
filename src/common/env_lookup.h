#pragma once
// Reads one environment variable; nullopt when unset. Passed in so that tests
// can give their own environment.

#include <functional>
#include <optional>
#include <string>

namespace tw {

using EnvLookup = std::function<std::optional<std::string>(const char*)>;

// The process's own environment.
std::optional<std::string> process_env(const char* name);

}  // namespace tw
