/*
 * Tests Installation, which swaps an installed tree (an executable under bin plus share) for a
 * staged release. SetUp builds an old tree with version 1.1.0 in a temporary directory.
 * staged_tree writes a 1.2.0 tree into a scratch folder obtained from the installation, and
 * refusal runs replace_with and returns the error text or "replaced". The cases cover the
 * whole-tree swap, refusals, scratch paths and their cleanup, the bin-folder rule, and whether the
 * running user may replace the tree.
 */
#include "shell/update/installation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "foreign_tree.h"
#include "support/release_signing.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace tw::shell;
using ::testing::HasSubstr;

namespace {

// Creates the parent folders, writes the text, then sets the mode, so executables can be written
// with 0755.
void write(const fs::path& file, const std::string& text, fs::perms mode = fs::perms(0644)) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
  fs::permissions(file, mode);
}

class InstallationTest : public ::testing::Test {
 protected:
  tw::test::TempDir dir;
  fs::path root = dir.path() / "tokenwarden";
  // Built from the executable's path; the root is the folder above bin, as
  // NeedsAnExecutableInABinFolder checks.
  Installation installation{root / "bin" / "tokenwarden"};

  void SetUp() override {
    write(root / "bin" / "tokenwarden", "old", fs::perms(0755));
    write(root / "share" / "tokenwarden" / "version", "1.1.0");
    // The root is set to 0755 so the swap test can check that this mode survives.
    fs::permissions(root, fs::perms(0755));
  }
  fs::path staged_tree(const ScratchPath& folder) {
    write(folder.path() / "bin" / "tokenwarden", "new", fs::perms(0755));
    write(folder.path() / "share" / "tokenwarden" / "version", "1.2.0");
    return folder.path();
  }
  std::string refusal(const fs::path& staged) {
    try {
      installation.replace_with(staged);
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return "replaced";
  }
};

// After the swap, the staging folder holds the old tree (its executable reads "old"), so the two
// trees were exchanged, not copied over.
TEST_F(InstallationTest, SwapsTheNewTreeInWhole) {
  ScratchPath folder = installation.new_staging_folder();
  installation.replace_with(staged_tree(folder));

  EXPECT_EQ(tw::test::read_text(root / "bin" / "tokenwarden"), "new");
  EXPECT_EQ(tw::test::read_text(root / "share" / "tokenwarden" / "version"), "1.2.0");
  EXPECT_EQ(fs::status(root).permissions(), fs::perms(0755)) << "the root keeps its mode";
  EXPECT_EQ(tw::test::read_text(folder.path() / "bin" / "tokenwarden"), "old");
}

TEST_F(InstallationTest, RefusesATreeWithoutTheExecutable) {
  ScratchPath folder = installation.new_staging_folder();
  fs::remove(staged_tree(folder) / "bin" / "tokenwarden");
  EXPECT_THAT(refusal(folder.path()), HasSubstr("no executable bin/tokenwarden"));
  EXPECT_EQ(tw::test::read_text(root / "bin" / "tokenwarden"), "old");
}

// Each foreign file in the old root is missing from the new release, so replace_with must refuse
// and leave the old executable in place. The file is removed at the end of each pass, so the next
// pass sees only its own.
TEST_F(InstallationTest, RefusesARootThatHoldsMoreThanTheApplication) {
  // As if installed straight into /usr: the root is not ours to swap.
  for (const char* foreign : {"lib/libc.so", "bin/ls", "share/doc/README"}) {
    SCOPED_TRACE(foreign);
    write(root / foreign, "not ours");
    ScratchPath folder = installation.new_staging_folder();
    EXPECT_THAT(refusal(staged_tree(folder)), HasSubstr("which the new release lacks"));
    EXPECT_EQ(tw::test::read_text(root / "bin" / "tokenwarden"), "old");
    fs::remove(root / foreign);
  }
}

// Download and staging paths lie in the root's parent folder. remove_leftovers deletes them but
// keeps unrelated folders and the root.
TEST_F(InstallationTest, ScratchPathsLieBesideTheRootAndLeftoversGo) {
  ScratchPath download = installation.new_download_file();
  ScratchPath staged = installation.new_staging_folder();
  EXPECT_EQ(download.path().parent_path(), dir.path());
  EXPECT_EQ(staged.path().parent_path(), dir.path());
  write(dir.path() / "other" / "kept", "x");

  installation.remove_leftovers();
  EXPECT_FALSE(fs::exists(download.path()));
  EXPECT_FALSE(fs::exists(staged.path()));
  EXPECT_TRUE(fs::exists(dir.path() / "other" / "kept"));
  EXPECT_TRUE(fs::exists(root / "bin" / "tokenwarden"));
}

TEST(Installation, NeedsAnExecutableInABinFolder) {
  // A path whose parent folder is not bin is refused; otherwise the root is bin's parent.
  EXPECT_THROW(Installation("/work/build/src/shell/tokenwarden"), std::runtime_error);
  EXPECT_EQ(Installation("/opt/tokenwarden/bin/tokenwarden").root(), "/opt/tokenwarden");
}

// ForeignTree makes the tree unreplaceable only for its scope, and the check passes again
// afterwards. The final listing shows the check leaves no probe file beside the root.
TEST_F(InstallationTest, OnlyItsOwnerWithWriteAccessMayReplaceTheTree) {
  EXPECT_TRUE(installation.replaceable_by_user());
  {
    tw::shell::test::ForeignTree foreign(root);
    EXPECT_FALSE(installation.replaceable_by_user());
  }
  EXPECT_TRUE(installation.replaceable_by_user());
  std::vector<std::string> beside;
  for (const auto& entry : fs::directory_iterator(dir.path()))
    beside.push_back(entry.path().filename());
  EXPECT_EQ(beside, std::vector<std::string>{"tokenwarden"}) << "the probe file is gone";
}

}  // namespace
