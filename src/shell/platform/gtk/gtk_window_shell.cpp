/*
 * Prepares GTK for the process and runs its main loop. The constructor picks the WebKit renderer
 * and initialises GTK. run queues the ready callback and routes termination signals and display
 * closure to request_exit, which quits the loop once. Windows and trays it creates are kept in
 * members, and the main window gets this shell's dialogs_.
 */
#include "shell/platform/gtk/gtk_window_shell.h"

#include <glib-unix.h>

#include <csignal>
#include <filesystem>
#include <stdexcept>

#include "common/app_identity.h"
#include "shell/platform/gtk/main_loop_task.h"

namespace tw::shell {

namespace {

// WebKit's DMA-BUF renderer needs a GPU render node; without one (a virtual
// display, a remote session) the page would stay blank, so fall back to shared
// memory. A value set by the user wins.
void choose_webview_renderer() {
  std::error_code ec;
  bool has_render_node = false;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
    // Any entry whose name starts with renderD, such as renderD128, counts. A missing /dev/dri
    // sets ec and leaves the loop empty instead of throwing.
    has_render_node |= entry.path().filename().string().starts_with("renderD");
  }
  // FALSE keeps a value the user already set.
  if (!has_render_node) g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
}

}  // namespace

GtkWindowShell::GtkWindowShell(WebViewOptions options) : options_(options) {
  // The renderer choice runs first, so the variable is set before any webview is created.
  choose_webview_renderer();
  g_set_prgname("tokenwarden");
  g_set_application_name(kAppName);
  if (!gtk_init_check(nullptr, nullptr)) throw std::runtime_error("cannot open the display");
}

GtkWindowShell::~GtkWindowShell() = default;

int GtkWindowShell::run(std::function<void()> on_ready, std::function<void()> on_exit_request) {
  on_exit_request_ = std::move(on_exit_request);
  // on_ready is queued, not called, so it runs only once gtk_main is dispatching.
  post_to_ui(std::move(on_ready));
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    g_unix_signal_add(
        signal,
        [](gpointer self) -> gboolean {
          static_cast<GtkWindowShell*>(self)->request_exit(0);
          // G_SOURCE_CONTINUE keeps the handler installed, so later signals still reach
          // request_exit.
          return G_SOURCE_CONTINUE;
        },
        this);
  }
  // The end of the session closes the display.
  g_signal_connect(gdk_display_get_default(), "closed",
                   G_CALLBACK(+[](GdkDisplay*, gboolean, gpointer self) {
                     static_cast<GtkWindowShell*>(self)->request_exit(0);
                   }),
                   this);
  // Blocks until request_exit calls gtk_main_quit.
  gtk_main();
  return exit_status_;
}

void GtkWindowShell::request_exit(int status) {
  // The app's exit handler runs on every request, repeated ones too; only the first quits the loop
  // and fixes the status returned by run.
  if (on_exit_request_) on_exit_request_();
  if (exiting_) return;
  exiting_ = true;
  exit_status_ = status;
  gtk_main_quit();
}

void GtkWindowShell::post_to_ui(std::function<void()> task) { post_to_main_loop(std::move(task)); }

MainWindow& GtkWindowShell::create_main_window(const WindowSpec& spec, WindowHandlers handlers) {
  // A second call replaces, and so destroys, the earlier window.
  main_window_ = std::make_unique<GtkMainWindow>(spec, std::move(handlers), options_, dialogs_);
  return *main_window_;
}

void GtkWindowShell::create_tray(const TraySpec& spec, TrayHandlers handlers) {
  tray_ = std::make_unique<GtkTray>(spec, std::move(handlers));
}

}  // namespace tw::shell
