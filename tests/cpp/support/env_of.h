#pragma once
// An environment given as a table, for code that reads variables through EnvLookup.

#include <map>
#include <string>

#include "common/environment.h"

namespace tw::test {

inline EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    return it == vars.end() ? std::nullopt : std::optional<std::string>(it->second);
  };
}

}  // namespace tw::test
