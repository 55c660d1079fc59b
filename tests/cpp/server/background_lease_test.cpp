// The lease that elects the one service running the background work, against
// a real PostgreSQL: one holder among several, a takeover when the holder's
// session ends as it does when its process is killed, an unreachable database
// that is not held and never throws; and the lone service that always holds.

#include "server/lease/background_lease.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "server/lease/postgres_lease.h"
#include "server/lease/sole_process_lease.h"
#include "server/storage/postgres/pg_connection.h"
#include "support/free_port.h"
#include "support/postgres_test_server.h"

namespace tw {
namespace {

class PostgresLeaseTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = std::make_unique<test::PostgresTestServer>(); }
  static void TearDownTestSuite() { server_.reset(); }

  std::unique_ptr<PostgresLease> lease() const {
    return std::make_unique<PostgresLease>(pg::DatabaseUrl(database_.url()));
  }
  // The sessions that hold the lease's lock now.
  int64_t holders() const {
    return admin()
        .exec(
            "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND granted "
            "AND (classid::bigint << 32) | objid::bigint = $1",
            {PostgresLease::kKey})
        .integer(0, 0);
  }
  // What the server sees when the holder's process is killed: its session
  // ends. Returns once the backend has gone, with how many were ended.
  int64_t end_holders_session() const {
    return admin()
        .exec(
            "SELECT count(*) FILTER (WHERE pg_terminate_backend(pid, 5000)) "
            "FROM pg_locks WHERE locktype = 'advisory' AND granted "
            "AND (classid::bigint << 32) | objid::bigint = $1",
            {PostgresLease::kKey})
        .integer(0, 0);
  }
  pg::Connection admin() const { return pg::Connection(pg::DatabaseUrl(database_.url())); }
  // A closed session's lock is freed once the server sees the socket close.
  static bool taken_soon(PostgresLease& lease) {
    for (int i = 0; i < 500; ++i) {
      if (lease.hold()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  static std::unique_ptr<test::PostgresTestServer> server_;
  test::PostgresTestDatabase database_{*server_};
};

std::unique_ptr<test::PostgresTestServer> PostgresLeaseTest::server_;

TEST_F(PostgresLeaseTest, ExactlyOneServiceHoldsIt) {
  auto first = lease();
  auto second = lease();
  EXPECT_TRUE(first->held()) << "the first service takes it as it starts";
  EXPECT_EQ(holders(), 1);
  EXPECT_FALSE(second->held());
  for (int round = 0; round < 3; ++round) {
    EXPECT_TRUE(first->hold());
    EXPECT_FALSE(second->hold());
  }
  EXPECT_TRUE(first->held());
  EXPECT_FALSE(second->held());

  // Kept across rounds without stacking: one close frees it.
  first.reset();
  EXPECT_TRUE(taken_soon(*second));
  EXPECT_FALSE(lease()->held());
}

TEST_F(PostgresLeaseTest, WhenTheHoldersSessionEndsAnotherTakesItAtItsNextHold) {
  auto first = lease();
  auto second = lease();
  ASSERT_TRUE(first->held());

  ASSERT_EQ(end_holders_session(), 1);
  EXPECT_TRUE(second->hold()) << "at its next hold, not a round later";
  // The old holder finds its session gone, connects again and is refused.
  EXPECT_FALSE(first->hold());
  EXPECT_FALSE(first->held());
  EXPECT_FALSE(first->hold());
  EXPECT_EQ(holders(), 1);

  // It takes it back once it is free.
  second.reset();
  EXPECT_TRUE(taken_soon(*first));
  EXPECT_TRUE(first->held());
}

TEST_F(PostgresLeaseTest, AnUnreachableDatabaseIsNotHeldAndItsPasswordIsNotLogged) {
  const std::string url =
      "postgresql://tw:lease-secret-pw@127.0.0.1:" + std::to_string(test::free_port()) +
      "/tokenwarden";
  testing::internal::CaptureStderr();
  bool held = true;
  EXPECT_NO_THROW({
    PostgresLease unreachable{pg::DatabaseUrl(url)};
    held = unreachable.held() || unreachable.hold();
  });
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(held);
  EXPECT_NE(log.find("127.0.0.1"), std::string::npos) << log;
  EXPECT_EQ(log.find("lease-secret-pw"), std::string::npos) << log;
}

TEST(SoleProcessLeaseTest, ALoneServiceAlwaysHoldsIt) {
  SoleProcessLease sole;
  EXPECT_TRUE(sole.held());
  EXPECT_TRUE(sole.hold());
  EXPECT_TRUE(sole.held());
}

}  // namespace
}  // namespace tw
