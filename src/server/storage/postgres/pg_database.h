#pragma once
// The stores' database on a PostgreSQL server: a few connections, each used by
// one thread at a time, opened as work needs them up to a limit. Opening brings
// the schema up to date. Write transactions hold a transaction-level advisory
// lock, so writes run one at a time across every service on the database, as
// they do on SQLite; reads run beside them on a read-only snapshot.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/storage/postgres/pg_connection.h"
#include "server/storage/sql/database.h"

namespace tw::pg {

class PostgresDatabase : public sql::Database {
 public:
  static constexpr int kConnections = 4;

  // Connects and migrates; throws a DomainError without the password.
  explicit PostgresDatabase(DatabaseUrl url, int connections = kConnections);

  std::string_view engine() const override { return "postgresql"; }

 protected:
  void in_transaction(const Unit& unit) override;
  void in_read(const Unit& unit) override;

 private:
  // A connection taken for one unit of work; a broken one is not given back.
  class Lease {
   public:
    explicit Lease(PostgresDatabase& owner);
    ~Lease();
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Connection& operator*() { return *connection_; }

   private:
    PostgresDatabase& owner_;
    std::unique_ptr<Connection> connection_;
  };

  void migrate();

  DatabaseUrl url_;
  int capacity_;
  // mutex_ guards open_ (connections in use or free) and free_; freed_ waits on it.
  int open_ = 0;
  std::vector<std::unique_ptr<Connection>> free_;
  std::mutex mutex_;
  std::condition_variable freed_;
};

}  // namespace tw::pg
