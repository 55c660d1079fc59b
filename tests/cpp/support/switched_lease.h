#pragma once
// A background lease a test grants or withdraws, counting how often it was
// asked, so a test can wait for the rounds that asked without sleeping blind.

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "server/lease/background_lease.h"

namespace tw::test {

class SwitchedLease : public BackgroundLease {
 public:
  explicit SwitchedLease(bool granted_at_first = true) : granted(granted_at_first) {}

  bool hold() override {
    last_ = granted.load();
    ++asked;
    return last_;
  }
  bool held() const override { return last_; }

  std::atomic<bool> granted;
  std::atomic<int> asked{0};

 private:
  std::atomic<bool> last_{true};
};

// Whether `done` came true within a few seconds, looking every millisecond.
inline bool soon(const std::function<bool()>& done) {
  for (int i = 0; i < 10000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

}  // namespace tw::test
