#pragma once
// The n8n connections the service follows, in the database: a name, the base URL and
// the API key sealed at rest, with what the collector last did with each.
// Keys are opened only to talk to n8n; replies show their last four characters.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "server/delivery/secret_box.h"
#include "server/n8n/n8n_connection.h"
#include "server/storage/sql/database.h"

namespace tw {

struct StoredConnection {
  int64_t id = 0;
  std::string name;
  N8nConnection connection;
  std::optional<int64_t> newest_seen;   // newest execution id the collector listed
  std::optional<int64_t> collected_at;  // epoch ms of its last listing that went through
  std::string error;                    // what failed in the collector's last round
};

// What one collector round learnt about a connection.
struct RoundOutcome {
  std::optional<int64_t> newest_seen;
  std::optional<int64_t> collected_at;  // nullopt: the listing failed, the last one stays
  std::string error;
};

class ConnectionStore {
 public:
  ConnectionStore(sql::Database& db, SecretBox box) : db_(db), box_(std::move(box)) {}

  // Oldest first. A key that no longer opens (its sealing key was lost)
  // leaves the connection out: it cannot be used until entered again.
  std::vector<StoredConnection> all();
  std::optional<StoredConnection> find(int64_t id);
  // The stored connection to the same n8n with the same key.
  std::optional<StoredConnection> find(const N8nConnection& connection);

  StoredConnection add(const std::string& name, const N8nConnection& connection);
  // Nullopt when no connection has that id.
  std::optional<StoredConnection> update(int64_t id, const std::string& name,
                                         const N8nConnection& connection);
  bool remove(int64_t id);
  // Does nothing when the connection was removed meanwhile.
  void record_round(int64_t id, const RoundOutcome& outcome);

 private:
  // Every connection, or the one with `id`.
  std::vector<StoredConnection> select(std::optional<int64_t> id);

  sql::Database& db_;
  SecretBox box_;
};

// Whether any connection is stored: their keys are sealed, so a lost sealing
// key must not be replaced silently.
bool connections_stored(sql::Database& db);

}  // namespace tw
