/*
 * Exercises LockFileSingleInstance in a temporary runtime folder: a second instance under the same
 * name must fail to become primary and make the primary's callback run, and a file left at the
 * socket path by an earlier primary must not block a new one.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>

#include "shell/platform/linux/lock_file_single_instance.h"
#include "support/temp_dir.h"

using namespace tw::shell;

namespace {

TEST(LockFileSingleInstance, ASecondLaunchTellsThePrimaryAndStops) {
  tw::test::TempDir runtime;
  std::mutex mutex;
  std::condition_variable told;
  int second_launches = 0;

  LockFileSingleInstance primary(runtime.path(), "app.test");
  ASSERT_TRUE(primary.become_primary([&] {
    std::lock_guard lock(mutex);
    ++second_launches;
    told.notify_all();
  }));
  {
    LockFileSingleInstance second(runtime.path(), "app.test");
    EXPECT_FALSE(second.become_primary([] { FAIL() << "the second launch is never primary"; }));
  }
  std::unique_lock lock(mutex);
  // The callback may run on another thread, so the test waits on the condition variable until
  // exactly one second launch is counted.
  told.wait(lock, [&] { return second_launches == 1; });
  EXPECT_TRUE(std::filesystem::exists(runtime.path() / "app.test.sock"))
      << "the second launch leaves the primary's socket alone";
}

TEST(LockFileSingleInstance, AStaleSocketDoesNotBlockTheNextPrimary) {
  tw::test::TempDir runtime;
  {
    LockFileSingleInstance first(runtime.path(), "app.test");
    ASSERT_TRUE(first.become_primary([] {}));
  }
  // Leaves an ordinary file at the socket's path so the next primary finds it stale.
  std::ofstream(runtime.path() / "app.test.sock") << "left behind";
  LockFileSingleInstance next(runtime.path(), "app.test");
  EXPECT_TRUE(next.become_primary([] {}));
}

}  // namespace
