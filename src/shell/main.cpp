// Tokenwarden desktop shell: reserves the backend's port, makes sure only one
// instance runs, then runs the GTK event loop with the start-up sequence.

#include <glib.h>

#include <cstdlib>
#include <iostream>
#include <optional>

#include "common/app_identity.h"
#include "common/app_paths.h"
#include "common/update/update_settings.h"
#include "shell/backend/output_relay.h"
#include "shell/backend/wait_ready.h"
#include "shell/config/app_config.h"
#include "shell/download/answer_file_save_chooser.h"
#include "shell/platform/gtk/gtk_window_shell.h"
#include "shell/platform/gtk/main_loop_task.h"
#include "shell/platform/linux/lock_file_single_instance.h"
#include "shell/platform/linux/posix_child_process.h"
#include "shell/platform/linux/xdg_opener.h"
#include "shell/startup/fatal_error.h"
#include "shell/startup/port_reservation.h"
#include "shell/startup/shell_app.h"
#include "shell/update/manifest_updater.h"

namespace {

using namespace tw::shell;

// Automation is on only when the variable is exactly "1"; unset, "0" or "true" all leave it off.
bool automation_requested() {
  const char* value = std::getenv(kAutomationEnv);
  return value && std::string_view(value) == "1";
}

// $XDG_RUNTIME_DIR, or GLib's fallback (the cache folder) when there is none.
std::filesystem::path runtime_dir() {
  // The folder is made private because the single-instance lock file is placed in it.
  const std::filesystem::path folder = g_get_user_runtime_dir();
  tw::create_private_folder(folder);
  return folder;
}

// The desktop's download folder, else the home folder.
std::filesystem::path default_save_folder() {
  const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  return downloads ? downloads : g_get_home_dir();
}

// A driven window answers save questions from the file its driver names.
std::optional<AnswerFileSaveChooser> scripted_save_chooser() {
  // The scripted chooser needs both automation and a non-empty answer file; otherwise the GTK
  // chooser is used.
  const char* file = std::getenv(kSaveAnswerEnv);
  if (!automation_requested() || !file || !*file) return std::nullopt;
  return AnswerFileSaveChooser(file);
}

void write_stderr_line(const std::string& line) { std::cerr << line << std::endl; }

// Each field is a callback the app calls when needed, so a missing resource directory throws only
// when it is asked for. The release callback keeps a reference to single_instance, which must
// outlive the app.
ShellEnvironment real_environment(const std::filesystem::path& executable,
                                  LockFileSingleInstance& single_instance) {
  const std::filesystem::path executable_dir = executable.parent_path();
  return ShellEnvironment{
      .resource_dir =
          [executable_dir] {
            auto found = tw::find_resource_dir(executable_dir, TW_BUILD_TREE_RESOURCES);
            if (!found)
              throw std::runtime_error("no resource directory beside " + executable_dir.string());
            return *found;
          },
      .data_dir = [] { return tw::user_data_dir(tw::process_environment()); },
      .wait_ready = [](std::uint16_t port) { return wait_ready(port); },
      .relay_sink = write_stdout_line,
      .executable = executable,
      .make_updater = [executable, settings = tw::update_settings(
                                       tw::process_environment())]() -> std::unique_ptr<Updater> {
        auto current = tw::parse_semantic_version(tw::kAppVersion);
        return std::make_unique<ManifestUpdater>(settings, *current, executable);
      },
      .release_single_instance = [&single_instance] { single_instance.release(); },
      .error_sink = write_stderr_line,
      .default_save_folder = default_save_folder,
  };
}

int run_shell() {
  // The port is reserved before anything else and stays held until run_shell returns.
  const ReservedPort port = ReservedPort::bind_loopback();

  std::optional<ShellApp> app;
  std::optional<LockFileSingleInstance> single_instance;
  std::filesystem::path executable;
  try {
    single_instance.emplace(runtime_dir(), tw::kBundleId);
    // Another instance's start reaches this callback, which defers to the main loop so
    // on_second_instance runs on the UI thread. It checks app because the signal may come before
    // app is emplaced or after it is reset.
    const bool primary = single_instance->become_primary([&app] {
      post_to_main_loop([&app] {
        if (app) app->on_second_instance();
      });
    });
    // Another process holds the lock, so this one exits with status 0 without opening a window.
    if (!primary) return 0;
    executable = running_executable();
  } catch (const std::exception& e) {
    // Failures are wrapped as FatalError, so main reports them through fatal_stop.
    throw FatalError(std::string("error while building the application: ") + e.what());
  }

  std::optional<GtkWindowShell> window_shell;
  try {
    // Building the window shell runs gtk_init_check, which throws when no display can be opened.
    window_shell.emplace(WebViewOptions{.automation = automation_requested()});
  } catch (const std::exception& e) {
    throw FatalError(std::string("error while building the application: ") + e.what());
  }
  PosixChildProcess child_processes(executable.parent_path());
  XdgOpener opener;
  // The chooser is handed to the app as a reference and is declared before it, so it is still
  // alive when app.reset() runs.
  std::optional<AnswerFileSaveChooser> scripted_chooser = scripted_save_chooser();
  app.emplace(ShellPlatform{*window_shell, child_processes, opener, window_shell->dialogs(),
                            scripted_chooser ? static_cast<SaveChooser&>(*scripted_chooser)
                                             : window_shell->save_chooser()},
              real_environment(executable, *single_instance), port);

  // run blocks in gtk_main; start runs as the first task on the loop, and a FatalError from it is
  // reported there instead of leaving gtk_main.
  const int status = window_shell->run(
      [&app] {
        try {
          app->start();
        } catch (const FatalError& e) {
          fatal_stop(e.what());
        }
      },
      [&app] { app->on_exit_request(); });
  // The app refers to the window shell, so it goes first.
  app.reset();
  return status;
}

}  // namespace

// A FatalError from any start-up step is reported through fatal_stop.
int main() {
  try {
    return run_shell();
  } catch (const FatalError& e) {
    fatal_stop(e.what());
  }
}
