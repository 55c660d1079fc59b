#pragma once
// The main window: a GtkWindow holding the WebKitWebView of the page.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <unordered_map>

#include "shell/platform/gtk/glib_ptr.h"
#include "shell/platform/gtk/gtk_dialogs.h"
#include "shell/platform/gtk/script_bridge.h"
#include "shell/platform/main_window.h"

namespace tw::shell {

struct WebViewOptions {
  bool automation = false;  // accept WebDriver sessions (WebKitWebDriver)
};

class GtkMainWindow : public MainWindow {
 public:
  // Throws std::runtime_error when the window cannot be built.
  GtkMainWindow(const WindowSpec& spec, WindowHandlers handlers, WebViewOptions options,
                GtkDialogs& dialogs);
  ~GtkMainWindow() override;

  void show() override;
  void hide() override;
  void focus() override;
  std::optional<bool> is_visible() override;
  void run_page_script(const std::string& script) override;

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self);
  static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self);
  static gboolean on_decide_destination(WebKitDownload* download, const gchar* suggested_name,
                                        gpointer self);
  static void on_download_failed(WebKitDownload* download, GError* error, gpointer self);
  static void on_download_finished(WebKitDownload* download, gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer self);

  WebKitWebContext* build_context(const WindowSpec& spec, bool automation);

  // What the shell knows of each download until it has finished.
  struct DownloadRecord {
    std::filesystem::path path;
    bool failed = false;
  };

  WindowHandlers handlers_;
  BridgeMessageHandler bridge_handler_;
  GtkDialogs& dialogs_;
  std::string title_;
  GObjectPtr<WebKitWebContext> context_;
  GObjectPtr<WebKitUserContentManager> content_manager_;
  GtkWidget* window_ = nullptr;        // owned by GTK until destroyed here
  WebKitWebView* web_view_ = nullptr;  // child of window_
  std::unordered_map<WebKitDownload*, DownloadRecord> downloads_;
};

}  // namespace tw::shell
