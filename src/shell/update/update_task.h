#pragma once
// The update check of one run: check, ask, install, stop the backend, start the
// executable again and exit. Every failure is one line on standard error. An
// installation this user cannot replace (a system package) is never offered
// for install: the user is told once per version to update it from its package.

#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "shell/update/updater.h"

namespace tw::shell {

struct UpdateTaskHooks {
  std::function<std::unique_ptr<Updater>()> make_updater;  // throws when it cannot be set up
  // Shows the Yes/No prompt and waits for it; false for No or when stopped first.
  std::function<bool(const std::string& title, const std::string& message, std::stop_token)> ask;
  // Shows a message and waits until it is closed or stopped.
  std::function<void(const std::string& title, const std::string& message, std::stop_token)> tell;
  // True the first time for a version (across runs), which is then recorded.
  std::function<bool(const std::string& version)> claim_notice;
  std::function<void()> stop_backend;
  std::function<void()> restart;  // starts the running executable again, errors ignored
  std::function<void()> request_exit;
  std::function<void(const std::string& line)> log;
};

// Runs on a worker thread, never on the UI thread. A stop request (the
// application ending) ends it quietly.
void run_update_task(const UpdateTaskHooks& hooks, std::stop_token stop);

}  // namespace tw::shell
