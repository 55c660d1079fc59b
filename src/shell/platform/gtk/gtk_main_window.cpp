/*
 * Builds the main GtkWindow with one WebKitWebView and turns WebKit and GTK signals into calls on
 * the WindowHandlers: navigation and new-window decisions, close requests, alert and confirm
 * dialogs, bridge messages and downloads. Each download gets a record in downloads_ at
 * "download-started". The record keeps the chosen path and a failure flag until "finished" removes
 * it and reports a save. The web context stores its data and cache under spec.storage_dir, serves
 * the asset scheme and, with automation on, accepts WebDriver sessions.
 */
#include "shell/platform/gtk/gtk_main_window.h"

#include <stdexcept>

#include "common/app_identity.h"
#include "shell/config/app_config.h"
#include "shell/platform/gtk/asset_scheme.h"
#include "shell/platform/gtk/pixbuf_from_png.h"

namespace tw::shell {

WebKitWebContext* GtkMainWindow::build_context(const WindowSpec& spec, bool automation) {
  // For a storage_dir of /s, website data goes to /s/data and the cache to /s/cache.
  const std::string data = (spec.storage_dir / "data").string();
  const std::string cache = (spec.storage_dir / "cache").string();
  GObjectPtr<WebKitWebsiteDataManager> data_manager(webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data_manager.get());
  register_asset_scheme(context);
  // Connected before any page loads, so every download the page starts gets a record.
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), this);
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), this);
  }
  return context;
}

GtkMainWindow::GtkMainWindow(const WindowSpec& spec, WindowHandlers handlers,
                             WebViewOptions options, GtkDialogs& dialogs)
    : handlers_(std::move(handlers)),
      bridge_handler_([this](const std::string& message, std::unique_ptr<BridgeReply> reply) {
        const gchar* page = webkit_web_view_get_uri(web_view_);
        handlers_.on_bridge_message(page ? page : "", message, std::move(reply));
      }),
      dialogs_(dialogs),
      title_(spec.title) {
  // The context and the content manager exist before the web view, because the view is built with
  // both and the bridge must be installed before the first load.
  context_.reset(build_context(spec, options.automation));
  content_manager_.reset(webkit_user_content_manager_new());
  install_script_bridge(content_manager_.get(), kBridgeName, &bridge_handler_);

  web_view_ = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(), "user-content-manager",
      content_manager_.get(), "is-controlled-by-automation", options.automation, nullptr));
  if (!web_view_) throw std::runtime_error("cannot create the webview");
  if (options.automation) {
    // A driven page's console goes to the output its tests read; WebKitGTK
    // writes errors, security policy violations included, to standard error.
    webkit_settings_set_enable_write_console_messages_to_stdout(
        webkit_web_view_get_settings(web_view_), TRUE);
  }
  g_signal_connect(web_view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(web_view_, "script-dialog", G_CALLBACK(on_script_dialog), this);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!window_) throw std::runtime_error("cannot create the window");
  gtk_window_set_title(GTK_WINDOW(window_), spec.title.c_str());
  gtk_window_set_role(GTK_WINDOW(window_), spec.label.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), spec.width, spec.height);
  GdkGeometry minimum{};
  minimum.min_width = spec.min_width;
  minimum.min_height = spec.min_height;
  // Only the minimum size is hinted; the window can still grow freely.
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &minimum, GDK_HINT_MIN_SIZE);
  if (auto icon = pixbuf_from_png(default_window_icon())) {
    gtk_window_set_icon(GTK_WINDOW(window_), icon.get());
  }
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(web_view_));
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  // From here on, dialogs and the GTK save chooser, which reads dialogs.parent(), are modal to
  // this window.
  dialogs_.set_parent(GTK_WINDOW(window_));

  webkit_web_view_load_uri(web_view_, spec.start_url.c_str());
  gtk_widget_show_all(window_);
}

GtkMainWindow::~GtkMainWindow() {
  // The parent is cleared first so no later dialog is parented on a destroyed window; destroying
  // window_ also takes web_view_ with it as its child.
  dialogs_.set_parent(nullptr);
  if (window_) gtk_widget_destroy(window_);
}

void GtkMainWindow::show() { gtk_widget_show(window_); }
void GtkMainWindow::hide() { gtk_widget_hide(window_); }
void GtkMainWindow::focus() { gtk_window_present(GTK_WINDOW(window_)); }
std::optional<bool> GtkMainWindow::is_visible() { return gtk_widget_get_visible(window_); }

void GtkMainWindow::run_page_script(const std::string& script) {
  // No callback is given, so the script's result and any error are dropped.
  webkit_web_view_evaluate_javascript(web_view_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void GtkMainWindow::on_download_started(WebKitWebContext*, WebKitDownload* download,
                                        gpointer self) {
  // The path stays empty until a destination is chosen, so a failure before that reports an empty
  // path.
  static_cast<GtkMainWindow*>(self)->downloads_[download] = {};
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), self);
  g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), self);
  g_signal_connect(download, "finished", G_CALLBACK(on_download_finished), self);
}

gboolean GtkMainWindow::on_decide_destination(WebKitDownload* download, const gchar* suggested_name,
                                              gpointer self) {
  auto* window = static_cast<GtkMainWindow*>(self);
  auto& handlers = window->handlers_;
  std::optional<std::filesystem::path> chosen;
  // Without a destination handler nothing is chosen, and the download is cancelled below.
  if (handlers.on_download_destination) {
    chosen = handlers.on_download_destination(suggested_name ? suggested_name : "");
  }
  // A path that g_filename_to_uri cannot convert, such as a relative one, is treated like a
  // refused choice.
  GCharPtr uri(chosen ? g_filename_to_uri(chosen->c_str(), nullptr, nullptr) : nullptr);
  if (!uri) {
    // Nothing is written: the transfer ends before it has a destination.
    webkit_download_cancel(download);
    return TRUE;
  }
  window->downloads_[download].path = *chosen;
  // The chooser asked before replacing a file.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, uri.get());
  // TRUE tells WebKit the destination question has been handled here.
  return TRUE;
}

void GtkMainWindow::on_download_failed(WebKitDownload* download, GError* error, gpointer self) {
  auto* window = static_cast<GtkMainWindow*>(self);
  DownloadRecord& record = window->downloads_[download];
  record.failed = true;
  // A cancel, including the one on_decide_destination issues when nothing was chosen, is marked
  // failed but reported to no handler. So declining the chooser raises no failure event.
  if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER))
    return;
  if (window->handlers_.on_download_failed) {
    window->handlers_.on_download_failed(record.path, error ? error->message : "unknown error");
  }
}

void GtkMainWindow::on_download_finished(WebKitDownload* download, gpointer self) {
  auto* window = static_cast<GtkMainWindow*>(self);
  // "finished" ends every download, failed ones too.
  const auto record = window->downloads_.extract(download);
  if (record && !record.mapped().failed && window->handlers_.on_download_saved) {
    window->handlers_.on_download_saved(record.mapped().path);
  }
}

gboolean GtkMainWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<GtkMainWindow*>(self)->handlers_.on_close_request();
  return TRUE;  // the window is never destroyed by its close button
}

gboolean GtkMainWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                         WebKitPolicyDecisionType type, gpointer self) {
  auto& handlers = static_cast<GtkMainWindow*>(self)->handlers_;
  // Response decisions keep WebKit's default handling; only navigation and new-window actions
  // reach the handlers.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const std::string url = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // No second window is ever opened: the URL goes to on_new_window and the request is ignored.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    handlers.on_new_window(url);
    webkit_policy_decision_ignore(decision);
  } else if (handlers.on_navigation(url) == NavigationDecision::Allow) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

gboolean GtkMainWindow::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog,
                                         gpointer self) {
  auto* window = static_cast<GtkMainWindow*>(self);
  const std::string text = webkit_script_dialog_get_message(dialog);
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      window->dialogs_.message(window->title_, text);
      return TRUE;
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      // The page's confirm() receives true for OK and false for Cancel or a closed dialog.
      webkit_script_dialog_confirm_set_confirmed(dialog,
                                                 window->dialogs_.ok_cancel(window->title_, text));
      return TRUE;
    default:
      return FALSE;  // prompt and before-unload keep WebKit's own dialogs
  }
}

void GtkMainWindow::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                          gpointer self) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, kAppName);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  // The driver's browsing context is the main window's webview.
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                     // Sessions reuse the one existing webview instead of creating a view, so the
                     // driver works on the page the user sees.
                     return static_cast<GtkMainWindow*>(self)->web_view_;
                   }),
                   self);
}

}  // namespace tw::shell
