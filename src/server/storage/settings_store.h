#pragma once
// Small JSON documents kept by name (the user's price table, report settings),
// each with the name of who wrote it last.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "server/storage/sql/database.h"

namespace tw {

class SettingsStore {
 public:
  explicit SettingsStore(sql::Database& db) : db_(db) {}

  std::optional<nlohmann::ordered_json> get(const std::string& key);
  // `author`: the person's name; empty when nobody was named.
  void put(const std::string& key, const nlohmann::ordered_json& value, const std::string& author);
  // Who wrote the document last; empty when nobody was named or it is absent.
  std::string changed_by(const std::string& key);
  void erase(const std::string& key);

 private:
  sql::Database& db_;
};

}  // namespace tw
