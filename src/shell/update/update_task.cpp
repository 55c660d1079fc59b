/*
 * Runs one update pass through UpdateTaskHooks: create the updater and check for a release. It
 * then either tells the user once about a package-managed tree, or asks, installs and restarts.
 * Each step that can throw runs inside logged_step, so a failure ends the pass after at most one
 * log line.
 */
#include "shell/update/update_task.h"

#include <exception>

#include "shell/update/update_prompt.h"

namespace tw::shell {
namespace {

// Runs `step`; on failure writes `prefix` + the error, unless the run is ending.
template <typename Step>
bool logged_step(const UpdateTaskHooks& hooks, const std::stop_token& stop, const char* prefix,
                 Step&& step) {
  try {
    step();
    return true;
  } catch (const std::exception& e) {
    // Once a stop is requested, errors come from cancelled work and are dropped.
    if (!stop.stop_requested()) hooks.log(prefix + std::string(e.what()));
    return false;
  }
}

}  // namespace

void run_update_task(const UpdateTaskHooks& hooks, std::stop_token stop) {
  std::unique_ptr<Updater> updater;
  if (!logged_step(hooks, stop, "updater init failed: ", [&] { updater = hooks.make_updater(); })) {
    return;
  }
  std::optional<AvailableUpdate> update;
  if (!logged_step(hooks, stop, "update check failed (offline or endpoint not hosted yet): ",
                   [&] { update = updater->check(stop); }) ||
      !update) {
    return;
  }
  if (!updater->can_install()) {
    // claim_notice records the version, so this message appears only once per version.
    if (hooks.claim_notice(update->version)) {
      hooks.tell(kUpdatePromptTitle, package_update_message(update->version, update->notes), stop);
    }
    return;
  }
  if (!hooks.ask(kUpdatePromptTitle, update_prompt_message(update->version, update->notes), stop)) {
    return;
  }
  if (!logged_step(hooks, stop, "update install failed: ", [&] {
        // No progress is shown, so the callback ignores the counts.
        updater->download_and_install(
            *update, [](std::uint64_t, std::uint64_t) {}, stop);
      })) {
    return;
  }
  // Reached only after a successful swap. The backend stops before the new executable starts, and
  // the exit request comes last.
  hooks.stop_backend();
  hooks.restart();
  hooks.request_exit();
}

}  // namespace tw::shell
