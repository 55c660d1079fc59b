/*
 * Drives `ShellApp` start-up, downloads, exit, backend restarts and updates against fake platform
 * pieces. The fakes share one journal, so each test can assert the order of spawn, readiness wait,
 * window, tray, kill and exit steps. `ShellEnvironment` supplies directories, readiness, sinks and
 * the updater factory as callbacks, which lets a test swap in one failing piece. Restart tests run
 * a relay thread that spawns the next backend, so they wait on spawn counts and read their log
 * under a lock. Update tests use an updater that always reports version 1.2.0.
 */
#include "shell/startup/shell_app.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "fake_platform.h"
#include "shell/startup/fatal_error.h"
#include "support/release_signing.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace tw::shell;
using namespace tw::shell::test;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Fakes that take `journal` append their actions to it, which is how each test checks the start-up
// order.
class ShellAppTest : public ::testing::Test {
 protected:
  Journal journal;
  FakeWindowShell shell{journal};
  FakeChildProcesses children{journal};
  FakeOpener opener;
  FakeDialogs dialogs;
  FakeSaveChooser chooser;
  tw::test::TempDir temp;
  fs::path resources = temp.path() / "resources";
  fs::path data_dir = temp.path() / "data-home" / "app.tokenwarden.desktop";
  // The reserved loopback socket is held by the test and handed to the backend, which lets
  // restarts reuse it.
  ReservedPort port = ReservedPort::bind_loopback();
  std::string port_text = std::to_string(port.port());

  // `wait_ready` answers false and `make_updater` throws, yet the start-up test still opens the
  // window, so neither stops start-up.
  ShellEnvironment environment() {
    return ShellEnvironment{
        .resource_dir = [this] { return resources; },
        .data_dir = [this] { return data_dir; },
        .wait_ready =
            [this](std::uint16_t port) {
              journal.push_back("wait " + std::to_string(port));
              return false;
            },
        .relay_sink = [](const std::string&) {},
        .executable = std::nullopt,
        .make_updater = []() -> std::unique_ptr<Updater> {
          throw std::runtime_error("no updates in this test");
        },
        .release_single_instance = [] {},
        .error_sink = [](const std::string&) {},
        .default_save_folder = [this] { return temp.path() / "Downloads"; },
    };
  }

  ShellApp make_app() {
    return ShellApp({shell, children, opener, dialogs, chooser}, environment(), port);
  }

  // Passes only if `start` throws `FatalError` whose message contains `text`.
  void expect_fatal(ShellApp& app, const std::string& text) {
    try {
      app.start();
      FAIL() << "start-up did not fail";
    } catch (const FatalError& e) {
      EXPECT_THAT(e.what(), HasSubstr(text));
    }
  }
};

TEST_F(ShellAppTest, StartsInOrderAndWaitsBeforeTheWindow) {
  fs::create_directories(resources / "resources-app" / "custom_models");
  std::ofstream(resources / "resources-app" / "custom_models" / "models.json") << "[]";
  ShellApp app = make_app();
  EXPECT_EQ(app.sidecar_child(), nullptr);
  // Before `start`, no backend child and no port exist.
  EXPECT_FALSE(app.app_port());

  app.start();

  EXPECT_THAT(journal, ElementsAre("spawn", "wait " + port_text, "create window Tokenwarden",
                                   "create tray Tokenwarden"));
  ASSERT_NE(app.sidecar_child(), nullptr);
  EXPECT_EQ(app.app_port()->value, port.port());
  EXPECT_EQ(children.launched.program, "/bin/tokenwarden-server");
  EXPECT_EQ(children.launched.args,
            std::vector<std::string>{(resources / "resources-app").string()});
  // In the record's order, index 0 is `PORT` and index 3 is the token.
  EXPECT_EQ(children.launched.env.at(0), (std::pair<std::string, std::string>{"PORT", port_text}));
  // The token is 64 characters long.
  EXPECT_EQ(children.launched.env.at(3).second.size(), 64u) << "a per-run token";
  EXPECT_EQ(children.launched.inherited_socket, port.socket()) << "the held listening socket";
  // The packed `models.json` is copied into the data folder's `custom_models`.
  EXPECT_TRUE(fs::exists(data_dir / "custom_models" / "models.json"));
  EXPECT_EQ(shell.spec.start_url, "tokenwarden://app/index.html");
  EXPECT_EQ(shell.spec.width, 1280);
  EXPECT_EQ(shell.spec.min_height, 620);
  struct stat info {};
  ASSERT_EQ(::stat(shell.spec.storage_dir.c_str(), &info), 0);
  // The web storage folder is created readable only by its owner (0700).
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(ShellAppTest, APageDownloadGoesWhereTheUserChoseAndThePageIsToldThePath) {
  fs::create_directories(resources);
  ShellApp app = make_app();
  app.start();
  const fs::path chosen = temp.path() / "exports" / "agents.csv";
  chooser.answer = chosen;

  // The shell's download handler goes through the save chooser, which opens first in the default
  // save folder.
  EXPECT_EQ(shell.handlers.on_download_destination("n8n-llm-agents.csv"), chosen);
  ASSERT_EQ(chooser.asked.size(), 1u);
  EXPECT_EQ(chooser.asked[0].suggested_name, "n8n-llm-agents.csv");
  EXPECT_EQ(chooser.asked[0].folder, temp.path() / "Downloads");
  shell.handlers.on_download_saved(chosen);
  EXPECT_THAT(shell.window.page_scripts,
              ElementsAre(HasSubstr("\"tokenwarden:file-saved\", {detail: {\"path\":\"" +
                                    chosen.string() + "\"}}")));
  // The chosen file's parent folder is written to `shell.json` in the data directory.
  EXPECT_THAT(tw::test::read_text(data_dir / "shell.json"), HasSubstr(chosen.parent_path()));
}

TEST_F(ShellAppTest, ExitRequestKillsTheBackendOnce) {
  fs::create_directories(resources);
  ShellApp app = make_app();
  app.on_exit_request();  // before start-up registered anything: nothing to stop
  app.start();
  journal.clear();
  // Two exit requests after start-up produce exactly one kill.
  app.on_exit_request();
  app.on_exit_request();
  EXPECT_THAT(journal, ElementsAre("kill"));
}

TEST_F(ShellAppTest, MissingBackendExecutableIsFatalAndNoWindowOpens) {
  fs::create_directories(resources);
  children.missing = true;
  ShellApp app = make_app();
  expect_fatal(app, "start the backend tokenwarden-server: executable not found");
  // The empty journal shows the failure came before any spawn or window.
  EXPECT_TRUE(journal.empty());
}

TEST_F(ShellAppTest, UnresolvableDirectoriesAreFatal) {
  ShellEnvironment env = environment();
  // Each resolver's exception text is kept and prefixed with what was being resolved.
  env.resource_dir = []() -> fs::path { throw std::runtime_error("no resources"); };
  ShellApp no_resources({shell, children, opener, dialogs, chooser}, env, port);
  expect_fatal(no_resources, "resolve the resource directory: no resources");

  env = environment();
  env.data_dir = []() -> fs::path { throw std::runtime_error("HOME unset"); };
  ShellApp no_data({shell, children, opener, dialogs, chooser}, env, port);
  expect_fatal(no_data, "resolve the data directory: HOME unset");
  EXPECT_TRUE(journal.empty());
}

TEST_F(ShellAppTest, DataFolderThatCannotBeCreatedIsFatal) {
  fs::create_directories(data_dir);
  // A plain file where the `data` folder should go makes creating it fail.
  std::ofstream(data_dir / "data") << "a file where the folder goes";
  ShellApp app = make_app();
  expect_fatal(app, "create a data folder");
  EXPECT_TRUE(journal.empty());
}

TEST_F(ShellAppTest, WindowFailureIsFatalAfterTheBackendStarted) {
  shell.fail_window = true;
  ShellApp app = make_app();
  expect_fatal(app, "create the main window: no display");
  // The backend was already spawned and waited for when the window failed, and no tray follows.
  EXPECT_THAT(journal, ElementsAre("spawn", "wait " + port_text, "create window Tokenwarden"));
}

// Restarts: the relay thread starts the next backend, so the tests wait for spawns
// and read the log under its own lock.
class ShellAppRestartTest : public ShellAppTest {
 protected:
  // The error sink runs on the relay thread, so the log is guarded by this mutex.
  std::mutex log_mutex;
  std::vector<std::string> log;

  // A 1 ms first pause keeps the tests quick, and `stable_after` of a minute means no backend here
  // runs long enough to be forgiven.
  ShellApp make_restarting_app(int max_restarts) {
    fs::create_directories(resources);
    ShellEnvironment env = environment();
    env.error_sink = [this](const std::string& line) {
      std::lock_guard lock(log_mutex);
      if (line.starts_with("the backend")) log.push_back(line);
    };
    env.restart_policy = {.max_restarts = max_restarts,
                          .first_pause = std::chrono::milliseconds(1),
                          .stable_after = std::chrono::milliseconds(60000)};
    return ShellApp({shell, children, opener, dialogs, chooser}, env, port);
  }

  std::vector<std::string> log_lines() {
    std::lock_guard lock(log_mutex);
    return log;
  }

  static ChildEvent killed_by(int signal) {
    // A Terminated event carrying only a signal number and no exit code.
    return {ChildEvent::Kind::Terminated, {}, std::nullopt, signal};
  }
};

TEST_F(ShellAppRestartTest, ABackendThatDiesIsStartedAgainOnTheSameSocketAndTheLogSaysWhy) {
  ShellApp app = make_restarting_app(3);
  app.start();
  // Index 3 is the token; it is compared after the restart.
  const auto first_token = children.launched.env.at(3);

  children.end_latest(killed_by(9));
  ASSERT_TRUE(children.wait_for_spawns(2, std::chrono::seconds(10)));

  EXPECT_THAT(log_lines(), ElementsAre("the backend ended (signal 9); starting it again in 1 ms "
                                       "(restart 1 of 3)"));
  EXPECT_EQ(children.launched.inherited_socket, port.socket());
  // The restarted backend gets the same token and the same socket as the first.
  EXPECT_EQ(children.launched.env.at(3), first_token) << "the proxy's token still holds";
}

TEST_F(ShellAppRestartTest, GivesUpWhenTheRestartsAreUsedUp) {
  ShellApp app = make_restarting_app(2);
  app.start();
  for (size_t spawned = 1; spawned <= 3; ++spawned) {
    ASSERT_TRUE(children.wait_for_spawns(spawned, std::chrono::seconds(10)));
    // Each backend ends with exit code 1 as soon as it is seen spawned: three ends, two restarts.
    children.end_latest({ChildEvent::Kind::Terminated, {}, 1, std::nullopt});
  }
  // Polls for up to about a second for the third log line, which the relay thread writes.
  for (int i = 0; i < 100 && log_lines().size() < 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_THAT(log_lines(),
              ElementsAre(HasSubstr("(restart 1 of 2)"), HasSubstr("(restart 2 of 2)"),
                          "the backend ended (exit code 1); not starting it again after 2 "
                          "restarts"));
  // The initial spawn plus the two restarts, and nothing after the budget is spent.
  EXPECT_EQ(children.spawns(), 3u);
}

TEST_F(ShellAppRestartTest, ABackendKilledOnExitIsNotStartedAgain) {
  ShellApp app = make_restarting_app(3);
  app.start();
  // The exit request comes before the backend ends, so the end is taken as the requested stop.
  app.on_exit_request();
  children.end_latest(killed_by(9));
  // Gives the relay thread time to spawn if it wrongly would.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(children.spawns(), 1u);
}

TEST(RestartBudget, DoublesThePauseUntilUsedUpAndForgivesABackendThatRanAWhile) {
  using std::chrono::milliseconds;
  // Trace: three pauses of 500, 1000 and 2000 ms, then none. A backend that ran 60000 ms, which
  // reaches `stable_after`, resets the budget, so the pause is 500 ms again with one restart used.
  RestartBudget budget(
      {.max_restarts = 3, .first_pause = milliseconds(500), .stable_after = milliseconds(60000)});
  EXPECT_EQ(budget.next_pause(milliseconds(10)), milliseconds(500));
  EXPECT_EQ(budget.next_pause(milliseconds(10)), milliseconds(1000));
  EXPECT_EQ(budget.next_pause(milliseconds(10)), milliseconds(2000));
  EXPECT_EQ(budget.next_pause(milliseconds(10)), std::nullopt);
  EXPECT_EQ(budget.next_pause(milliseconds(60000)), milliseconds(500)) << "ran a minute";
  EXPECT_EQ(budget.restarts_used(), 1);
}

}  // namespace

namespace {

// Reports the exit request, which ends a successful update.
class ExitSignallingShell : public FakeWindowShell {
 public:
  using FakeWindowShell::FakeWindowShell;
  // The promise lets the test wait for the exit, which the update path requests on another thread.
  void request_exit(int status) override {
    FakeWindowShell::request_exit(status);
    exited.set_value();
  }
  std::promise<void> exited;
};

class NewerReleaseUpdater : public Updater {
 public:
  explicit NewerReleaseUpdater(Journal& journal, bool installable = true)
      : journal_(journal), installable_(installable) {}
  // A false `installable_` makes the app treat the installation as one it cannot update itself.
  bool can_install() override { return installable_; }
  std::optional<AvailableUpdate> check(std::stop_token) override {
    // Every check finds version 1.2.0, so each run has an update to report.
    return AvailableUpdate{.version = "1.2.0", .notes = std::nullopt, .release = {}};
  }
  void download_and_install(const AvailableUpdate&, const DownloadProgress&,
                            std::stop_token) override {
    journal_.push_back("install");
  }

 private:
  Journal& journal_;
  bool installable_;
};

// One run of an app whose installation belongs to a package; returns once its
// update check has ended.
void run_package_installed_app(const fs::path& dir, Journal& journal, FakeDialogs& dialogs) {
  FakeWindowShell shell(journal);
  FakeChildProcesses children(journal);
  FakeOpener opener;
  FakeSaveChooser chooser;
  ReservedPort port = ReservedPort::bind_loopback();
  // `wait_ready` returns true and records nothing, so no "wait" entry appears in this journal.
  ShellApp app(
      {shell, children, opener, dialogs, chooser},
      ShellEnvironment{
          .resource_dir = [&] { return dir / "resources"; },
          .data_dir = [&] { return dir / "data"; },
          .wait_ready = [](std::uint16_t) { return true; },
          .relay_sink = [](const std::string&) {},
          .executable = "/opt/tokenwarden/bin/tokenwarden",
          .make_updater = [&] { return std::make_unique<NewerReleaseUpdater>(journal, false); },
          .release_single_instance = [] {},
          .error_sink = [&](const std::string& line) { journal.push_back(line); },
          .default_save_folder = [&] { return dir; },
      },
      port);
  app.start();
  // Ending the app joins the update check; the fake shell shows its dialogs at
  // once, so a notice due is shown before that.
}

TEST(ShellAppUpdate, APackageInstallIsNeverOfferedAndTheNoticeComesOncePerVersion) {
  Journal journal;
  FakeDialogs dialogs;
  tw::test::TempDir temp;
  fs::create_directories(temp.path() / "resources");

  // Both runs share `temp` and so the same `data/shell.json`, where the notice for 1.2.0 is
  // claimed.
  run_package_installed_app(temp.path(), journal, dialogs);
  ASSERT_EQ(dialogs.asked.size(), 1u);
  // The fake records the dialog's title and text joined by "|"; the text names the package manager
  // and lacks the offer to update now.
  EXPECT_THAT(dialogs.asked[0], HasSubstr("Tokenwarden 更新|发现新版本 v1.2.0"));
  EXPECT_THAT(dialogs.asked[0], HasSubstr("软件包管理器"));
  EXPECT_THAT(dialogs.asked[0], Not(HasSubstr("立即更新吗")));

  run_package_installed_app(temp.path(), journal, dialogs);
  EXPECT_EQ(dialogs.asked.size(), 1u) << "the next start says nothing about the same version";
  // Neither run installs anything or reports a failure.
  EXPECT_THAT(journal, Not(Contains("install")));
  EXPECT_THAT(journal, Not(Contains(HasSubstr("failed"))));
}

TEST(ShellAppUpdate, InstalledUpdateStopsTheBackendRestartsTheSameExecutableAndExits) {
  Journal journal;
  ExitSignallingShell shell(journal);
  FakeChildProcesses children(journal);
  FakeOpener opener;
  FakeDialogs dialogs;
  FakeSaveChooser chooser;
  tw::test::TempDir temp;
  fs::create_directories(temp.path() / "resources");
  ReservedPort port = ReservedPort::bind_loopback();
  ShellApp app({shell, children, opener, dialogs, chooser},
               ShellEnvironment{
                   .resource_dir = [&] { return temp.path() / "resources"; },
                   .data_dir = [&] { return temp.path() / "data"; },
                   .wait_ready = [](std::uint16_t) { return true; },
                   .relay_sink = [](const std::string&) {},
                   .executable = "/opt/tokenwarden/bin/tokenwarden",
                   .make_updater = [&] { return std::make_unique<NewerReleaseUpdater>(journal); },
                   .release_single_instance = [&] { journal.push_back("release instance"); },
                   .error_sink = [&](const std::string& line) { journal.push_back(line); },
                   .default_save_folder = [&] { return temp.path(); },
               },
               port);
  // The future is taken before `start`, since the update thread may request exit at any time after
  // it.
  auto exited = shell.exited.get_future();
  app.start();
  ASSERT_EQ(exited.wait_for(std::chrono::seconds(10)), std::future_status::ready);

  // After the install, the backend is killed and the single-instance hold released, then the same
  // executable starts before exit status 0.
  EXPECT_THAT(journal, ElementsAre("spawn", "create window Tokenwarden", "create tray Tokenwarden",
                                   "install", "kill", "release instance",
                                   "start /opt/tokenwarden/bin/tokenwarden", "exit 0"));
  ASSERT_EQ(dialogs.asked.size(), 1u);
  EXPECT_THAT(dialogs.asked[0], HasSubstr("Tokenwarden 更新|发现新版本 v1.2.0"));
  journal.clear();
  // The backend was already stopped by the update, so a later exit request has nothing left to
  // kill.
  app.on_exit_request();
  EXPECT_TRUE(journal.empty()) << "the backend was stopped once, by the update";
}

}  // namespace
