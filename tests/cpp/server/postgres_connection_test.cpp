/*
 * Runs pg::Connection against a real PostgreSQL server that the suite starts once, with a fresh
 * test database built for each test. The tests bind values as parameters and read them back typed,
 * and check that server failures become DomainError or DatabaseError of the right kind with their
 * SQLSTATE. They also check that connection failures explain themselves without echoing the
 * password, that transactions commit whole or roll back, and that a session advisory lock holds
 * across separate connections. Each test opens its own connections from the fixture database's
 * URL.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "server/storage/postgres/pg_connection.h"
#include "server/storage/postgres/pg_error.h"
#include "support/free_port.h"
#include "support/postgres_test_server.h"

namespace tw {
namespace {

using pg::Connection;
using pg::DatabaseError;
using pg::DatabaseUrl;

class PostgresConnection : public ::testing::Test {
 protected:
  // The server lives for the whole suite. database_ is built from *server_ whenever a test's
  // fixture is constructed, so this must run first, and gtest calls SetUpTestSuite before any test
  // of the suite.
  static void SetUpTestSuite() { server_ = std::make_unique<test::PostgresTestServer>(); }
  static void TearDownTestSuite() { server_.reset(); }

  Connection connect() const { return Connection(DatabaseUrl(database_.url())); }
  // Reads the port as the digits after the last colon of the server URL. std::stoi stops at the
  // first non-digit, so "...:5433/db" gives 5433.
  static int port() {
    const std::string& url = server_->url();
    return std::stoi(url.substr(url.rfind(':') + 1));
  }

  static std::unique_ptr<test::PostgresTestServer> server_;
  test::PostgresTestDatabase database_{*server_};
};

std::unique_ptr<test::PostgresTestServer> PostgresConnection::server_;

TEST_F(PostgresConnection, ValuesTravelApartFromTheStatement) {
  Connection db = connect();
  db.exec("CREATE TABLE notes (id BIGINT PRIMARY KEY, body TEXT, amount DOUBLE PRECISION)");
  struct Case {
    int64_t id;
    std::string body;
    double amount;
  };
  // Quotes with SQL text, an empty string, non-ASCII and placeholder-like characters, both int64
  // extremes and a negative zero must all come back unchanged, since the values travel apart from
  // the statement.
  const Case cases[] = {
      {1, "O'Brien\"; DROP TABLE notes; --", 0.1},
      {2, "", -2.5e-300},
      {3, "Grüße 🚀 \\x00 $1 ?", 1e300},
      {std::numeric_limits<int64_t>::max(), "max", 0},
      {std::numeric_limits<int64_t>::min(), "min", -0.0},
  };
  for (const Case& c : cases) {
    db.exec("INSERT INTO notes VALUES ($1, $2, $3)", {c.id, c.body, c.amount});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const pg::Result row = db.exec("SELECT id, body, amount FROM notes WHERE id = $1", {c.id});
    ASSERT_EQ(row.rows(), 1);
    EXPECT_EQ(row.integer(0, 0), c.id);
    EXPECT_EQ(row.text(0, 1), c.body);
    EXPECT_EQ(row.real(0, 2), c.amount);
  }
  // Five rows show that each insert added its own row and that the injection text dropped nothing.
  EXPECT_EQ(db.exec("SELECT count(*) FROM notes").integer(0, 0), std::size(cases));
}

TEST_F(PostgresConnection, NullsBooleansAndCountsReadBack) {
  Connection db = connect();
  // An empty optional binds as NULL, and an engaged one binds its value.
  const std::optional<int64_t> none;
  const pg::Result row = db.exec("SELECT $1::bigint, $2::boolean, $3::boolean, $4::bigint",
                                 {none, true, false, std::optional<int64_t>(7)});
  EXPECT_TRUE(row.is_null(0, 0));
  EXPECT_THROW(row.integer(0, 0), DomainError);  // NULL where a value is required
  EXPECT_TRUE(row.boolean(0, 1));
  EXPECT_FALSE(row.boolean(0, 2));
  EXPECT_EQ(row.integer(0, 3), 7);
  EXPECT_THROW(row.text(1, 0), DomainError);  // no such row

  db.exec("CREATE TABLE counted (n BIGINT)");
  db.exec("INSERT INTO counted SELECT generate_series(1, 5)");
  // The rows hold 1 to 5, and n > 2 matches 3, 4 and 5, so affected() reports 3.
  EXPECT_EQ(db.exec("UPDATE counted SET n = n + 1 WHERE n > $1", {2}).affected(), 3);
}

TEST_F(PostgresConnection, TextWithANulCharacterIsRefused) {
  try {
    // The refusal comes when the parameter is built, before any statement reaches the server.
    pg::Param param(std::string("a\0b", 3));
    FAIL() << "accepted a NUL";
  } catch (const DomainError& e) {
    EXPECT_EQ(e.kind, ErrorKind::kInvalidInput);
  }
}

TEST_F(PostgresConnection, FailuresAreDomainErrorsByTheirKind) {
  Connection db = connect();
  db.exec("CREATE TABLE keyed (k TEXT PRIMARY KEY)");
  db.exec("INSERT INTO keyed VALUES ($1)", {"once"});
  struct Case {
    std::function<void()> run;
    ErrorKind kind;
    std::string sqlstate;
  };
  // A unique violation (23505) maps to kConflict, an invalid text representation (22P02) to
  // kInvalidInput, and an undefined table (42P01) to kInternal.
  const Case cases[] = {
      {[&] { db.exec("INSERT INTO keyed VALUES ($1)", {"once"}); }, ErrorKind::kConflict, "23505"},
      {[&] { db.exec("SELECT $1::bigint", {"twelve"}); }, ErrorKind::kInvalidInput, "22P02"},
      {[&] { db.exec("SELECT * FROM no_such_table"); }, ErrorKind::kInternal, "42P01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sqlstate);
    try {
      c.run();
      ADD_FAILURE() << "no error";
    } catch (const DatabaseError& e) {
      EXPECT_EQ(e.kind, c.kind);
      EXPECT_EQ(e.sqlstate, c.sqlstate);
      // "once" is the bound value in the duplicate-key case, so the message must not quote it.
      EXPECT_EQ(std::string(e.what()).find("once"), std::string::npos) << "row values stay out";
    }
  }
  // The connection is still usable after each failure.
  EXPECT_EQ(db.exec("SELECT 1").integer(0, 0), 1);
}

TEST_F(PostgresConnection, BadUrlsAndRefusedConnectionsSayWhyWithoutThePassword) {
  const std::string secret = "s3cret-Pa55";
  const std::string good_host = "127.0.0.1:" + std::to_string(port());
  struct Case {
    std::string url;
    std::string says;
  };
  // The password sits in every URL, once directly before a bad percent escape. Each message must
  // name the cause yet never contain the password. The causes are a wrong scheme or no scheme, an
  // unreadable escape, a non-numeric port option, a port where nothing listens, and a user the
  // server rejects.
  const Case cases[] = {
      {"mysql://tw:" + secret + "@" + good_host + "/tokenwarden", "postgresql://"},
      {"tw:" + secret + "@" + good_host, "postgresql://"},
      {"postgresql://tw:" + secret + "%zz@" + good_host + "/tokenwarden", "cannot be read"},
      {"postgresql://tw:" + secret + "@" + good_host + "/tokenwarden?port=abc", "cannot"},
      {"postgresql://tw:" + secret + "@127.0.0.1:" + std::to_string(test::free_port()) + "/tw",
       "cannot connect"},
      {"postgresql://tokenwarden:" + secret + "@" + good_host + "/tokenwarden",
       "password authentication failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    try {
      Connection db{DatabaseUrl(c.url)};
      ADD_FAILURE() << "connected";
    } catch (const DomainError& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(c.says), std::string::npos) << message;
      EXPECT_EQ(message.find(secret), std::string::npos) << message;
    }
  }
}

TEST_F(PostgresConnection, ATransactionCommitsWholeOrNotAtAll) {
  Connection db = connect();
  db.exec("CREATE TABLE moves (n BIGINT PRIMARY KEY)");
  const auto count = [&db] { return db.exec("SELECT count(*) FROM moves").integer(0, 0); };

  // An exception from the body rolls back the insert and comes out of transaction as the same
  // type.
  EXPECT_THROW(db.transaction([](Connection& tx) {
    tx.exec("INSERT INTO moves VALUES (1)");
    throw std::runtime_error("stopped half-way");
  }),
               std::runtime_error);
  EXPECT_EQ(count(), 0);

  // A failed statement whose error was caught: the commit must not pass.
  EXPECT_THROW(db.transaction([](Connection& tx) {
    tx.exec("INSERT INTO moves VALUES (2)");
    try {
      // This insert fails on the duplicate key. Catching it here still leaves the transaction
      // failed on the server, so the commit must throw and row 2 must not remain.
      tx.exec("INSERT INTO moves VALUES (2)");
    } catch (const DomainError&) {
    }
  }),
               DomainError);
  EXPECT_EQ(count(), 0);

  // The body's return value is handed back by transaction, and inside the body its own uncommitted
  // rows are visible.
  const int64_t written = db.transaction([](Connection& tx) {
    tx.exec("INSERT INTO moves VALUES (3), (4)");
    return tx.exec("SELECT count(*) FROM moves").integer(0, 0);
  });
  EXPECT_EQ(written, 2);
  EXPECT_EQ(count(), 2);

  // Starting a transaction inside a transaction is refused with DomainError.
  EXPECT_THROW(db.transaction([](Connection& tx) { tx.transaction([](Connection&) {}); }),
               DomainError);
}

// The building block of electing one collector among replicas.
TEST_F(PostgresConnection, ASessionLockIsRefusedToOthersUntilItsHolderCloses) {
  // Any fixed key works, as long as all three sessions use the same one.
  static constexpr int64_t kLock = 0x746f6b656e;
  const auto try_lock = [](Connection& db) {
    return db.exec("SELECT pg_try_advisory_lock($1)", {kLock}).boolean(0, 0);
  };
  Connection second = connect();
  {
    Connection first = connect();
    ASSERT_TRUE(try_lock(first));
    // A session advisory lock can be taken again by the session that holds it.
    EXPECT_TRUE(try_lock(first)) << "the holder takes it again";
    EXPECT_FALSE(try_lock(second));
    EXPECT_FALSE(try_lock(second));
  }
  // The server frees it once the first session's backend has ended.
  bool taken = false;
  // Polls up to 500 times at 10 ms, about five seconds in all, because the closed session's
  // backend ends on the server some time after the client closes.
  for (int i = 0; i < 500 && !taken; ++i) {
    taken = try_lock(second);
    if (!taken) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(taken);
  Connection third = connect();
  // The second session now holds the lock, so a third is refused.
  EXPECT_FALSE(try_lock(third));
}

}  // namespace
}  // namespace tw
