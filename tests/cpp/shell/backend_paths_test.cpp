#include "shell/backend/backend_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace tw::shell;

namespace {

void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 0777;
}

class BackendPathsTest : public ::testing::Test {
 protected:
  tw::test::TempDir temp;
  fs::path resources = temp.path() / "resources";
  fs::path data_dir = temp.path() / "home" / ".local" / "share" / "app.tokenwarden.desktop";

  BackendPaths prepare() {
    BackendPaths paths = derive_backend_paths(resources, data_dir);
    create_private_folder(paths.data_folder);
    create_private_folder(paths.model_folder);
    return paths;
  }
};

TEST_F(BackendPathsTest, PackagedLayoutUsesResourcesAppAndSeedsOnFirstRun) {
  write_file(resources / "resources-app" / "custom_models" / "models.json", "[\"default\"]");
  BackendPaths paths = prepare();

  EXPECT_EQ(paths.backend_root, resources / "resources-app");
  EXPECT_EQ(paths.data_folder, data_dir / "data");
  EXPECT_EQ(paths.custom_model_list, data_dir / "custom_models" / "models.json");
  EXPECT_TRUE(seed_custom_model_list(paths));
  EXPECT_EQ(read_file(paths.custom_model_list), "[\"default\"]");
}

TEST_F(BackendPathsTest, LaterRunKeepsTheUsersListEvenWhenTheDefaultDiffers) {
  write_file(resources / "resources-app" / "custom_models" / "models.json", "[\"new default\"]");
  BackendPaths paths = prepare();
  write_file(paths.custom_model_list, "[\"mine\"]");

  EXPECT_FALSE(seed_custom_model_list(paths));
  EXPECT_EQ(read_file(paths.custom_model_list), "[\"mine\"]");
}

TEST_F(BackendPathsTest, FlatLayoutUsesTheResourceDirectoryItself) {
  write_file(resources / "custom_models" / "models.json", "[]");
  BackendPaths paths = prepare();

  EXPECT_EQ(paths.backend_root, resources);
  EXPECT_EQ(paths.default_model_list, resources / "custom_models" / "models.json");
  EXPECT_TRUE(seed_custom_model_list(paths));
}

TEST_F(BackendPathsTest, WithoutADefaultListTheModelFolderStaysEmpty) {
  fs::create_directories(resources / "resources-app");
  BackendPaths paths = prepare();

  EXPECT_FALSE(seed_custom_model_list(paths));
  EXPECT_TRUE(fs::is_empty(paths.model_folder));
}

TEST_F(BackendPathsTest, DataFoldersAreOwnerOnlyAndMayExistAlready) {
  BackendPaths paths = prepare();
  EXPECT_EQ(mode_of(paths.data_folder), 0700u);
  EXPECT_EQ(mode_of(paths.model_folder), 0700u);
  EXPECT_EQ(mode_of(data_dir), 0700u);
  EXPECT_NO_THROW(create_private_folder(paths.data_folder));
}

TEST_F(BackendPathsTest, AFileInTheWayOfAFolderIsAnError) {
  write_file(data_dir / "data", "not a folder");
  EXPECT_THROW(create_private_folder(data_dir / "data"), std::runtime_error);
  EXPECT_THROW(create_private_folder(data_dir / "data" / "below"), std::runtime_error);
}

TEST(UserDataDir, FollowsXdgDataHomeThenHome) {
  EXPECT_EQ(user_data_dir("/x/data", "/home/u"), fs::path("/x/data/app.tokenwarden.desktop"));
  EXPECT_EQ(user_data_dir(nullptr, "/home/u"),
            fs::path("/home/u/.local/share/app.tokenwarden.desktop"));
  EXPECT_EQ(user_data_dir("relative", "/home/u"),
            fs::path("/home/u/.local/share/app.tokenwarden.desktop"));
  EXPECT_THROW(user_data_dir(nullptr, nullptr), std::runtime_error);
}

TEST(ResourceDir, PrefersTheInstalledLayoutOverTheBuildTree) {
  tw::test::TempDir temp;
  fs::path prefix = temp.path() / "usr";
  fs::path build_tree = temp.path() / "src";
  fs::create_directories(prefix / "bin");
  fs::create_directories(build_tree);

  EXPECT_EQ(find_resource_dir(prefix / "bin", build_tree), build_tree);
  fs::create_directories(prefix / "share" / "tokenwarden");
  EXPECT_EQ(find_resource_dir(prefix / "bin", build_tree), prefix / "share" / "tokenwarden");
  EXPECT_EQ(find_resource_dir(temp.path() / "none" / "bin", temp.path() / "gone"), std::nullopt);
}

}  // namespace
