#pragma once
// JSON text nested `depth` arrays deep, as a hostile peer sends it.

#include <string>

namespace tw::test {

inline std::string nested_arrays(size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

}  // namespace tw::test
