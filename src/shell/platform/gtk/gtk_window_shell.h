#pragma once
// The window shell on GTK 3: the GLib main loop, the main window, the tray and the
// exit path (tray quit, SIGTERM, SIGINT, SIGHUP and a lost display all end up in
// the same exit request).

#include <functional>
#include <memory>

#include "shell/platform/gtk/gtk_dialogs.h"
#include "shell/platform/gtk/gtk_main_window.h"
#include "shell/platform/gtk/gtk_save_chooser.h"
#include "shell/platform/gtk/gtk_tray.h"
#include "shell/platform/window_shell.h"

namespace tw::shell {

class GtkWindowShell : public WindowShell {
 public:
  // Throws std::runtime_error when GTK cannot start (no display).
  explicit GtkWindowShell(WebViewOptions options);
  ~GtkWindowShell() override;

  int run(std::function<void()> on_ready, std::function<void()> on_exit_request) override;
  void request_exit(int status) override;
  void post_to_ui(std::function<void()> task) override;
  MainWindow& create_main_window(const WindowSpec& spec, WindowHandlers handlers) override;
  void create_tray(const TraySpec& spec, TrayHandlers handlers) override;

  Dialogs& dialogs() { return dialogs_; }
  SaveChooser& save_chooser() { return save_chooser_; }

 private:
  WebViewOptions options_;
  GtkDialogs dialogs_;
  GtkSaveChooser save_chooser_{dialogs_};
  std::function<void()> on_exit_request_;
  int exit_status_ = 0;
  bool exiting_ = false;
  std::unique_ptr<GtkMainWindow> main_window_;
  std::unique_ptr<GtkTray> tray_;
};

}  // namespace tw::shell
