/*
 * Tests derive_backend_paths and seed_custom_model_list against a resource directory and a
 * per-user data folder made inside a temporary directory. prepare derives the paths and creates
 * the data and model folders before a test seeds. The cases cover the packaged layout under
 * resources-app and the flat layout. They also check that the default model list is copied only
 * when the user has none, and that the folders are owner-only.
 */
#include "shell/backend/backend_paths.h"

#include <gtest/gtest.h>

#include <fstream>

#include "common/app_paths.h"
#include "support/file_mode.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace tw::shell;
using tw::create_private_folder;
using tw::test::mode_of;

namespace {

// Creates any missing parent folders first, so a test can write a file deep inside a fresh tree.
void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class BackendPathsTest : public ::testing::Test {
 protected:
  tw::test::TempDir temp;
  fs::path resources = temp.path() / "resources";
  fs::path data_dir = temp.path() / "home" / ".local" / "share" / "app.tokenwarden.desktop";

  // Creates both private folders, so seeding has a destination; the returned paths are what the
  // tests inspect.
  BackendPaths prepare() {
    BackendPaths paths = derive_backend_paths(resources, data_dir);
    create_private_folder(paths.data_folder);
    create_private_folder(paths.model_folder);
    return paths;
  }
};

// When resources-app exists it becomes the backend root, and the first seed copies the default
// list and returns true.
TEST_F(BackendPathsTest, PackagedLayoutUsesResourcesAppAndSeedsOnFirstRun) {
  write_file(resources / "resources-app" / "custom_models" / "models.json", "[\"default\"]");
  BackendPaths paths = prepare();

  EXPECT_EQ(paths.backend_root, resources / "resources-app");
  EXPECT_EQ(paths.data_folder, data_dir / "data");
  EXPECT_EQ(paths.custom_model_list, data_dir / "custom_models" / "models.json");
  EXPECT_TRUE(seed_custom_model_list(paths));
  EXPECT_EQ(read_file(paths.custom_model_list), "[\"default\"]");
}

// Once the user's list exists, seeding returns false and leaves that list untouched, even though
// the default now differs.
TEST_F(BackendPathsTest, LaterRunKeepsTheUsersListEvenWhenTheDefaultDiffers) {
  write_file(resources / "resources-app" / "custom_models" / "models.json", "[\"new default\"]");
  BackendPaths paths = prepare();
  write_file(paths.custom_model_list, "[\"mine\"]");

  EXPECT_FALSE(seed_custom_model_list(paths));
  EXPECT_EQ(read_file(paths.custom_model_list), "[\"mine\"]");
}

// Without resources-app, the resource directory itself is the root.
TEST_F(BackendPathsTest, FlatLayoutUsesTheResourceDirectoryItself) {
  write_file(resources / "custom_models" / "models.json", "[]");
  BackendPaths paths = prepare();

  EXPECT_EQ(paths.backend_root, resources);
  EXPECT_EQ(paths.default_model_list, resources / "custom_models" / "models.json");
  EXPECT_TRUE(seed_custom_model_list(paths));
}

// With no default list there is nothing to copy: seeding returns false and no file appears.
TEST_F(BackendPathsTest, WithoutADefaultListTheModelFolderStaysEmpty) {
  fs::create_directories(resources / "resources-app");
  BackendPaths paths = prepare();

  EXPECT_FALSE(seed_custom_model_list(paths));
  EXPECT_TRUE(fs::is_empty(paths.model_folder));
}

// data_dir, created as a parent, is also owner-only (0700), and creating an existing folder again
// must not throw.
TEST_F(BackendPathsTest, DataFoldersAreOwnerOnlyAndMayExistAlready) {
  BackendPaths paths = prepare();
  EXPECT_EQ(mode_of(paths.data_folder), 0700u);
  EXPECT_EQ(mode_of(paths.model_folder), 0700u);
  EXPECT_EQ(mode_of(data_dir), 0700u);
  EXPECT_NO_THROW(create_private_folder(paths.data_folder));
}

}  // namespace
