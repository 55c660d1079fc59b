#include "shell/update/ui_question.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace tw::shell {
namespace {

// Shared by the waiting worker and the UI task, whichever ends last.
struct Exchange {
  std::mutex mutex;
  std::condition_variable_any answered;
  std::optional<bool> answer;
  bool abandoned = false;
};

}  // namespace

bool ask_yes_no_on_ui(WindowShell& shell, Dialogs& dialogs, const std::string& title,
                      const std::string& message, std::stop_token stop) {
  auto exchange = std::make_shared<Exchange>();
  shell.post_to_ui([exchange, &dialogs, title, message] {
    {
      std::lock_guard lock(exchange->mutex);
      if (exchange->abandoned) return;
    }
    const bool yes = dialogs.yes_no(title, message);
    std::lock_guard lock(exchange->mutex);
    exchange->answer = yes;
    exchange->answered.notify_all();
  });
  std::unique_lock lock(exchange->mutex);
  exchange->answered.wait(lock, stop, [&] { return exchange->answer.has_value(); });
  exchange->abandoned = !exchange->answer;
  return exchange->answer.value_or(false);
}

}  // namespace tw::shell
