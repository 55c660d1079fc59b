// What scheduled delivery sent, as stored, on each engine.

#include "server/delivery/delivery_log.h"

#include <gtest/gtest.h>

#include "support/engine_database.h"

namespace tw {
namespace {

// A fixed base time in milliseconds; offsets from it order the claims and finishes.
constexpr int64_t kAt = 1'800'000'000'000;

class DeliveryLogTest : public ::testing::TestWithParam<test::Engine> {
 protected:
  test::EngineDatabase db{GetParam()};
  DeliveryLog log{*db};
};

// A claim holds the key while it is being sent. After a failed finish the key can be claimed again
// only kRetryWaitMs after the failure, and after a successful one never.
TEST_P(DeliveryLogTest, AKeyIsClaimedOnceUntilItsSendingFails) {
  EXPECT_FALSE(log.attempt("report-2026-11"));
  ASSERT_TRUE(log.claim("report-2026-11", DeliveryKind::report, kAt));
  // Even kRetryWaitMs later the key is still being sent, so the claim is refused.
  EXPECT_FALSE(log.claim("report-2026-11", DeliveryKind::report, kAt + kRetryWaitMs))
      << "being sent";
  log.finish("report-2026-11", false, false, "550 mailbox unavailable", kAt + 1);

  // kAt + 2 is less than kRetryWaitMs after the failure at kAt + 1.
  EXPECT_FALSE(log.claim("report-2026-11", DeliveryKind::report, kAt + 2)) << "waits first";
  ASSERT_TRUE(log.claim("report-2026-11", DeliveryKind::report, kAt + 1 + kRetryWaitMs));
  const auto attempt = log.attempt("report-2026-11");
  ASSERT_TRUE(attempt);
  EXPECT_EQ(attempt->status, "sending");
  // attempts counts the claims, and at_ms is the time of the latest claim.
  EXPECT_EQ(attempt->attempts, 2);
  EXPECT_EQ(attempt->at_ms, kAt + 1 + kRetryWaitMs);

  log.finish("report-2026-11", true, false, "", kAt + 2 * kRetryWaitMs);
  EXPECT_FALSE(log.claim("report-2026-11", DeliveryKind::report, kAt + 10 * kRetryWaitMs))
      << "sent: never again";
}

// last_sent picks the latest delivered report; a later budget alert that failed does not count.
TEST_P(DeliveryLogTest, TheLastSentIsTheLatestReportNotAnAlert) {
  EXPECT_FALSE(log.last_sent());
  ASSERT_TRUE(log.claim("report-2026-10", DeliveryKind::report, kAt));
  // The second true marks the send as late, which shows up as the status "sent late".
  log.finish("report-2026-10", true, true, "", kAt + 5);
  ASSERT_TRUE(log.claim("budget-2026-11", DeliveryKind::budget_alert, kAt + 10));
  log.finish("budget-2026-11", false, false, "refused", kAt + 20);

  const auto last = log.last_sent();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->at_ms, kAt + 5);
  EXPECT_EQ(last->status, "sent late");
  EXPECT_EQ(last->error, "");
}

INSTANTIATE_TEST_SUITE_P(Engines, DeliveryLogTest, test::kEngines, test::engine_name);

}  // namespace
}  // namespace tw
