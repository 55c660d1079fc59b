// Where the tests find the source tree and the built service. Only
// test_paths.cpp sees the build's absolute paths, so every other test object
// is the same in every checkout (and a compiler cache can share it).
#pragma once

#include <filesystem>

namespace tw::test {

std::filesystem::path source_tree();
const char* server_binary();

}  // namespace tw::test
