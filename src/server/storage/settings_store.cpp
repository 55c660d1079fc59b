/*
 * Keeps each settings document as one row of the settings table, its JSON text in value and its
 * last writer in changed_by. Every call is its own unit of work: reads run through db_.read and
 * writes through db_.transaction.
 */
#include "server/storage/settings_store.h"

namespace tw {

std::optional<nlohmann::ordered_json> SettingsStore::get(const std::string& key) {
  return db_.read([&](sql::Session& session) -> std::optional<nlohmann::ordered_json> {
    auto q = session.prepare("SELECT value FROM settings WHERE key = ?");
    q->bind(1, key);
    // A missing row gives nullopt. With exceptions off, stored text that is not valid JSON parses
    // to a discarded value instead of throwing.
    if (!q->step()) return std::nullopt;
    return nlohmann::ordered_json::parse(q->text(0), nullptr, /*allow_exceptions=*/false);
  });
}

void SettingsStore::put(const std::string& key, const nlohmann::ordered_json& value,
                        const std::string& author) {
  // The upsert replaces both value and changed_by, so a put with an empty author clears the name
  // stored before.
  db_.transaction([&](sql::Session& session) {
    session
        .prepare(
            "INSERT INTO settings(key, value, changed_by) VALUES(?, ?, ?) "
            "ON CONFLICT(key) DO UPDATE SET value = excluded.value,"
            " changed_by = excluded.changed_by")
        ->bind(1, key)
        .bind(2, value.dump())
        .bind(3, author)
        .run();
  });
}

std::string SettingsStore::changed_by(const std::string& key) {
  return db_.read([&](sql::Session& session) {
    auto q = session.prepare("SELECT changed_by FROM settings WHERE key = ?");
    q->bind(1, key);
    // An absent key and an empty stored name both give "".
    return q->step() ? q->text(0) : std::string();
  });
}

void SettingsStore::erase(const std::string& key) {
  db_.transaction([&](sql::Session& session) {
    session.prepare("DELETE FROM settings WHERE key = ?")->bind(1, key).run();
  });
}

}  // namespace tw
