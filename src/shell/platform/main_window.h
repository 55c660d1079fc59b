#pragma once
// The main window and its webview, as the shell's logic sees them.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tw::shell {

struct WindowSpec {
  std::string label;
  std::string title;
  std::string start_url;
  std::filesystem::path storage_dir;  // the webview's local storage and cache
  int width = 0, height = 0;
  int min_width = 0, min_height = 0;
};

enum class NavigationDecision { Allow, Refuse };

// Answer channel of one page-to-shell message; used once, on the UI thread.
class BridgeReply {
 public:
  virtual ~BridgeReply() = default;
  virtual void resolve_json(const std::string& json) = 0;
  virtual void reject(const std::string& message) = 0;
};

struct WindowHandlers {
  std::function<void()> on_close_request;
  std::function<NavigationDecision(const std::string& url)> on_navigation;
  // A link that asks for a new window (target=_blank); no window is ever opened.
  std::function<void(const std::string& url)> on_new_window;
  // `page_url`: the address of the page in the view when the message came.
  std::function<void(const std::string& page_url, const std::string& message_json,
                     std::unique_ptr<BridgeReply> reply)>
      on_bridge_message;
  // A file the page hands over: where to write it, or nothing to drop it (no
  // file is then written).
  std::function<std::optional<std::filesystem::path>(const std::string& suggested_name)>
      on_download_destination;
  std::function<void(const std::filesystem::path& path)> on_download_saved;
  std::function<void(const std::filesystem::path& path, const std::string& error)>
      on_download_failed;
};

class MainWindow {
 public:
  virtual ~MainWindow() = default;
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void focus() = 0;
  // Nothing when the question cannot be answered.
  virtual std::optional<bool> is_visible() = 0;
  // Runs `script` in the page as it is now; does not wait.
  virtual void run_page_script(const std::string& script) = 0;
};

}  // namespace tw::shell
