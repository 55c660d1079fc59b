#pragma once
// The shell's start-up sequence and its run-event handler, against the platform
// interfaces only.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "shell/backend/backend_paths.h"
#include "shell/backend/backend_restarts.h"
#include "shell/backend/output_relay.h"
#include "shell/backend/restart_policy.h"
#include "shell/backend/sidecar_child.h"
#include "shell/config/shell_settings.h"
#include "shell/download/page_downloads.h"
#include "shell/platform/child_process.h"
#include "shell/platform/dialogs.h"
#include "shell/platform/save_chooser.h"
#include "shell/platform/system_opener.h"
#include "shell/platform/window_shell.h"
#include "shell/proxy/page_bridge.h"
#include "shell/startup/port_reservation.h"
#include "shell/update/updater.h"
#include "shell/window/window_controller.h"

namespace tw::shell {

struct ShellPlatform {
  WindowShell& window_shell;
  ChildProcessFacility& child_processes;
  SystemOpener& opener;
  Dialogs& dialogs;
  SaveChooser& save_chooser;
};

// Where things are and how start-up waits; main() fills it for real runs.
struct ShellEnvironment {
  std::function<std::filesystem::path()> resource_dir;  // throws when not found
  std::function<std::filesystem::path()> data_dir;      // throws when not found
  std::function<bool(std::uint16_t port)> wait_ready;
  OutputRelay::LineSink relay_sink;
  // The running executable as found at start (it may be replaced later), if known.
  std::optional<std::filesystem::path> executable;
  std::function<std::unique_ptr<Updater>()> make_updater;  // throws when it cannot be set up
  std::function<void()> release_single_instance;
  std::function<void(const std::string& line)> error_sink;  // standard error
  // Where the first export is offered to go (the desktop's download folder).
  std::function<std::filesystem::path()> default_save_folder;
  RestartPolicy restart_policy = {};
};

struct AppPort {
  std::uint16_t value;
};

class ShellApp {
 public:
  // The backends of this run serve on `port`'s socket, which outlives the app.
  ShellApp(ShellPlatform platform, ShellEnvironment environment, const ReservedPort& port);
  ~ShellApp();

  // The start-up sequence, once, on the UI thread. Throws FatalError naming the
  // failed step.
  void start();
  // The update check of this run, on a worker thread of its own; returns at once.
  void spawn_update_check();
  // Run-event handler for an exit request: kills the backend, once.
  void on_exit_request();
  // Second-instance handler (UI thread).
  void on_second_instance() { controller_.on_second_instance(); }

  // Managed state; empty until start() registers it.
  SidecarChild* sidecar_child() { return sidecar_.get(); }
  std::optional<AppPort> app_port() const { return app_port_; }

 private:
  std::unique_ptr<ChildEvents> launch_backend();
  SpawnedChild spawn_backend();
  void open_window_and_tray();
  void restart_executable();
  void handle_downloads(WindowHandlers& handlers);

  ShellPlatform platform_;
  ShellEnvironment environment_;
  const ReservedPort& reserved_port_;
  std::string run_token_;
  std::filesystem::path data_dir_;
  std::filesystem::path backend_program_;
  BackendPaths backend_paths_;
  WindowController controller_;

  std::unique_ptr<ShellSettings> settings_;
  std::unique_ptr<PageDownloads> downloads_;
  MainWindow* window_ = nullptr;
  std::unique_ptr<SidecarChild> sidecar_;
  std::optional<AppPort> app_port_;
  std::unique_ptr<BackendRestarts> restarts_;
  // After the two above: its thread uses them until it has ended.
  std::unique_ptr<OutputRelay> relay_;
  std::unique_ptr<PageBridge> bridge_;
  // Last: it uses the members above until it has ended.
  std::jthread update_check_;
};

}  // namespace tw::shell
