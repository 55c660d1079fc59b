/*
 * Runs the shell's start-up in order on the UI thread. launch_backend resolves the folders, loads
 * settings and spawns the first backend on the reserved socket. A restart helper and an output
 * relay thread then take over the child's events, start-up waits on the backend's port, and the
 * window, page bridge and tray are created before the update check starts on its own thread. One
 * run token, made at construction, goes to every backend spawned and to the page's proxy. Plain
 * exceptions from each step become FatalError messages that name the step.
 */
#include "shell/startup/shell_app.h"

#include "common/app_paths.h"
#include "shell/backend/backend_paths.h"
#include "shell/backend/launch_record.h"
#include "shell/backend/run_token.h"
#include "shell/config/app_config.h"
#include "shell/startup/fatal_error.h"
#include "shell/update/ui_question.h"
#include "shell/update/update_task.h"

namespace tw::shell {
namespace {

// Rethrows a FatalError unchanged and turns any other std::exception into one prefixed with the
// step, e.g. "create a data folder: ..."; decltype(auto) passes a reference result through, as the
// main-window step needs.
template <typename Step>
decltype(auto) fatal_on_error(const std::string& what, Step&& step) {
  try {
    return step();
  } catch (const FatalError&) {
    throw;
  } catch (const std::exception& e) {
    throw FatalError(what + ": " + e.what());
  }
}

}  // namespace

// The run token is made once here, so each restarted backend gets the same token the page proxy
// sends.
ShellApp::ShellApp(ShellPlatform platform, ShellEnvironment environment, const ReservedPort& port)
    : platform_(platform),
      environment_(std::move(environment)),
      reserved_port_(port),
      run_token_(make_run_token()),
      controller_(platform.window_shell, platform.opener) {}

ShellApp::~ShellApp() = default;

void ShellApp::start() {
  // launch_backend must run first: it sets sidecar_, which the restart helper is built on.
  std::unique_ptr<ChildEvents> events = launch_backend();
  restarts_ = std::make_unique<BackendRestarts>(
      *sidecar_, [this] { return spawn_backend(); }, environment_.restart_policy,
      environment_.error_sink);
  try {
    // The relay thread calls restarts_->next_child, so restarts_ must exist before the relay
    // starts.
    relay_ = std::make_unique<OutputRelay>(
        std::move(events), environment_.relay_sink,
        [this](const std::optional<ChildEvent>& last, std::stop_token stop) {
          return restarts_->next_child(last, std::move(stop));
        });
  } catch (const std::system_error& e) {
    throw FatalError(std::string("failed to spawn thread: ") + e.what());
  }
  (void)environment_.wait_ready(reserved_port_.port());
  open_window_and_tray();
  spawn_update_check();
}

void ShellApp::spawn_update_check() {
  UpdateTaskHooks hooks{
      .make_updater = environment_.make_updater,
      .ask =
          [this](const std::string& title, const std::string& message, std::stop_token stop) {
            return ask_yes_no_on_ui(platform_.window_shell, platform_.dialogs, title, message,
                                    std::move(stop));
          },
      .tell =
          [this](const std::string& title, const std::string& message, std::stop_token stop) {
            tell_on_ui(platform_.window_shell, platform_.dialogs, title, message, std::move(stop));
          },
      .claim_notice =
          [this](const std::string& version) { return settings_->claim_update_notice(version); },
      .stop_backend = [this] { (void)sidecar_->stop(); },
      .restart = [this] { restart_executable(); },
      .request_exit =
          [shell = &platform_.window_shell] {
            // The hooks run on the update thread, so the exit is posted to the UI thread rather
            // than requested here.
            shell->post_to_ui([shell] { shell->request_exit(0); });
          },
      .log = environment_.error_sink,
  };
  // update_check_ is the last member, so its jthread is asked to stop and joined before the
  // members its hooks use are destroyed.
  update_check_ = std::jthread(
      [hooks = std::move(hooks)](std::stop_token stop) { run_update_task(hooks, stop); });
}

void ShellApp::restart_executable() {
  if (!environment_.executable) return;
  // The new process must find the single-instance lock free.
  environment_.release_single_instance();
  try {
    platform_.child_processes.start_detached(*environment_.executable);
  } catch (const std::exception&) {
    // The update is installed either way; the next launch runs it.
  }
}

std::unique_ptr<ChildEvents> ShellApp::launch_backend() {
  const auto resource_dir =
      fatal_on_error("resolve the resource directory", environment_.resource_dir);
  data_dir_ = fatal_on_error("resolve the data directory", environment_.data_dir);
  settings_ = std::make_unique<ShellSettings>(shell_settings_file_in(data_dir_));
  backend_paths_ = derive_backend_paths(resource_dir, data_dir_);
  for (const auto& folder : {backend_paths_.data_folder, backend_paths_.model_folder}) {
    fatal_on_error("create a data folder", [&] { create_private_folder(folder); });
  }
  (void)seed_custom_model_list(backend_paths_);

  // The sidecar program is resolved once here; every later spawn_backend, including restarts,
  // reuses backend_program_.
  SpawnedChild child = fatal_on_error("start the backend " + std::string(kSidecarName), [&] {
    backend_program_ = platform_.child_processes.resolve_sidecar(kSidecarName);
    return spawn_backend();
  });
  // Only the handle is kept; the child's events go back to start() for the output relay.
  sidecar_ = std::make_unique<SidecarChild>(std::move(child.handle));
  app_port_ = AppPort{reserved_port_.port()};
  return std::move(child.events);
}

SpawnedChild ShellApp::spawn_backend() {
  // Each spawn first makes the reserved socket listen again in case the previous backend shut it
  // down, and it throws if the socket lost its port.
  reserved_port_.listen_again();
  return platform_.child_processes.spawn(make_launch_record(backend_program_, backend_paths_,
                                                            reserved_port_.socket(),
                                                            reserved_port_.port(), run_token_));
}

void ShellApp::open_window_and_tray() {
  // app_port_ was set by launch_backend, which start() runs earlier, so it holds a value here.
  auto proxy = std::make_shared<const ApiProxy>(std::make_shared<HttpClient>(), app_port_->value,
                                                run_token_);
  bridge_ = std::make_unique<PageBridge>(
      std::move(proxy), [shell = &platform_.window_shell](std::function<void()> task) {
        shell->post_to_ui(std::move(task));
      });

  WindowHandlers handlers = controller_.window_handlers();
  // The handler reaches the page bridge through this, and bridge_ is built just above, before any
  // window exists to send it a message.
  handlers.on_bridge_message = [this](const std::string& page_url, const std::string& message,
                                      std::unique_ptr<BridgeReply> reply) {
    bridge_->on_message(page_url, message, std::move(reply));
  };
  handle_downloads(handlers);
  WindowSpec spec = main_window_spec();
  // The page keeps its connection settings (n8n API keys) in local storage.
  spec.storage_dir = data_dir_ / "webview";
  // The explicit MainWindow& return type makes fatal_on_error hand back the window itself, not a
  // copy.
  MainWindow& window = fatal_on_error("create the main window", [&]() -> MainWindow& {
    create_private_folder(spec.storage_dir);
    return platform_.window_shell.create_main_window(spec, std::move(handlers));
  });
  controller_.attach(window);
  // window_ stays null until here; the download handlers check it and skip their report until a
  // window exists.
  window_ = &window;
  fatal_on_error("create the tray icon", [&] {
    platform_.window_shell.create_tray(tray_spec(), controller_.tray_handlers());
  });
}

void ShellApp::handle_downloads(WindowHandlers& handlers) {
  downloads_ = std::make_unique<PageDownloads>(platform_.save_chooser, *settings_,
                                               environment_.default_save_folder());
  handlers.on_download_destination = [this](const std::string& suggested_name) {
    return downloads_->destination(suggested_name);
  };
  handlers.on_download_saved = [this](const std::filesystem::path& path) {
    if (window_) downloads_->saved(*window_, path);
  };
  handlers.on_download_failed = [this](const std::filesystem::path& path,
                                       const std::string& error) {
    if (window_) downloads_->failed(*window_, path, error);
  };
}

void ShellApp::on_exit_request() {
  // sidecar_ is null until launch_backend has set it, and then there is no backend to stop.
  if (sidecar_) (void)sidecar_->stop();
}

}  // namespace tw::shell
