/*
 * Starts the backend again after it ends by itself. The output relay calls next_child when a
 * child's events end. next_child asks the RestartBudget for a pause, based on how long the last
 * child ran, waits it out unless stopped, and relaunches through SidecarChild. how_it_ended turns
 * the last event into the reason written to the log. A failed launch loops back for another pause,
 * with that failure as the new reason.
 */
#include "shell/backend/backend_restarts.h"

#include <fmt/format.h>

#include <condition_variable>
#include <mutex>

namespace tw::shell {
namespace {

using std::chrono::milliseconds;

// False when `stop` came before the pause was over.
bool pause_for(milliseconds pause, const std::stop_token& stop) {
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock lock(mutex);
  // The predicate never holds, so wait_for returns false both on timeout and on stop; the stop
  // check tells them apart. The result is true only when the whole pause passed without a stop.
  return !wake.wait_for(lock, stop, pause, [] { return false; }) && !stop.stop_requested();
}

}  // namespace

std::string how_it_ended(const std::optional<ChildEvent>& last) {
  if (!last) return "its output closed";
  // A signal wins over an exit code. A Terminated event with neither falls through to "its output
  // closed".
  if (last->kind == ChildEvent::Kind::Terminated) {
    if (last->exit_signal) return fmt::format("signal {}", *last->exit_signal);
    if (last->exit_code) return fmt::format("exit code {}", *last->exit_code);
  }
  if (last->kind == ChildEvent::Kind::Error) return last->text;
  return "its output closed";
}

BackendRestarts::BackendRestarts(SidecarChild& sidecar, std::function<SpawnedChild()> spawn,
                                 RestartPolicy policy, Log log)
    : sidecar_(sidecar),
      spawn_(std::move(spawn)),
      budget_(policy),
      log_(std::move(log)),
      started_(std::chrono::steady_clock::now()) {}

std::unique_ptr<ChildEvents> BackendRestarts::next_child(const std::optional<ChildEvent>& last,
                                                         std::stop_token stop) {
  // Checked before any pause, so a deliberate stop is neither logged as a crash nor restarted.
  if (sidecar_.stopped()) return nullptr;  // killed on purpose: exit or update
  std::string why = "the backend ended (" + how_it_ended(last) + ")";
  for (;;) {
    // Measured from the last start, so a child that outlived stable_after resets the budget. With
    // the defaults, a crash after 90 s gets the 500 ms pause again.
    const auto ran_for =
        std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - started_);
    const auto pause = budget_.next_pause(ran_for);
    if (!pause) {
      log_(fmt::format("{}; not starting it again after {} restarts", why, budget_.max_restarts()));
      return nullptr;
    }
    log_(fmt::format("{}; starting it again in {} ms (restart {} of {})", why, pause->count(),
                     budget_.restarts_used(), budget_.max_restarts()));
    if (!pause_for(*pause, stop)) return nullptr;
    // Reset before the launch, so the next ran_for counts from this start even when the launch
    // throws.
    started_ = std::chrono::steady_clock::now();
    try {
      return sidecar_.relaunch(spawn_);
    } catch (const std::exception& e) {
      // A throwing spawn has already used one restart, so the next round gets the doubled pause or
      // gives up.
      why = std::string("the backend could not be started again (") + e.what() + ")";
    }
  }
}

}  // namespace tw::shell
