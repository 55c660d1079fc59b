/*
 * Returns a lookup that reads the live process environment at each call through getenv and copies
 * the value out. An unset variable gives nullopt.
 */
#include "common/environment.h"

#include <cstdlib>

namespace tw {

EnvLookup process_environment() {
  return [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  };
}

}  // namespace tw
