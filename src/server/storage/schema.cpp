#include "server/storage/schema.h"

namespace tw {

const std::vector<const char*>& schema_migrations() {
  static const std::vector<const char*> steps = {
      // 1: settings documents and the change log.
      "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
      "CREATE TABLE changelog (id INTEGER PRIMARY KEY AUTOINCREMENT, ts TEXT NOT NULL,"
      " entry TEXT NOT NULL);",
  };
  return steps;
}

}  // namespace tw
