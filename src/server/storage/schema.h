#pragma once
// The database schema as an ordered list of migrations; user_version counts the
// ones applied. Append only: never edit a step that has shipped.

#include <vector>

namespace tw {

const std::vector<const char*>& schema_migrations();

}  // namespace tw
