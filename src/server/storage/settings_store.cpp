#include "server/storage/settings_store.h"

namespace tw {

std::optional<nlohmann::ordered_json> SettingsStore::get(const std::string& key) {
  return db_.read([&](sqlite3* db) -> std::optional<nlohmann::ordered_json> {
    Statement q(db, "SELECT value FROM settings WHERE key = ?");
    q.bind(1, key);
    if (!q.step()) return std::nullopt;
    return nlohmann::ordered_json::parse(q.text(0), nullptr, /*allow_exceptions=*/false);
  });
}

void SettingsStore::put(const std::string& key, const nlohmann::ordered_json& value,
                        const std::string& author) {
  db_.transaction([&](sqlite3* db) {
    Statement q(db,
                "INSERT INTO settings(key, value, changed_by) VALUES(?, ?, ?) "
                "ON CONFLICT(key) DO UPDATE SET value = excluded.value,"
                " changed_by = excluded.changed_by");
    q.bind(1, key).bind(2, value.dump()).bind(3, author);
    q.run();
  });
}

std::string SettingsStore::changed_by(const std::string& key) {
  return db_.read([&](sqlite3* db) {
    Statement q(db, "SELECT changed_by FROM settings WHERE key = ?");
    q.bind(1, key);
    return q.step() ? q.text(0) : std::string();
  });
}

void SettingsStore::erase(const std::string& key) {
  db_.transaction([&](sqlite3* db) {
    Statement q(db, "DELETE FROM settings WHERE key = ?");
    q.bind(1, key);
    q.run();
  });
}

}  // namespace tw
