#pragma once
// The service's database file inside its data folder.

namespace tw {

inline constexpr const char* kDatabaseFileName = "tokenwarden.db";

}  // namespace tw
