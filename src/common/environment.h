#pragma once
// Environment variables behind a function, so code that reads them can be
// tested without changing the process's own environment.

#include <functional>
#include <optional>
#include <string>

namespace tw {

// The value of one variable; nothing when it is unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

EnvLookup process_environment();

}  // namespace tw
