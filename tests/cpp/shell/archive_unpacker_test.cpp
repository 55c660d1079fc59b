/*
 * Tests unpack_archive, which extracts a gzip-compressed tar into a folder. Each test writes an
 * archive with write_archive from ArchiveEntry values (path, kind, link target or content, mode)
 * and unpacks it into a staged folder inside a temporary directory. It then checks the resulting
 * tree or the runtime_error text. The cases cover in-tree files, folders, modes and links; entries
 * that would reach outside; dropped mode bits; size and entry limits; and damaged or missing
 * archives.
 */
#include "shell/update/archive_unpacker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/release_signing.h"
#include "support/temp_dir.h"
#include "test_archive.h"

namespace fs = std::filesystem;
using namespace tw::shell;
using namespace tw::shell::test;
using Kind = ArchiveEntry::Kind;

namespace {

class ArchiveUnpackerTest : public ::testing::Test {
 protected:
  // dir is declared first, so archive and into, which are built from its path, are initialised
  // after it.
  tw::test::TempDir dir;
  fs::path archive = dir.path() / "release.tar.gz";
  fs::path into = dir.path() / "staged";

  void SetUp() override { fs::create_directory(into); }
};

TEST_F(ArchiveUnpackerTest, UnpacksFilesFoldersModesAndLinksInsideTheTree) {
  // Mixes paths with and without a leading ./ and both link kinds. The symlink up climbs two
  // levels from share/tokenwarden back to the root and then into bin, so it stays inside.
  write_archive(archive, {{"bin", Kind::Folder, "", 0755},
                          file_entry("./bin/tokenwarden", "#!/bin/sh\n", 0755),
                          file_entry("share/tokenwarden/resources-app/models.json", "[]"),
                          {"share/tokenwarden/latest", Kind::Symlink, "resources-app"},
                          {"share/tokenwarden/up", Kind::Symlink, "../../bin/tokenwarden"},
                          {"bin/twin", Kind::Hardlink, "bin/tokenwarden"}});
  unpack_archive(archive, into);

  EXPECT_EQ(tw::test::read_text(into / "bin" / "tokenwarden"), "#!/bin/sh\n");
  EXPECT_EQ(fs::status(into / "bin" / "tokenwarden").permissions() & fs::perms::owner_exec,
            fs::perms::owner_exec);
  // Reading through the latest symlink shows that a relative link resolves from its own folder.
  EXPECT_EQ(tw::test::read_text(into / "share/tokenwarden/latest/models.json"), "[]");
  EXPECT_EQ(fs::read_symlink(into / "share/tokenwarden/up"), "../../bin/tokenwarden");
  // equivalent confirms the hard link shares the file instead of being a copy.
  EXPECT_TRUE(fs::equivalent(into / "bin" / "twin", into / "bin" / "tokenwarden"));
}

TEST_F(ArchiveUnpackerTest, RefusesEntriesThatLandOutsideTheTree) {
  struct Case {
    const char* name;
    std::vector<ArchiveEntry> entries;
    const char* why;
  };
  // A path beside into; after each case the test checks that nothing was created there.
  const std::string outside = (dir.path() / "outside").string();
  // Each case gives the entries and a substring of the expected error. In the chain cases, c and d
  // each point at '.', so c/d/c/d resolves to the root. The four .. steps that follow then climb
  // four levels above it. In "write through a link", share points at the root, so share/x would be
  // written through a symlink.
  const Case cases[] = {
      {"absolute path", {file_entry(outside, "x")}, "absolute path"},
      {"dot-dot path", {file_entry("bin/../../outside", "x")}, "leaves the tree"},
      {"absolute link", {{"bin/l", Kind::Symlink, "/etc/passwd"}}, "leaves the tree"},
      {"climbing link", {{"share/l", Kind::Symlink, "../../outside"}}, "leaves the tree"},
      {"climbing hard link", {{"bin/h", Kind::Hardlink, "../outside"}}, "leaves the tree"},
      {"absolute hard link", {{"bin/h", Kind::Hardlink, "/etc/passwd"}}, "absolute hard link"},
      {"write through a link",
       {{"share", Kind::Symlink, "."}, file_entry("share/x", "x")},
       "unpack share/x"},
      {"fifo", {{"bin/pipe", Kind::Fifo, ""}}, "neither a file"},
      // Each link alone stays inside; together they climb out.
      {"chain of links",
       {{"c", Kind::Symlink, "."},
        {"d", Kind::Symlink, "."},
        {"y", Kind::Symlink, "c/d/c/d/../../../.."}},
       "link y -> c/d/c/d/../../../.. leaves the tree"},
      {"chain through folders",
       {{"a/b", Kind::Folder, "", 0755},
        {"a/b/c", Kind::Symlink, "."},
        {"a/b/d", Kind::Symlink, "."},
        {"y", Kind::Symlink, "a/b/c/d/../../../.."}},
       "leaves the tree"},
      {"link loop", {{"p", Kind::Symlink, "q"}, {"q", Kind::Symlink, "p"}}, "leaves the tree"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty into, so one case's leftovers cannot affect the next.
    fs::remove_all(into);
    fs::create_directory(into);
    write_archive(archive, c.entries);
    try {
      unpack_archive(archive, into);
      // Reached only when no exception was thrown.
      ADD_FAILURE() << "unpacked";
    } catch (const std::runtime_error& e) {
      EXPECT_THAT(e.what(), ::testing::HasSubstr(c.why));
    }
    EXPECT_FALSE(fs::exists(dir.path() / "outside"));
  }
}

// The setuid (04000), setgid (02000) and sticky (01000) bits must all be cleared, as checked
// through st_mode masked with 07000. Ordinary bits such as owner execute survive.
TEST_F(ArchiveUnpackerTest, DropsSetIdAndStickyBits) {
  write_archive(archive, {file_entry("bin/tool", "x", 04755),
                          file_entry("bin/group", "x", 02755),
                          {"tmp", Kind::Folder, "", 01777}});
  unpack_archive(archive, into);
  for (const char* name : {"bin/tool", "bin/group", "tmp"}) {
    struct stat info {};
    ASSERT_EQ(::stat((into / name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07000, 0u) << name;
  }
  EXPECT_EQ(fs::status(into / "bin/tool").permissions() & fs::perms::owner_exec,
            fs::perms::owner_exec);
}

TEST_F(ArchiveUnpackerTest, StopsPastItsSizeAndEntryLimits) {
  // Two 600-byte files and an empty one: 1200 bytes in 3 entries.
  write_archive(archive, {file_entry("a", std::string(600, 'a')),
                          file_entry("b", std::string(600, 'b')), file_entry("c", "")});
  // A 1000-byte limit is below the 1200 total, and a 2-entry limit is below the 3 present. The
  // final call with exactly 1200 bytes and 3 entries succeeds, so reaching either limit exactly is
  // allowed.
  const std::pair<UnpackLimits, const char*> cases[] = {
      {{.bytes = 1000, .entries = 10}, "more than its size limit"},
      {{.bytes = 10'000, .entries = 2}, "more than 2 entries"},
  };
  for (const auto& [limits, why] : cases) {
    fs::remove_all(into);
    fs::create_directory(into);
    try {
      unpack_archive(archive, into, limits);
      ADD_FAILURE() << why;
    } catch (const std::runtime_error& e) {
      EXPECT_THAT(e.what(), ::testing::HasSubstr(why));
    }
  }
  fs::remove_all(into);
  fs::create_directory(into);
  EXPECT_NO_THROW(unpack_archive(archive, into, {.bytes = 1200, .entries = 3}));
}

TEST_F(ArchiveUnpackerTest, RefusesADamagedArchive) {
  write_archive(archive, {file_entry("bin/tokenwarden", std::string(50000, 'a'))});
  // Halving the archive truncates the compressed stream, and a missing file must raise
  // runtime_error as well.
  fs::resize_file(archive, fs::file_size(archive) / 2);
  EXPECT_THROW(unpack_archive(archive, into), std::runtime_error);
  EXPECT_THROW(unpack_archive(dir.path() / "missing.tar.gz", into), std::runtime_error);
}

}  // namespace
