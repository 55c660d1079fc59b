// Sealed secrets: what a box opens, what it refuses, and the owner-only key
// file beside the data folder.

#include <gtest/gtest.h>

#include "common/atomic_file.h"
#include "server/delivery/report_settings_store.h"
#include "server/delivery/sealing_key.h"
#include "server/storage/database.h"
#include "support/file_mode.h"
#include "support/temp_dir.h"

namespace tw {
namespace {

TEST(SecretSealingTest, SealedTextsOpenOnlyUnderTheirKeyAndUnchanged) {
  // Each seal of the same text gives a different result, and none holds the plain text. An empty
  // text seals and opens back to empty.
  const SecretBox box(SealingKey::random());
  const std::string first = box.seal("smtp password");
  EXPECT_NE(first, box.seal("smtp password")) << "a fresh nonce each time";
  EXPECT_EQ(first.find("smtp password"), std::string::npos);
  EXPECT_EQ(box.open(first), "smtp password");
  EXPECT_EQ(box.open(box.seal("")), "");

  std::string changed = first;
  // One character in the middle is swapped for A or B, whichever differs. open must refuse that
  // change, and also a too-short box, plain text, and a box sealed under another key.
  changed[changed.size() / 2] = changed[changed.size() / 2] == 'A' ? 'B' : 'A';
  EXPECT_FALSE(box.open(changed));
  EXPECT_FALSE(box.open("v1.short"));
  EXPECT_FALSE(box.open("plain text"));
  EXPECT_FALSE(SecretBox(SealingKey::random()).open(first));
}

TEST(SecretSealingTest, WithoutASecretServiceTheKeyIsAnOwnerOnlyFileBesideTheData) {
  test::TempDir dir;
  const auto data = dir.path() / "data";
  // The lookup returns no value for every name, so the key must come from a file.
  const EnvLookup no_bus = [](const char*) { return std::optional<std::string>(); };
  // The key file sits beside the data folder, with "-secrets.key" added to the folder's name; a
  // trailing slash on the path gives the same file.
  const auto file = key_file_beside(data);
  EXPECT_EQ(file, dir.path() / "data-secrets.key");
  EXPECT_EQ(key_file_beside(dir.path() / "data/"), file);

  // With false the key file is created. The later call passes true and must read back the same
  // key, which is shown by opening text sealed under the first key.
  const SealingKey key = sealing_key_for(data, no_bus, false).key;
  ASSERT_TRUE(std::filesystem::exists(file));
  // Mode 0600 means only the owner may read and write the file.
  EXPECT_EQ(test::mode_of(file), 0600u);
  const std::string sealed = SecretBox(key).seal("kept across restarts");
  EXPECT_EQ(SecretBox(sealing_key_for(data, no_bus, true).key).open(sealed),
            "kept across restarts");
}

// A key file that is gone or damaged is never replaced: the secrets sealed under
// it stay as they are and the problem is named.
TEST(SecretSealingTest, ALostOrDamagedKeyIsReportedAndNeverOverwritten) {
  test::TempDir dir;
  const auto file = dir.path() / "data-secrets.key";
  // The file is absent and false is passed, so a new key is made and written.
  const SealingKey key = key_from_file(file, false).key;
  const std::string sealed = SecretBox(key).seal("smtp password");

  // An editor's newline or blanks around the key are fine.
  write_file_atomically(file, "  " + key.text() + "\n");
  const SealingKeySource padded = key_from_file(file, true);
  EXPECT_EQ(padded.problem, "");
  EXPECT_EQ(SecretBox(padded.key).open(sealed), "smtp password");

  // Junk text, an empty file and a key cut to 20 characters each give the "holds no readable key"
  // problem, and leave the file's bytes as they were.
  for (const std::string& damaged :
       {std::string("not a key"), std::string(""), key.text().substr(0, 20)}) {
    write_file_atomically(file, damaged);
    const SealingKeySource source = key_from_file(file, true);
    EXPECT_NE(source.problem.find("holds no readable key"), std::string::npos) << damaged;
    EXPECT_EQ(read_file(file), damaged) << "never written over";
  }
  // A missing file with true passed names the problem and creates no file.
  std::filesystem::remove(file);
  EXPECT_NE(key_from_file(file, true).problem.find("is missing"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(file)) << "no new key while secrets are stored";
}

// Under a key that does not open them, stored secrets are kept sealed through
// saves, still guard their addresses, and are named as lost until entered again.
TEST(SecretSealingTest, SecretsThatDoNotOpenAreKeptThroughSaves) {
  test::TempDir dir;
  Database db(dir.path() / "t.db");
  SettingsStore settings(db);
  // The store seals secrets with one random key. update takes a function from settings to
  // settings, and its second argument here is empty.
  ReportSettingsStore before(settings, SecretBox(SealingKey::random()));
  before.update(
      [](ReportSettings s) {
        s.smtp.host = "smtp.example.com";
        s.smtp.pass = "smtp password";
        s.n8n_url = "https://n8n.example";
        s.n8n_api_key = "n8n key";
        return s;
      },
      "");
  EXPECT_TRUE(sealed_secrets_stored(settings));
  EXPECT_FALSE(before.sealing_problem());
  const auto document = settings.get("report-settings");

  // A second store opens the same settings under a different random key, with a reason given.
  // sealing_problem then lists both secrets it cannot open, plus that reason, and load shows the
  // password as empty.
  ReportSettingsStore after(settings, SecretBox(SealingKey::random()),
                            "data-secrets.key is missing");
  const auto problem = after.sealing_problem();
  ASSERT_TRUE(problem);
  EXPECT_NE(problem->find("n8nApiKey, smtp/pass"), std::string::npos) << *problem;
  EXPECT_NE(problem->find("data-secrets.key is missing"), std::string::npos) << *problem;
  EXPECT_EQ(after.load().smtp.pass, "");

  const ReportSettings saved = after.update(
      [](ReportSettings s) {
        // Inside update the unopened password still holds a value, so address checks treat it as
        // stored. The settings returned show it empty, while the stored document keeps both sealed
        // values unchanged beside the new recipient.
        EXPECT_FALSE(s.smtp.pass.empty()) << "counts as stored for the address checks";
        s.recipient = "boss@example.com";
        return s;
      },
      "");
  EXPECT_EQ(saved.smtp.pass, "");
  const auto kept = settings.get("report-settings");
  EXPECT_EQ((*kept)["smtp"]["pass"], (*document)["smtp"]["pass"]);
  EXPECT_EQ((*kept)["n8nApiKey"], (*document)["n8nApiKey"]);
  EXPECT_EQ((*kept)["recipient"], "boss@example.com");

  after.update(
      [](ReportSettings s) {
        // A password entered again is sealed under the current key and opens again. After that the
        // problem names only n8nApiKey.
        s.smtp.pass = "entered again";
        return s;
      },
      "");
  EXPECT_EQ(after.load().smtp.pass, "entered again");
  EXPECT_NE(after.sealing_problem()->find("(n8nApiKey)"), std::string::npos);
}

}  // namespace
}  // namespace tw
