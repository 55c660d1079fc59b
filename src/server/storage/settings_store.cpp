#include "server/storage/settings_store.h"

namespace tw {

std::optional<nlohmann::ordered_json> SettingsStore::get(const std::string& key) {
  return db_.read([&](sql::Session& session) -> std::optional<nlohmann::ordered_json> {
    auto q = session.prepare("SELECT value FROM settings WHERE key = ?");
    q->bind(1, key);
    if (!q->step()) return std::nullopt;
    return nlohmann::ordered_json::parse(q->text(0), nullptr, /*allow_exceptions=*/false);
  });
}

void SettingsStore::put(const std::string& key, const nlohmann::ordered_json& value) {
  db_.transaction([&](sql::Session& session) {
    session
        .prepare(
            "INSERT INTO settings(key, value) VALUES(?, ?) "
            "ON CONFLICT(key) DO UPDATE SET value = excluded.value")
        ->bind(1, key)
        .bind(2, value.dump())
        .run();
  });
}

void SettingsStore::erase(const std::string& key) {
  db_.transaction([&](sql::Session& session) {
    session.prepare("DELETE FROM settings WHERE key = ?")->bind(1, key).run();
  });
}

}  // namespace tw
