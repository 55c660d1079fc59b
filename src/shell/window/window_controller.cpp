/*
 * Connects window, tray and second-launch events to the main window and the system opener. Every
 * handler that touches the window checks window_ first, so events before attach do nothing.
 * Navigation goes through navigation_policy: only packed pages stay in the webview. External
 * addresses are opened by the system while the webview itself is refused.
 */
#include "shell/window/window_controller.h"

#include "shell/config/app_config.h"
#include "shell/window/navigation_policy.h"

namespace tw::shell {

void WindowController::show_main() {
  if (!window_) return;
  window_->show();
  window_->focus();
}

void WindowController::on_close_request() {
  // Closing only hides the window, so the tray can show it again and the application keeps
  // running.
  if (window_) window_->hide();
}

void WindowController::on_tray_menu(const std::string& item_id) {
  if (item_id == kTrayShowId) {
    show_main();
  } else if (item_id == kTrayQuitId) {
    shell_.request_exit(0);
  }
}

void WindowController::on_tray_click(TrayClick click) {
  // Only the release of the left button toggles the window; presses and other buttons are ignored.
  if (click.button != MouseButton::Left || click.phase != ClickPhase::Release) return;
  if (!window_) return;
  // A visibility question that fails counts as hidden: the click shows the window.
  if (window_->is_visible().value_or(false)) {
    window_->hide();
  } else {
    show_main();
  }
}

void WindowController::on_second_instance() { show_main(); }

NavigationDecision WindowController::on_navigation(const std::string& url) {
  switch (navigation_action(url)) {
    case NavigationAction::Allow:
      return NavigationDecision::Allow;
    case NavigationAction::OpenExternally:
      opener_.open(url);
      // The address opens outside the application, but the webview must not follow it.
      return NavigationDecision::Refuse;
    case NavigationAction::Refuse:
      break;
  }
  return NavigationDecision::Refuse;
}

void WindowController::on_new_window(const std::string& url) {
  if (new_window_action(url) == NavigationAction::OpenExternally) opener_.open(url);
}

WindowHandlers WindowController::window_handlers() {
  // The lambdas capture this, so the controller must outlive whatever holds these handlers. The
  // bridge and download handlers are left empty here.
  return WindowHandlers{
      .on_close_request = [this] { on_close_request(); },
      .on_navigation = [this](const std::string& url) { return on_navigation(url); },
      .on_new_window = [this](const std::string& url) { on_new_window(url); },
      .on_bridge_message = {},
      .on_download_destination = {},
      .on_download_saved = {},
      .on_download_failed = {},
  };
}

TrayHandlers WindowController::tray_handlers() {
  return TrayHandlers{
      .on_menu_item = [this](const std::string& id) { on_tray_menu(id); },
      .on_click = [this](TrayClick click) { on_tray_click(click); },
  };
}

}  // namespace tw::shell
