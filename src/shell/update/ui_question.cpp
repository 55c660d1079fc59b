#include "shell/update/ui_question.h"

#include <condition_variable>
#include <functional>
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

// Runs `dialog` on the UI thread and waits for its answer; nothing when `stop`
// comes first, and a dialog still queued then is never shown.
std::optional<bool> wait_for_dialog(WindowShell& shell, std::function<bool()> dialog,
                                    const std::stop_token& stop) {
  auto exchange = std::make_shared<Exchange>();
  shell.post_to_ui([exchange, dialog = std::move(dialog)] {
    {
      std::lock_guard lock(exchange->mutex);
      if (exchange->abandoned) return;
    }
    const bool answer = dialog();
    std::lock_guard lock(exchange->mutex);
    exchange->answer = answer;
    exchange->answered.notify_all();
  });
  std::unique_lock lock(exchange->mutex);
  exchange->answered.wait(lock, stop, [&] { return exchange->answer.has_value(); });
  exchange->abandoned = !exchange->answer;
  return exchange->answer;
}

}  // namespace

bool ask_yes_no_on_ui(WindowShell& shell, Dialogs& dialogs, const std::string& title,
                      const std::string& message, std::stop_token stop) {
  return wait_for_dialog(
             shell, [&dialogs, title, message] { return dialogs.yes_no(title, message); }, stop)
      .value_or(false);
}

void tell_on_ui(WindowShell& shell, Dialogs& dialogs, const std::string& title,
                const std::string& message, std::stop_token stop) {
  (void)wait_for_dialog(
      shell,
      [&dialogs, title, message] {
        dialogs.message(title, message);
        return true;
      },
      stop);
}

}  // namespace tw::shell
