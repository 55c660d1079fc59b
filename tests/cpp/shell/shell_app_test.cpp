#include "shell/startup/shell_app.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <future>

#include "fake_platform.h"
#include "shell/startup/fatal_error.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace tw::shell;
using namespace tw::shell::test;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

class ShellAppTest : public ::testing::Test {
 protected:
  Journal journal;
  FakeWindowShell shell{journal};
  FakeChildProcesses children{journal};
  FakeOpener opener;
  FakeDialogs dialogs;
  tw::test::TempDir temp;
  fs::path resources = temp.path() / "resources";
  fs::path data_dir = temp.path() / "data-home" / "app.tokenwarden.desktop";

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
    };
  }

  ShellApp make_app() { return ShellApp({shell, children, opener, dialogs}, environment(), 40123); }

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
  EXPECT_FALSE(app.app_port());

  app.start();

  EXPECT_THAT(journal, ElementsAre("spawn", "wait 40123", "create window Tokenwarden",
                                   "create tray Tokenwarden"));
  ASSERT_NE(app.sidecar_child(), nullptr);
  EXPECT_EQ(app.app_port()->value, 40123);
  EXPECT_EQ(children.launched.program, "/bin/tokenwarden-server");
  EXPECT_EQ(children.launched.args,
            std::vector<std::string>{(resources / "resources-app").string()});
  EXPECT_EQ(children.launched.env.at(0), (std::pair<std::string, std::string>{"PORT", "40123"}));
  EXPECT_EQ(children.launched.env.at(3).second.size(), 64u) << "a per-run token";
  EXPECT_TRUE(fs::exists(data_dir / "custom_models" / "models.json"));
  EXPECT_EQ(shell.spec.start_url, "tokenwarden://app/index.html");
  EXPECT_EQ(shell.spec.width, 1280);
  EXPECT_EQ(shell.spec.min_height, 620);
  struct stat info {};
  ASSERT_EQ(::stat(shell.spec.storage_dir.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(ShellAppTest, ExitRequestKillsTheBackendOnce) {
  fs::create_directories(resources);
  ShellApp app = make_app();
  app.on_exit_request();  // before start-up registered anything: nothing to stop
  app.start();
  journal.clear();
  app.on_exit_request();
  app.on_exit_request();
  EXPECT_THAT(journal, ElementsAre("kill"));
}

TEST_F(ShellAppTest, MissingBackendExecutableIsFatalAndNoWindowOpens) {
  fs::create_directories(resources);
  children.missing = true;
  ShellApp app = make_app();
  expect_fatal(app, "start the backend tokenwarden-server: executable not found");
  EXPECT_TRUE(journal.empty());
}

TEST_F(ShellAppTest, UnresolvableDirectoriesAreFatal) {
  ShellEnvironment env = environment();
  env.resource_dir = []() -> fs::path { throw std::runtime_error("no resources"); };
  ShellApp no_resources({shell, children, opener, dialogs}, env, 1);
  expect_fatal(no_resources, "resolve the resource directory: no resources");

  env = environment();
  env.data_dir = []() -> fs::path { throw std::runtime_error("HOME unset"); };
  ShellApp no_data({shell, children, opener, dialogs}, env, 1);
  expect_fatal(no_data, "resolve the data directory: HOME unset");
  EXPECT_TRUE(journal.empty());
}

TEST_F(ShellAppTest, DataFolderThatCannotBeCreatedIsFatal) {
  fs::create_directories(data_dir);
  std::ofstream(data_dir / "data") << "a file where the folder goes";
  ShellApp app = make_app();
  expect_fatal(app, "create a data folder");
  EXPECT_TRUE(journal.empty());
}

TEST_F(ShellAppTest, WindowFailureIsFatalAfterTheBackendStarted) {
  shell.fail_window = true;
  ShellApp app = make_app();
  expect_fatal(app, "create the main window: no display");
  EXPECT_THAT(journal, ElementsAre("spawn", "wait 40123", "create window Tokenwarden"));
}

}  // namespace

namespace {

// Reports the exit request, which ends a successful update.
class ExitSignallingShell : public FakeWindowShell {
 public:
  using FakeWindowShell::FakeWindowShell;
  void request_exit(int status) override {
    FakeWindowShell::request_exit(status);
    exited.set_value();
  }
  std::promise<void> exited;
};

class NewerReleaseUpdater : public Updater {
 public:
  explicit NewerReleaseUpdater(Journal& journal) : journal_(journal) {}
  std::optional<AvailableUpdate> check(std::stop_token) override {
    return AvailableUpdate{.version = "1.2.0", .notes = std::nullopt, .release = {}};
  }
  void download_and_install(const AvailableUpdate&, const DownloadProgress&,
                            std::stop_token) override {
    journal_.push_back("install");
  }

 private:
  Journal& journal_;
};

TEST(ShellAppUpdate, InstalledUpdateStopsTheBackendRestartsTheSameExecutableAndExits) {
  Journal journal;
  ExitSignallingShell shell(journal);
  FakeChildProcesses children(journal);
  FakeOpener opener;
  FakeDialogs dialogs;
  tw::test::TempDir temp;
  fs::create_directories(temp.path() / "resources");
  ShellApp app({shell, children, opener, dialogs},
               ShellEnvironment{
                   .resource_dir = [&] { return temp.path() / "resources"; },
                   .data_dir = [&] { return temp.path() / "data"; },
                   .wait_ready = [](std::uint16_t) { return true; },
                   .relay_sink = [](const std::string&) {},
                   .executable = "/opt/tokenwarden/bin/tokenwarden",
                   .make_updater = [&] { return std::make_unique<NewerReleaseUpdater>(journal); },
                   .release_single_instance = [&] { journal.push_back("release instance"); },
                   .error_sink = [&](const std::string& line) { journal.push_back(line); },
               },
               40123);
  auto exited = shell.exited.get_future();
  app.start();
  ASSERT_EQ(exited.wait_for(std::chrono::seconds(10)), std::future_status::ready);

  EXPECT_THAT(journal, ElementsAre("spawn", "create window Tokenwarden", "create tray Tokenwarden",
                                   "install", "kill", "release instance",
                                   "start /opt/tokenwarden/bin/tokenwarden", "exit 0"));
  ASSERT_EQ(dialogs.asked.size(), 1u);
  EXPECT_THAT(dialogs.asked[0], HasSubstr("Tokenwarden 更新|发现新版本 v1.2.0"));
  journal.clear();
  app.on_exit_request();
  EXPECT_TRUE(journal.empty()) << "the backend was stopped once, by the update";
}

}  // namespace
