/*
 * Two threads race to stop one SidecarChild; the test expects the child handle killed once,
 * exactly one stop reporting it, and a later stop returning false with no second kill.
 */
#include "shell/backend/sidecar_child.h"

#include <gtest/gtest.h>

#include <thread>

using namespace tw::shell;

namespace {

class CountingHandle : public ChildHandle {
 public:
  explicit CountingHandle(std::atomic<int>& kills) : kills_(kills) {}
  bool kill() override {
    ++kills_;
    return false;  // as if the child had died already: ignored
  }

 private:
  std::atomic<int>& kills_;
};

TEST(SidecarChild, StopsOnceWhoeverComesFirst) {
  std::atomic<int> kills = 0;
  SidecarChild sidecar(std::make_unique<CountingHandle>(kills));
  std::atomic<int> found = 0;
  {
    // Both jthreads join when the block ends, so both stops have returned before the counts are
    // read.
    std::jthread exit_handler([&] { found += sidecar.stop(); });
    std::jthread update_task([&] { found += sidecar.stop(); });
  }
  EXPECT_EQ(found, 1);
  EXPECT_EQ(kills, 1);
  EXPECT_FALSE(sidecar.stop());
  EXPECT_EQ(kills, 1);
}

}  // namespace
