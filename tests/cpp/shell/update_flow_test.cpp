// The update check of one run with the real updater: a release manifest and its
// archive served over HTTPS on loopback, signed by minisign keys made for the
// test, installed over a scratch installation.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "foreign_tree.h"
#include "shell/update/manifest_updater.h"
#include "shell/update/update_task.h"
#include "support/free_port.h"
#include "support/https_test_server.h"
#include "support/release_signing.h"
#include "support/temp_dir.h"
#include "test_archive.h"

namespace fs = std::filesystem;
using namespace tw::shell;
using namespace tw::shell::test;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// Prefixes of the log lines written when the check or the install fails; tests match them with
// StartsWith.
const std::string kCheckFailed = "update check failed (offline or endpoint not hosted yet): ";
const std::string kInstallFailed = "update install failed: ";

// Returns the inode of file, which shows whether a path still names the very same file rather than
// a rewritten copy.
ino_t inode_of(const fs::path& file) {
  struct stat info {};
  ::stat(file.c_str(), &info);
  return info.st_ino;
}

// Each test gets a fresh temporary folder holding a test CA, a signing key, an HTTPS server on
// loopback and a scratch installation at version 1.1.0. Members are built in declaration order, so
// the certificates exist before the server is built from them.
class UpdateFlowTest : public ::testing::Test {
 protected:
  tw::test::TempDir dir;
  tw::test::TestCertificates certificates{dir.path()};
  tw::test::SigningKey maker{dir.path(), "maker"};
  tw::test::HttpsTestServer server{certificates};
  fs::path root = dir.path() / "apps" / "tokenwarden";
  fs::path archive = dir.path() / "tokenwarden_1.2.0_linux-x86_64.tar.gz";
  std::string manifest;
  tw::UpdateSettings settings;

  // answer is what the ask hook returns; the vectors record what each hook saw, noticed holds the
  // versions already claimed, and archive_requests counts downloads.
  bool answer = true;
  std::vector<std::string> asked, told, journal, log;
  std::set<std::string> noticed;
  int archive_requests = 0;

  // The old installation and the new archive hold the same relative paths with different content,
  // so after an install each file shows which release it came from.
  void SetUp() override {
    fs::create_directories(root / "bin");
    fs::create_directories(root / "share" / "tokenwarden");
    std::ofstream(root / "bin" / "tokenwarden") << "old shell";
    std::ofstream(root / "bin" / "tokenwarden-server") << "old backend";
    std::ofstream(root / "share" / "tokenwarden" / "version") << "1.1.0";
    fs::permissions(root / "bin" / "tokenwarden", fs::perms(0755));
    write_archive(archive, {file_entry("bin/tokenwarden", "new shell", 0755),
                            file_entry("bin/tokenwarden-server", "new backend", 0755),
                            file_entry("share/tokenwarden/version", "1.2.0")});

    // The manifest route serves whatever manifest holds at request time, so a test changes the
    // offer by assigning it before run_check.
    server.server().Get("/updates/latest.json",
                        [this](const httplib::Request&, httplib::Response& res) {
                          res.set_content(manifest, "application/json");
                        });
    server.server().Get("/releases/tokenwarden.tar.gz",
                        [this](const httplib::Request&, httplib::Response& res) {
                          ++archive_requests;
                          res.set_content(tw::test::read_text(archive), "application/gzip");
                        });
    server.start();
    // Points the updater at the served manifest and trusts the maker's public key and the test CA
    // file.
    settings = {server.url("/updates/latest.json"), maker.public_key(), certificates.ca.string()};
  }

  // Builds a manifest offering version for linux-x86_64 with the given signature; passing
  // std::nullopt for notes leaves the notes key out.
  void offer(const std::string& version, const std::string& signature,
             std::optional<std::string> notes = "修复若干问题") {
    nlohmann::json m = {
        {"version", version},
        {"pub_date", "2025-06-01T12:00:00Z"},
        {"platforms",
         {{"linux-x86_64",
           {{"url", server.url("/releases/tokenwarden.tar.gz")}, {"signature", signature}}}}}};
    if (notes) m["notes"] = *notes;
    manifest = m.dump();
  }
  void offer_signed(const std::string& version) {
    // The trusted comment names the version and file, which the refused-download cases show the
    // updater checks against the manifest.
    offer(version, maker.sign(archive, "version:" + version + " file:tokenwarden.tar.gz"));
  }

  // Runs one update check with the real ManifestUpdater for an installed 1.1.0 whose shell is at
  // root/bin/tokenwarden.
  void run_check() {
    // claim_notice returns true only the first time a version is seen, since set::insert reports
    // whether it added the element; stop_backend, restart and request_exit only append to journal
    // so tests can check their order.
    UpdateTaskHooks hooks{
        .make_updater = [this]() -> std::unique_ptr<Updater> {
          return std::make_unique<ManifestUpdater>(settings, *tw::parse_semantic_version("1.1.0"),
                                                   root / "bin" / "tokenwarden");
        },
        .ask =
            [this](const std::string& title, const std::string& message, std::stop_token) {
              asked.push_back(title + "|" + message);
              return answer;
            },
        .tell = [this](const std::string& title, const std::string& message,
                       std::stop_token) { told.push_back(title + "|" + message); },
        .claim_notice =
            [this](const std::string& version) { return noticed.insert(version).second; },
        .stop_backend = [this] { journal.push_back("stop backend"); },
        .restart = [this] { journal.push_back("restart"); },
        .request_exit = [this] { journal.push_back("exit"); },
        .log = [this](const std::string& line) { log.push_back(line); },
    };
    run_update_task(hooks, std::stop_token());
  }

  std::string installed_version() {
    return tw::test::read_text(root / "share" / "tokenwarden" / "version");
  }
  // Only the installation itself is left beside it.
  void expect_nothing_beside_the_installation() {
    // Lists the parent folder of root; any staging or backup folder an install left there would
    // appear as a second name.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root.parent_path())) {
      names.push_back(entry.path().filename());
    }
    EXPECT_THAT(names, ElementsAre("tokenwarden"));
  }
};

TEST_F(UpdateFlowTest, SameOrOlderVersionIsSilent) {
  // The installed version, an older one, the same with a v prefix, a prerelease of it and a much
  // older one: none may prompt, act or log.
  for (const char* version : {"1.1.0", "1.0.9", "v1.1.0", "1.1.0-rc.2", "0.9.0"}) {
    SCOPED_TRACE(version);
    offer_signed(version);
    run_check();
  }
  EXPECT_THAT(asked, IsEmpty());
  EXPECT_THAT(journal, IsEmpty());
  EXPECT_THAT(log, IsEmpty());
}

TEST_F(UpdateFlowTest, PromptShowsTheFirst300CharactersOfLongNotesAndNoChangesNothing) {
  // 700 a's then 300 b's: keeping only the first 300 characters leaves only a's in the prompt.
  const std::string notes = std::string(700, 'a') + std::string(300, 'b');
  // A signature with a bare trusted comment is enough here: with answer false the test expects no
  // log line and the old version kept.
  offer("1.10.0", maker.sign(archive, "t"), notes);
  answer = false;
  run_check();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], "Tokenwarden 更新|发现新版本 v1.10.0\n\n" + std::string(300, 'a') +
                          "\n\n立即更新吗？更新后应用将自动重启。");
  EXPECT_THAT(journal, IsEmpty());
  EXPECT_THAT(log, IsEmpty());
  EXPECT_EQ(installed_version(), "1.1.0");
}

TEST_F(UpdateFlowTest, ValidUpdateReplacesTheInstallationThenStopsRestartsAndExits) {
  offer_signed("1.2.0");
  run_check();
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_THAT(log, IsEmpty());
  EXPECT_THAT(journal, ElementsAre("stop backend", "restart", "exit"));
  EXPECT_EQ(installed_version(), "1.2.0");
  EXPECT_EQ(tw::test::read_text(root / "bin" / "tokenwarden"), "new shell");
  EXPECT_EQ(tw::test::read_text(root / "bin" / "tokenwarden-server"), "new backend");
  expect_nothing_beside_the_installation();
}

TEST_F(UpdateFlowTest, ATreeThisUserCannotReplaceIsNeverOfferedAndEachVersionIsToldOnce) {
  ForeignTree foreign(root);
  // Each version is offered twice against a tree this user cannot replace; the test expects one
  // told message per version, no prompt and no download.
  for (const char* version : {"1.2.0", "1.2.0", "1.3.0", "1.3.0"}) {
    offer_signed(version);
    run_check();
  }
  EXPECT_THAT(asked, IsEmpty());
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[0],
            "Tokenwarden 更新|发现新版本 v1.2.0\n\n修复若干问题\n\n"
            "此安装由系统软件包管理，当前用户无法替换它。请通过软件包管理器（如 apt）"
            "更新到新版本。");
  EXPECT_THAT(told[1], ::testing::StartsWith("Tokenwarden 更新|发现新版本 v1.3.0"));
  EXPECT_EQ(archive_requests, 0);
  EXPECT_THAT(journal, IsEmpty());
  EXPECT_THAT(log, IsEmpty()) << "nothing fails";
  EXPECT_EQ(installed_version(), "1.1.0");
}

TEST_F(UpdateFlowTest, RefusedDownloadLeavesTheOldVersionAndItsBackend) {
  // Signatures by this key must be refused, since settings trust only maker's public key.
  tw::test::SigningKey stranger{dir.path(), "stranger"};
  struct Case {
    const char* name;
    std::function<std::string()> signature;  // made before the archive may change
    std::function<void()> afterwards;
    const char* why;
  };
  // An unaltered copy of the archive, restored before each case because the tampered case appends
  // to it.
  const fs::path original = dir.path() / "original.tar.gz";
  fs::copy_file(archive, original);
  const Case cases[] = {
      {"tampered archive", [&] { return maker.sign(archive, "t"); },
       [&] { std::ofstream(archive, std::ios::app) << "payload"; }, "does not match"},
      {"tampered trusted comment",
       [&] {
         // Decodes the base64 signature, swaps the version in its trusted comment and re-encodes
         // it, so the signature is genuine but no longer matches its comment.
         std::string sig =
             tw::test::run_command("printf '%s' '" + maker.sign(archive, "version:1.2.0") +
                                   "' | base64 -d | sed 's/version:1.2.0/version:9.0.0/'"
                                   " | base64 -w0");
         return sig;
       },
       [] {}, "trusted comment"},
      {"another key", [&] { return stranger.sign(archive, "t"); }, [] {}, "not by the trusted key"},
      // A genuinely signed older release announced under a newer number.
      {"older release announced as newer",
       [&] { return maker.sign(archive, "version:1.0.0 file:tokenwarden.tar.gz"); }, [] {},
       "signed as version 1.0.0, the manifest announces 1.2.0"},
      {"signature without a version", [&] { return maker.sign(archive, "timestamp:1"); }, [] {},
       "names no version"},
  };
  // Taken once before the loop; every refused case must leave this same inode at the shell's path.
  const ino_t installed_inode = inode_of(root / "bin" / "tokenwarden");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // signature() then signs the restored archive and afterwards() may change it, so the signed
    // bytes and the served bytes can differ.
    fs::copy_file(original, archive, fs::copy_options::overwrite_existing);
    offer("1.2.0", c.signature());
    c.afterwards();
    // Only the log is cleared per case; journal must stay empty across all of them.
    log.clear();
    run_check();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_THAT(log[0], ::testing::StartsWith(kInstallFailed));
    EXPECT_THAT(log[0], HasSubstr(c.why));
    EXPECT_THAT(journal, IsEmpty()) << "the backend keeps running";
    EXPECT_EQ(installed_version(), "1.1.0");
    // The same inode shows the installed file was not replaced, not merely that its content still
    // matches.
    EXPECT_EQ(inode_of(root / "bin" / "tokenwarden"), installed_inode);
    expect_nothing_beside_the_installation();
  }
}

TEST_F(UpdateFlowTest, UnreachableOrUntrustedEndpointIsOneCheckFailedLine) {
  offer_signed("1.2.0");
  // Keeps the working settings so the second check changes only one thing from them.
  const tw::UpdateSettings served = settings;
  // An endpoint on a free port, which the check cannot reach.
  settings.endpoint =
      "https://127.0.0.1:" + std::to_string(tw::test::free_port()) + "/updates/latest.json";
  run_check();
  settings = served;
  settings.ca_file.clear();  // the system's authorities do not know the test CA
  run_check();
  ASSERT_EQ(log.size(), 2u);
  for (const auto& line : log) EXPECT_THAT(line, ::testing::StartsWith(kCheckFailed));
  EXPECT_THAT(asked, IsEmpty());
  EXPECT_EQ(installed_version(), "1.1.0");
}

TEST_F(UpdateFlowTest, UnusableSettingsAreOneInitFailedLine) {
  // An unparsable public key and then an empty endpoint each make the updater fail to start, one
  // init-failed line per check.
  settings.pubkey = "not a key";
  run_check();
  settings.pubkey = maker.public_key();
  settings.endpoint.clear();
  run_check();
  ASSERT_EQ(log.size(), 2u);
  for (const auto& line : log) EXPECT_THAT(line, ::testing::StartsWith("updater init failed: "));
}

TEST_F(UpdateFlowTest, MalformedManifestIsACheckFailure) {
  // An HTML page, a version without a patch number and a manifest without a linux-x86_64 entry
  // each count as one failed check.
  for (const char* body : {"<html>not hosted</html>", R"({"version":"1.2"})",
                           R"({"version":"1.2.0","platforms":{"darwin-aarch64":{}}})"}) {
    manifest = body;
    run_check();
  }
  ASSERT_EQ(log.size(), 3u);
  for (const auto& line : log) EXPECT_THAT(line, ::testing::StartsWith(kCheckFailed));
}

TEST_F(UpdateFlowTest, DownloadReportsProgressUpToTheArchiveSize) {
  // 3 << 20 is 3,145,728 bytes of 'x' for the new shell; gzip shrinks such a run a lot, so the
  // archive size compared below is far smaller.
  write_archive(archive, {file_entry("bin/tokenwarden", std::string(3 << 20, 'x'), 0755),
                          file_entry("bin/tokenwarden-server", "new backend", 0755),
                          file_entry("share/tokenwarden/version", "1.2.0")});
  offer_signed("1.2.0");
  // Calls the updater directly, without run_update_task, so the test can pass its own progress
  // callback.
  ManifestUpdater updater(settings, *tw::parse_semantic_version("1.1.0"),
                          root / "bin" / "tokenwarden");
  auto update = updater.check(std::stop_token());
  ASSERT_TRUE(update);
  std::uint64_t last = 0, total = 0;
  // The callback must never see received decrease, and the last received and expected counts must
  // both equal the archive's size on disk.
  updater.download_and_install(
      *update,
      [&](std::uint64_t received, std::uint64_t expected) {
        EXPECT_GE(received, last);
        last = received;
        total = expected;
      },
      std::stop_token());
  EXPECT_EQ(last, fs::file_size(archive));
  EXPECT_EQ(total, fs::file_size(archive));
}

}  // namespace
