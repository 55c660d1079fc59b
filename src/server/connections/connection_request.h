#pragma once
// A stored connection as the page sends it (POST, PUT) and reads it back:
// every field checked, the key shown by its last four characters only.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "server/connections/connection_store.h"

namespace tw {

inline constexpr size_t kMaxConnectionName = 100;

struct ConnectionChange {
  std::string name;
  N8nConnection connection;
  bool new_n8n = false;  // another address or key: to be checked against n8n
};

// From a POST body {"name", "url", "apiKey"}; an empty name becomes the host.
// Throws an invalid-input DomainError naming the field.
ConnectionChange new_connection(const nlohmann::ordered_json& body);
// From a PUT body: fields left out keep their value; a new URL needs the key
// again, since the stored one belongs to the old address.
ConnectionChange changed_connection(const StoredConnection& current,
                                    const nlohmann::ordered_json& body);

// {"id", "name", "url", "apiKey": "••••" and its last four, "lastCollectedAt",
// "lastError"}.
nlohmann::ordered_json connection_reply(const StoredConnection& stored);

}  // namespace tw
