#pragma once
// The handlers of the main window, the tray and a second launch. They only ask
// the window to show, hide or focus and the shell to exit; none of them blocks.

#include <string>

#include "shell/platform/main_window.h"
#include "shell/platform/system_opener.h"
#include "shell/platform/tray.h"
#include "shell/platform/window_shell.h"

namespace tw::shell {

class WindowController {
 public:
  WindowController(WindowShell& shell, SystemOpener& opener) : shell_(shell), opener_(opener) {}

  // The main window, once it exists; before that the handlers find no window.
  void attach(MainWindow& window) { window_ = &window; }

  void show_main();
  void on_close_request();
  void on_tray_menu(const std::string& item_id);
  void on_tray_click(TrayClick click);
  void on_second_instance();
  NavigationDecision on_navigation(const std::string& url);
  void on_new_window(const std::string& url);

  WindowHandlers window_handlers();
  TrayHandlers tray_handlers();

 private:
  WindowShell& shell_;
  SystemOpener& opener_;
  MainWindow* window_ = nullptr;
};

}  // namespace tw::shell
