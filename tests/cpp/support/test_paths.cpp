/*
 * Both paths come from macros the build defines when compiling this file.
 */
#include "support/test_paths.h"

namespace tw::test {

std::filesystem::path source_tree() { return TW_SOURCE_TREE; }

const char* server_binary() { return TW_SERVER_BIN; }

}  // namespace tw::test
