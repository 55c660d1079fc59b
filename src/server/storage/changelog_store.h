#pragma once
// Model and credential changes written back to n8n, each stamped with the time
// it was stored and who made it.

#include <nlohmann/json.hpp>

#include "server/storage/sql/database.h"

namespace tw {

class ChangelogStore {
 public:
  explicit ChangelogStore(sql::Database& db) : db_(db) {}

  // Validates every entry first, then stores them all in one transaction.
  // `author`: the person's name; empty when nobody was named.
  void append(const nlohmann::ordered_json& entries, const std::string& author);
  // Newest first, each with "author" when it has one.
  nlohmann::ordered_json list();

 private:
  sql::Database& db_;
};

}  // namespace tw
