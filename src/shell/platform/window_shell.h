#pragma once
// Window shell: the event loop, the main window with its webview, the tray and
// the exit path. Every method except post_to_ui runs on the UI thread.

#include <functional>
#include <memory>
#include <string>

#include "shell/platform/main_window.h"
#include "shell/platform/tray.h"

namespace tw::shell {

class WindowShell {
 public:
  virtual ~WindowShell() = default;

  // Runs the event loop: on_ready once when the loop is ready, on_exit_request
  // whenever an exit is requested (tray, signal, session end) before the loop ends.
  // Returns the exit status.
  virtual int run(std::function<void()> on_ready, std::function<void()> on_exit_request) = 0;
  virtual void request_exit(int status) = 0;
  // Runs `task` on the UI thread; callable from any thread.
  virtual void post_to_ui(std::function<void()> task) = 0;

  // Throw std::runtime_error on failure.
  virtual MainWindow& create_main_window(const WindowSpec& spec, WindowHandlers handlers) = 0;
  virtual void create_tray(const TraySpec& spec, TrayHandlers handlers) = 0;
};

}  // namespace tw::shell
