// Sealed secrets: what a box opens, what it refuses, and the owner-only key
// file beside the data folder.

#include <gtest/gtest.h>

#include "common/atomic_file.h"
#include "server/delivery/sealing_key.h"
#include "support/file_mode.h"
#include "support/temp_dir.h"

namespace tw {
namespace {

TEST(SecretSealingTest, SealedTextsOpenOnlyUnderTheirKeyAndUnchanged) {
  const SecretBox box(SealingKey::random());
  const std::string first = box.seal("smtp password");
  EXPECT_NE(first, box.seal("smtp password")) << "a fresh nonce each time";
  EXPECT_EQ(first.find("smtp password"), std::string::npos);
  EXPECT_EQ(box.open(first), "smtp password");
  EXPECT_EQ(box.open(box.seal("")), "");

  std::string changed = first;
  changed[changed.size() / 2] = changed[changed.size() / 2] == 'A' ? 'B' : 'A';
  EXPECT_FALSE(box.open(changed));
  EXPECT_FALSE(box.open("v1.short"));
  EXPECT_FALSE(box.open("plain text"));
  EXPECT_FALSE(SecretBox(SealingKey::random()).open(first));
}

TEST(SecretSealingTest, WithoutASecretServiceTheKeyIsAnOwnerOnlyFileBesideTheData) {
  test::TempDir dir;
  const auto data = dir.path() / "data";
  const EnvLookup no_bus = [](const char*) { return std::optional<std::string>(); };
  const auto file = key_file_beside(data);
  EXPECT_EQ(file, dir.path() / "data-secrets.key");
  EXPECT_EQ(key_file_beside(dir.path() / "data/"), file);

  const SealingKey key = sealing_key_for(data, no_bus);
  ASSERT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(test::mode_of(file), 0600u);
  const std::string sealed = SecretBox(key).seal("kept across restarts");
  EXPECT_EQ(SecretBox(sealing_key_for(data, no_bus)).open(sealed), "kept across restarts");

  // A file that holds no key is replaced by a fresh one.
  write_file_atomically(file, "not a key");
  EXPECT_FALSE(SecretBox(key_from_file(file)).open(sealed));
  EXPECT_TRUE(SealingKey::from_text(read_file(file)));
}

}  // namespace
}  // namespace tw
