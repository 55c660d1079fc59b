/*
 * Tests ask_yes_no_on_ui from a worker thread against a shell whose UI thread is the test itself:
 * QueueingShell holds posted tasks until run_one runs the oldest. The worker must block until the
 * queued question runs, then return the dialog's answer; a stop request before that makes it
 * return false, and the question, run later, is not shown.
 */
#include "shell/update/ui_question.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <queue>

#include "fake_platform.h"

using namespace tw::shell;
using namespace tw::shell::test;

namespace {

// A UI thread of its own: tasks queue up until the test runs them there.
class QueueingShell : public FakeWindowShell {
 public:
  using FakeWindowShell::FakeWindowShell;
  void post_to_ui(std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    tasks_.push(std::move(task));
    posted_.notify_all();
  }
  // Blocks until a task is queued, then runs it outside the lock so the task can post again
  // without deadlocking.
  void run_one() {
    std::unique_lock lock(mutex_);
    posted_.wait(lock, [this] { return !tasks_.empty(); });
    auto task = std::move(tasks_.front());
    tasks_.pop();
    lock.unlock();
    task();
  }

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::queue<std::function<void()>> tasks_;
};

TEST(UiQuestion, AsksOnTheUiThreadWhileTheWorkerWaits) {
  Journal journal;
  QueueingShell shell(journal);
  FakeDialogs dialogs;
  for (bool answer : {true, false}) {
    dialogs.answer = answer;
    auto worker = std::async(std::launch::async, [&] {
      return ask_yes_no_on_ui(shell, dialogs, "标题", "问题", std::stop_token());
    });
    // A 50 ms timeout shows the worker is still blocked before the UI side has run anything.
    EXPECT_EQ(worker.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout)
        << "waits for the answer";
    shell.run_one();
    EXPECT_EQ(worker.get(), answer);
  }
  EXPECT_EQ(dialogs.asked, (std::vector<std::string>{"标题|问题", "标题|问题"}));
}

TEST(UiQuestion, StopBeforeTheAnswerIsNoAndTheQuestionIsNeverShown) {
  Journal journal;
  QueueingShell shell(journal);
  FakeDialogs dialogs;
  std::stop_source stop;
  auto worker = std::async(std::launch::async, [&] {
    return ask_yes_no_on_ui(shell, dialogs, "标题", "问题", stop.get_token());
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  stop.request_stop();
  EXPECT_FALSE(worker.get());
  shell.run_one();  // the UI loop gets to the question only now
  EXPECT_TRUE(dialogs.asked.empty());
}

}  // namespace
