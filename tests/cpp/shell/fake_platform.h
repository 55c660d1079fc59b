/*
 * Fakes for the shell's platform interfaces that record what the code under test asks for instead
 * of touching a display or processes. The window, window shell, child handle and child process
 * facility append short entries to one shared Journal, so a test can check the order of events
 * such as show, spawn, kill and exit across objects. Dialogs, the opener and the save chooser keep
 * their own lists and return a preset answer. Child processes stay live: each spawn gets a
 * LiveEvents whose next() blocks until the test calls end_latest or the reader cancels.
 */
#pragma once
// Display-free stand-ins for the platform facilities, recording what the shell asks.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "shell/platform/child_process.h"
#include "shell/platform/dialogs.h"
#include "shell/platform/save_chooser.h"
#include "shell/platform/system_opener.h"
#include "shell/platform/window_shell.h"

namespace tw::shell::test {

using Journal = std::vector<std::string>;

// The journal is held by reference, so it must outlive the window.
class FakeMainWindow : public MainWindow {
 public:
  explicit FakeMainWindow(Journal& journal) : journal_(journal) {}
  void show() override {
    journal_.push_back("show");
    visible = true;
  }
  void hide() override {
    journal_.push_back("hide");
    visible = false;
  }
  void focus() override { journal_.push_back("focus"); }
  // With visibility_known false it returns nullopt, so a test can act out a platform that cannot
  // report visibility.
  std::optional<bool> is_visible() override {
    return visibility_known ? std::optional(visible) : std::nullopt;
  }
  // Page scripts go to their own list, not the journal.
  void run_page_script(const std::string& script) override { page_scripts.push_back(script); }

  std::vector<std::string> page_scripts;

  bool visible = true;
  bool visibility_known = true;

 private:
  Journal& journal_;
};

class FakeWindowShell : public WindowShell {
 public:
  // window is declared after journal_, so both are initialised in the order the initialiser list
  // shows.
  explicit FakeWindowShell(Journal& journal) : journal_(journal), window(journal) {}

  // Returns 0 at once without calling either callback, and post_to_ui runs each task on the
  // calling thread.
  int run(std::function<void()>, std::function<void()>) override { return 0; }
  void request_exit(int status) override { journal_.push_back("exit " + std::to_string(status)); }
  void post_to_ui(std::function<void()> task) override { task(); }
  // The creation is journaled before fail_window is checked, so a failed attempt still shows up.
  // On success the spec and handlers are kept for the test to inspect or invoke.
  MainWindow& create_main_window(const WindowSpec& spec, WindowHandlers h) override {
    journal_.push_back("create window " + spec.title);
    if (fail_window) throw std::runtime_error("no display");
    this->spec = spec;
    handlers = std::move(h);
    return window;
  }
  void create_tray(const TraySpec& spec, TrayHandlers) override {
    journal_.push_back("create tray " + spec.tooltip);
  }

  bool fail_window = false;
  WindowSpec spec;
  WindowHandlers handlers;

 private:
  Journal& journal_;

 public:
  FakeMainWindow window;
};

class FakeOpener : public SystemOpener {
 public:
  void open(const std::string& url) override { opened.push_back(url); }
  std::vector<std::string> opened;
};

class FakeChildHandle : public ChildHandle {
 public:
  explicit FakeChildHandle(Journal& journal) : journal_(journal) {}
  bool kill() override {
    journal_.push_back("kill");
    return true;
  }

 private:
  Journal& journal_;
};

// A running child's events: next() waits until the test ends the child (its
// Terminated event closes the stream) or the reader cancels.
class LiveEvents : public ChildEvents {
 public:
  // Shared through shared_ptr between the LiveEvents reader and FakeChildProcesses, so end_latest
  // can reach it after the events object has been handed out.
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<ChildEvent> terminated;
    bool delivered = false, cancelled = false;
  };

  explicit LiveEvents(std::shared_ptr<State> state) : state_(std::move(state)) {}
  // Blocks until the stream is cancelled or the child has terminated. The Terminated event is
  // returned once; any later call, and any call after cancel, returns nullopt, which ends the
  // stream.
  std::optional<ChildEvent> next() override {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [&] { return state_->cancelled || state_->terminated; });
    if (state_->cancelled || state_->delivered) return std::nullopt;
    state_->delivered = true;
    return state_->terminated;
  }
  void cancel() override {
    std::lock_guard lock(state_->mutex);
    state_->cancelled = true;
    state_->changed.notify_all();
  }

 private:
  std::shared_ptr<State> state_;
};

class FakeChildProcesses : public ChildProcessFacility {
 public:
  explicit FakeChildProcesses(Journal& journal) : journal_(journal) {}
  std::filesystem::path resolve_sidecar(const std::string& name) override {
    if (missing) throw std::runtime_error("executable not found: " + name);
    return "/bin/" + name;
  }
  // Journals the spawn, keeps the launch record, adds a fresh child state and wakes
  // wait_for_spawns, all under mutex_ because spawns can come from another thread.
  SpawnedChild spawn(const LaunchRecord& record) override {
    std::lock_guard lock(mutex_);
    journal_.push_back("spawn");
    launched = record;
    children_.push_back(std::make_shared<LiveEvents::State>());
    spawned_.notify_all();
    return SpawnedChild{std::make_unique<FakeChildHandle>(journal_),
                        std::make_unique<LiveEvents>(children_.back())};
  }

  // Ends the latest child as the kernel would report it.
  void end_latest(ChildEvent terminated) {
    // Must follow at least one spawn. The latest child's state is copied under mutex_, which is
    // released before the child's own lock is taken, so the two locks are never held together.
    std::shared_ptr<LiveEvents::State> child;
    {
      std::lock_guard lock(mutex_);
      child = children_.back();
    }
    std::lock_guard lock(child->mutex);
    child->terminated = std::move(terminated);
    child->changed.notify_all();
  }

  // Waits until `count` children have been spawned; false after `timeout`.
  bool wait_for_spawns(size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The predicate form returns true as soon as count children exist, including children spawned
    // before the call.
    return spawned_.wait_for(lock, timeout, [&] { return children_.size() >= count; });
  }

  size_t spawns() {
    std::lock_guard lock(mutex_);
    return children_.size();
  }

  // Journals first and then throws when fail_detached is set, so a failed start is still recorded.
  void start_detached(const std::filesystem::path& program) override {
    journal_.push_back("start " + program.string());
    if (fail_detached) throw std::runtime_error("cannot start");
  }

  bool missing = false;
  bool fail_detached = false;
  LaunchRecord launched;

 private:
  Journal& journal_;
  std::mutex mutex_;
  std::condition_variable spawned_;
  std::vector<std::shared_ptr<LiveEvents::State>> children_;
};

// Answers every question with `answer` and keeps what was asked.
class FakeDialogs : public Dialogs {
 public:
  void message(const std::string& title, const std::string& text) override {
    asked.push_back(title + "|" + text);
  }
  bool ok_cancel(const std::string& title, const std::string& text) override {
    asked.push_back(title + "|" + text);
    return answer;
  }
  bool yes_no(const std::string& title, const std::string& text) override {
    asked.push_back(title + "|" + text);
    return answer;
  }

  bool answer = true;
  std::vector<std::string> asked;
};

// Answers every save question with `answer` (nothing: cancelled) and keeps
// what was asked.
class FakeSaveChooser : public SaveChooser {
 public:
  std::optional<std::filesystem::path> choose(const SaveRequest& request) override {
    asked.push_back(request);
    return answer;
  }

  std::optional<std::filesystem::path> answer;
  std::vector<SaveRequest> asked;
};

}  // namespace tw::shell::test
