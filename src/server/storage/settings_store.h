#pragma once
// Small JSON documents kept by name (the user's price table, report settings).

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "server/storage/sql/database.h"

namespace tw {

class SettingsStore {
 public:
  explicit SettingsStore(sql::Database& db) : db_(db) {}

  std::optional<nlohmann::ordered_json> get(const std::string& key);
  void put(const std::string& key, const nlohmann::ordered_json& value);
  void erase(const std::string& key);

 private:
  sql::Database& db_;
};

}  // namespace tw
