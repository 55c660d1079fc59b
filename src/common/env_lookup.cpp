/*
 * Reads a variable with std::getenv and copies its value into a string. An unset variable gives
 * nullopt.
 */
#include "common/env_lookup.h"

#include <cstdlib>

namespace tw {

std::optional<std::string> process_env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

}  // namespace tw
