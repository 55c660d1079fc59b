// Where the page's exports go: the chooser opens in the download folder, then
// in the folder used last (remembered across runs), and the page is told the
// saved path in an event its script can read whatever the path holds.
#include "shell/download/page_downloads.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "fake_platform.h"
#include "shell/window/page_event.h"
#include "support/release_signing.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace tw::shell;
using namespace tw::shell::test;
using ::testing::ElementsAre;

namespace {

// Each test gets a fresh temporary folder. `downloads` is the default folder offered, and
// `settings_file` holds what is remembered between runs.
class PageDownloadsTest : public ::testing::Test {
 protected:
  tw::test::TempDir dir;
  fs::path downloads = dir.path() / "Downloads";
  fs::path settings_file = dir.path() / "shell.json";
  FakeSaveChooser chooser;
  Journal journal;
  FakeMainWindow window{journal};
  // Chooses whether `save` reports the transfer as failed or as saved once a destination has been
  // chosen.
  bool transfer_fails = false;

  // The exports folder must exist for the chooser to be offered it again; one test deletes it to
  // force the fall-back.
  void SetUp() override { fs::create_directories(dir.path() / "exports"); }

  // One save in a run of its own: the settings are read afresh from the file.
  std::optional<fs::path> save(const std::string& suggested) {
    // Building new `ShellSettings` and `PageDownloads` for each call is what makes every save a
    // separate run.
    ShellSettings settings(settings_file);
    PageDownloads page_downloads(chooser, settings, downloads);
    auto chosen = page_downloads.destination(suggested);
    // Only a chosen destination is reported; a cancel reports neither outcome, so nothing is
    // remembered.
    if (chosen && transfer_fails)
      page_downloads.failed(window, *chosen, "No such file or directory");
    if (chosen && !transfer_fails) page_downloads.saved(window, *chosen);
    return chosen;
  }
};

// The first ask opens in Downloads, and the saved file's parent, exports, is remembered. The
// second ask opens in exports and is cancelled. The third ask still opens in exports.
TEST_F(PageDownloadsTest, OffersTheDownloadFolderFirstThenTheFolderUsedLastAcrossRuns) {
  chooser.answer = dir.path() / "exports" / "agents.csv";
  EXPECT_EQ(save("agents.csv"), chooser.answer);
  chooser.answer = std::nullopt;
  EXPECT_EQ(save("report 2026-11.xls"), std::nullopt) << "cancelled";
  EXPECT_EQ(save("report 2026-11.csv"), std::nullopt);

  ASSERT_EQ(chooser.asked.size(), 3u);
  EXPECT_EQ(chooser.asked[0].folder, downloads);
  EXPECT_EQ(chooser.asked[1].folder, dir.path() / "exports");
  EXPECT_EQ(chooser.asked[1].suggested_name, "report 2026-11.xls");
  // The suggested name, the `.xls` report, is passed to the chooser unchanged, spaces included.
  EXPECT_EQ(chooser.asked[2].folder, dir.path() / "exports") << "a cancel forgets nothing";
}

// The third save checks that the failed second save, into `gone`, left exports as the remembered
// folder.
TEST_F(PageDownloadsTest, AFailedSaveIsNotTheFolderUsedLast) {
  chooser.answer = dir.path() / "exports" / "agents.csv";
  save("agents.csv");
  transfer_fails = true;
  chooser.answer = dir.path() / "gone" / "agents.csv";
  save("agents.csv");
  save("agents.csv");
  EXPECT_EQ(chooser.asked.back().folder, dir.path() / "exports");
}

TEST_F(PageDownloadsTest, AFolderUsedLastThatIsGoneFallsBackToTheDownloadFolder) {
  chooser.answer = dir.path() / "exports" / "agents.csv";
  save("agents.csv");
  // The remembered folder is deleted between runs, so the next ask must not offer it.
  fs::remove_all(dir.path() / "exports");
  save("agents.csv");
  EXPECT_EQ(chooser.asked.back().folder, downloads);
}

TEST_F(PageDownloadsTest, ADamagedSettingsFileStartsAfreshAndIsWrittenWhole) {
  // A settings file cut off inside its JSON must not stop a save; it is read as empty.
  std::ofstream(settings_file) << "{\"lastSaveFolder\": ";
  chooser.answer = dir.path() / "exports" / "a.csv";
  save("a.csv");
  EXPECT_EQ(chooser.asked[0].folder, downloads);
  // A fresh `ShellSettings` reads the rewritten file, proving it was written out as whole, valid
  // JSON.
  EXPECT_EQ(ShellSettings(settings_file).last_save_folder(), dir.path() / "exports");
}

TEST(SafeFileName, KeepsOnlyTheLastPartOfASuggestedName) {
  // Only the last path component survives, and it may contain non-ASCII characters and spaces. An
  // empty result, a trailing slash or `..` becomes `download`.
  const std::pair<std::string, std::string> cases[] = {
      {"n8n-llm-agents.csv", "n8n-llm-agents.csv"},
      {"报表 2026年11月.xls", "报表 2026年11月.xls"},
      {"../../.bashrc", ".bashrc"},
      {"/etc/passwd", "passwd"},
      {"folder/", "download"},
      {"..", "download"},
      {"", "download"},
  };
  for (const auto& [suggested, expected] : cases) {
    EXPECT_EQ(safe_file_name(suggested), expected) << suggested;
  }
}

TEST(PageEventScript, CarriesAnyPathAsOneEscapedLiteral) {
  const std::pair<std::string, std::string> cases[] = {
      {"/home/a/报表.csv", R"({"path":"/home/a/\u62a5\u8868.csv"})"},
      {"/tmp/x\");alert(1);//", R"({"path":"/tmp/x\");alert(1);//"})"},
      {"/tmp/line\nbreak\u2028", R"({"path":"/tmp/line\nbreak\u2028"})"},
      {"/tmp/bad\xff", R"({"path":"/tmp/bad\ufffd"})"},
  };
  for (const auto& [path, detail] : cases) {
    // The whole script is one `dispatchEvent` call naming the event, with the fields in the
    // `detail` object.
    EXPECT_EQ(page_event_script(kFileSavedEvent, {{"path", path}}),
              "window.dispatchEvent(new CustomEvent(\"tokenwarden:file-saved\", {detail: " +
                  detail + "}));")
        << path;
  }
}

// A `saved` and then a `failed` call add exactly two scripts to the window in that order, and the
// failure also carries the error text.
TEST(PageDownloadsNotice, TellsThePageWhatWasSavedOrWhyNot) {
  tw::test::TempDir dir;
  Journal journal;
  FakeMainWindow window(journal);
  FakeSaveChooser chooser;
  ShellSettings settings(dir.path() / "shell.json");
  PageDownloads page_downloads(chooser, settings, dir.path());
  page_downloads.saved(window, "/home/a/x.csv");
  page_downloads.failed(window, "/home/a/y.csv", "No space left on device");
  EXPECT_THAT(
      window.page_scripts,
      ElementsAre(page_event_script(kFileSavedEvent, {{"path", "/home/a/x.csv"}}),
                  page_event_script(kFileSaveFailedEvent, {{"path", "/home/a/y.csv"},
                                                           {"error", "No space left on device"}})));
}

// Each `ShellSettings` is a new run over the same file, so the claim is remembered on disk: it
// succeeds only the first time for each version, and a new version can be claimed again.
TEST(ShellSettingsNotice, IsClaimedOncePerVersionAcrossRuns) {
  tw::test::TempDir dir;
  const fs::path file = dir.path() / "shell.json";
  EXPECT_TRUE(ShellSettings(file).claim_update_notice("1.2.0"));
  EXPECT_FALSE(ShellSettings(file).claim_update_notice("1.2.0"));
  EXPECT_TRUE(ShellSettings(file).claim_update_notice("1.3.0"));
  EXPECT_FALSE(ShellSettings(file).claim_update_notice("1.3.0"));
}

}  // namespace
