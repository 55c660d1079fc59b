/*
 * Reads and writes the n8n_connections table through sql::Database. Each API key is sealed with
 * the SecretBox before it is written and opened again on every read. All reads go through select,
 * which skips rows whose key does not open. update reads the row before and after its write.
 * record_round stores one collector round and keeps the earlier values for anything the round did
 * not learn.
 */
#include "server/connections/connection_store.h"

namespace tw {
namespace {

std::optional<int64_t> optional_integer(const sql::Statement& row, int column) {
  // SQL NULL becomes nullopt.
  return row.is_null(column) ? std::nullopt : std::optional<int64_t>(row.integer(column));
}

void bind_optional(sql::Statement& statement, int index, std::optional<int64_t> value) {
  // nullopt is bound as SQL NULL.
  if (value) {
    statement.bind(index, *value);
  } else {
    statement.bind_null(index);
  }
}

}  // namespace

std::vector<StoredConnection> ConnectionStore::select(std::optional<int64_t> id) {
  return db_.read([&](sql::Session& session) {
    auto rows = session.prepare(
        "SELECT id, name, url, api_key, newest_seen, collected_at, error FROM n8n_connections"
        " WHERE CAST(?1 AS BIGINT) IS NULL OR id = ?1 ORDER BY id");
    // With no id, ?1 is NULL and the WHERE matches every row; otherwise only rows with that id
    // match.
    bind_optional(*rows, 1, id);
    std::vector<StoredConnection> out;
    while (rows->step()) {
      // Column 3 holds the sealed key; a row whose key does not open is skipped.
      auto key = box_.open(rows->text(3));
      if (!key) continue;
      // Fields are read by their position in the SELECT: id, name, url and opened key,
      // newest_seen, collected_at, error.
      out.push_back({rows->integer(0),
                     rows->text(1),
                     {rows->text(2), *key},
                     optional_integer(*rows, 4),
                     optional_integer(*rows, 5),
                     rows->text(6)});
    }
    return out;
  });
}

std::vector<StoredConnection> ConnectionStore::all() { return select(std::nullopt); }

std::optional<StoredConnection> ConnectionStore::find(int64_t id) {
  auto found = select(id);
  // select orders by id, so this is the first row with that id.
  if (found.empty()) return std::nullopt;
  return found.front();
}

std::optional<StoredConnection> ConnectionStore::find(const N8nConnection& connection) {
  // Matches in memory against the opened keys; the first match in id order wins.
  for (StoredConnection& stored : all()) {
    if (stored.connection.base_url == connection.base_url &&
        stored.connection.api_key == connection.api_key) {
      return std::move(stored);
    }
  }
  return std::nullopt;
}

StoredConnection ConnectionStore::add(const std::string& name, const N8nConnection& connection) {
  // The key is sealed before the transaction, so only the sealed text reaches the database.
  const std::string sealed = box_.seal(connection.api_key);
  const int64_t id = db_.transaction([&](sql::Session& session) {
    auto insert = session.prepare(
        "INSERT INTO n8n_connections (name, url, api_key) VALUES (?1, ?2, ?3) RETURNING id");
    insert->bind(1, name).bind(2, connection.base_url).bind(3, sealed).step();
    // RETURNING id makes the new row's id readable after step().
    return insert->integer(0);
  });
  // Built without rereading the row: not yet collected, no error.
  return {id, name, connection, std::nullopt, std::nullopt, ""};
}

std::optional<StoredConnection> ConnectionStore::update(int64_t id, const std::string& name,
                                                        const N8nConnection& connection) {
  auto current = find(id);
  // nullopt both for an unknown id and for a row whose key no longer opens, since find goes
  // through select.
  if (!current) return std::nullopt;
  // Another n8n or key starts its listing afresh.
  const bool same_n8n = current->connection.base_url == connection.base_url &&
                        current->connection.api_key == connection.api_key;
  // The key is sealed again on every update, even when it is unchanged.
  const std::string sealed = box_.seal(connection.api_key);
  db_.transaction([&](sql::Session& session) {
    // A different address or key clears newest_seen, collected_at and error, so the collector
    // starts its listing afresh.
    session
        .prepare(same_n8n ? sql::Sql("UPDATE n8n_connections SET name = ?2, url = ?3,"
                                     " api_key = ?4 WHERE id = ?1")
                          : sql::Sql("UPDATE n8n_connections SET name = ?2, url = ?3,"
                                     " api_key = ?4, newest_seen = NULL, collected_at = NULL,"
                                     " error = '' WHERE id = ?1"))
        ->bind(1, id)
        .bind(2, name)
        .bind(3, connection.base_url)
        .bind(4, sealed)
        .run();
  });
  // The row is reread so the caller gets what is stored. This is nullopt if the row is gone by
  // then.
  return find(id);
}

bool ConnectionStore::remove(int64_t id) {
  return db_.transaction([&](sql::Session& session) {
    session.prepare("DELETE FROM n8n_connections WHERE id = ?1")->bind(1, id).run();
    // True only when the DELETE removed a row.
    return session.changes() > 0;
  });
}

void ConnectionStore::record_round(int64_t id, const RoundOutcome& outcome) {
  db_.transaction([&](sql::Session& session) {
    // COALESCE keeps the stored value whenever a field is bound as NULL, while error is always
    // overwritten. Example: a failed round keeps the old collected_at and sets the new error; a
    // good round with an empty error clears it.
    auto update = session.prepare(
        "UPDATE n8n_connections SET newest_seen = COALESCE(?2, newest_seen),"
        " collected_at = COALESCE(?3, collected_at), error = ?4 WHERE id = ?1");
    update->bind(1, id);
    bind_optional(*update, 2, outcome.newest_seen);
    bind_optional(*update, 3, outcome.collected_at);
    update->bind(4, outcome.error).run();
  });
}

bool connections_stored(sql::Database& db) {
  return db.read([](sql::Session& session) {
    // True when at least one row exists, whether or not its key still opens.
    return session.prepare("SELECT 1 FROM n8n_connections LIMIT 1")->step();
  });
}

}  // namespace tw
