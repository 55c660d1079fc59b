#include "common/app_paths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "support/env_of.h"
#include "support/file_mode.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace tw {
namespace {

using test::mode_of;

TEST(AppPaths, UserDataDirFollowsXdgDataHomeThenHome) {
  const fs::path from_xdg = "/x/data/app.tokenwarden.desktop";
  const fs::path from_home = "/home/u/.local/share/app.tokenwarden.desktop";
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::optional<fs::path> expected;  // nothing: an error
  };
  const Case cases[] = {
      {"XDG_DATA_HOME set", {{"XDG_DATA_HOME", "/x/data"}, {"HOME", "/home/u"}}, from_xdg},
      {"XDG_DATA_HOME unset", {{"HOME", "/home/u"}}, from_home},
      {"XDG_DATA_HOME empty", {{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}}, from_home},
      {"XDG_DATA_HOME relative", {{"XDG_DATA_HOME", "relative"}, {"HOME", "/home/u"}}, from_home},
      {"HOME unset, XDG_DATA_HOME set", {{"XDG_DATA_HOME", "/x/data"}}, from_xdg},
      {"HOME unset", {}, std::nullopt},
      {"HOME unset, XDG_DATA_HOME relative", {{"XDG_DATA_HOME", "relative"}}, std::nullopt},
      {"HOME relative", {{"HOME", "home/u"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.expected) {
      EXPECT_EQ(user_data_dir(test::env_of(c.env)), *c.expected);
    } else {
      EXPECT_THROW(user_data_dir(test::env_of(c.env)), std::runtime_error);
    }
  }
}

TEST(AppPaths, ResourceLookupPrefersTheInstalledLayoutAndItsResourcesApp) {
  // Folders below a temporary root; the executable is in usr/bin, the build tree is src.
  struct Case {
    const char* name;
    std::vector<fs::path> folders;
    std::optional<fs::path> resource_dir;
    fs::path backend_root;
  };
  const Case cases[] = {
      {"installed, with resources-app",
       {"usr/bin", "usr/share/tokenwarden/resources-app", "src/resources-app"},
       "usr/share/tokenwarden",
       "usr/share/tokenwarden/resources-app"},
      {"installed, flat",
       {"usr/bin", "usr/share/tokenwarden", "src"},
       "usr/share/tokenwarden",
       "usr/share/tokenwarden"},
      {"build tree, with resources-app",
       {"usr/bin", "src/resources-app"},
       "src",
       "src/resources-app"},
      {"build tree, flat", {"usr/bin", "src"}, "src", "src"},
      {"neither", {"usr/bin"}, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir temp;
    for (const auto& folder : c.folders) fs::create_directories(temp.path() / folder);

    const auto found = find_resource_dir(temp.path() / "usr" / "bin", temp.path() / "src");
    if (!c.resource_dir) {
      EXPECT_EQ(found, std::nullopt);
      continue;
    }
    ASSERT_EQ(found, temp.path() / *c.resource_dir);
    EXPECT_EQ(choose_backend_root(*found), temp.path() / c.backend_root);
  }
}

TEST(AppPaths, PrivateFoldersAreCreatedOwnerOnly) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& root)> before;
    fs::path folder;
    std::map<fs::path, mode_t> modes;  // empty: creating the folder is an error
  };
  auto loose_folder = [](const fs::path& root) {
    fs::create_directory(root / "a");
    fs::permissions(root / "a", fs::perms(0755));
  };
  auto file_a = [](const fs::path& root) { std::ofstream(root / "a") << "not a folder"; };
  const Case cases[] = {
      {"new folder", [](const fs::path&) {}, "a", {{"a", 0700}}},
      {"nested folders",
       [](const fs::path&) {},
       "a/b/c",
       {{"a", 0700}, {"a/b", 0700}, {"a/b/c", 0700}}},
      {"existing looser folder is left as it is", loose_folder, "a", {{"a", 0755}}},
      {"new folder in a looser one", loose_folder, "a/b", {{"a", 0755}, {"a/b", 0700}}},
      {"a file in the way", file_a, "a", {}},
      {"a file in the way of a parent", file_a, "a/b", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir temp;
    c.before(temp.path());
    if (c.modes.empty()) {
      EXPECT_THROW(create_private_folder(temp.path() / c.folder), std::system_error);
      continue;
    }
    create_private_folder(temp.path() / c.folder);
    for (const auto& [folder, mode] : c.modes) {
      EXPECT_TRUE(fs::is_directory(temp.path() / folder)) << folder;
      EXPECT_EQ(mode_of(temp.path() / folder), mode) << folder;
    }
    EXPECT_NO_THROW(create_private_folder(temp.path() / c.folder)) << "exists already";
  }
  EXPECT_NO_THROW(create_private_folder("")) << "the current folder";
}

}  // namespace
}  // namespace tw
