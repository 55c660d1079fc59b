#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/atomic_file.h"
#include "common/http_client.h"
#include "common/time_util.h"
#include "support/temp_dir.h"

namespace tw {
namespace {

TEST(AtomicFile, ReplacesWholeAndOwnerOnly) {
  test::TempDir dir;
  const auto file = dir.path() / "f.json";
  write_file_atomically(file, "first");
  write_file_atomically(file, "second");
  EXPECT_EQ(read_file(file), "second");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(AtomicFile, FailureLeavesTheOldFile) {
  test::TempDir dir;
  const auto file = dir.path() / "f.json";
  write_file_atomically(file, "kept");
  EXPECT_THROW(write_file_atomically(dir.path() / "missing" / "f.json", "x"), std::runtime_error);
  std::filesystem::create_directory(dir.path() / "blocker");
  EXPECT_THROW(write_file_atomically(dir.path() / "blocker", "x"), std::runtime_error);
  EXPECT_EQ(read_file(file), "kept");
  size_t files = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 2u) << "no temporary file left behind";
}

TEST(UrlEncoding, RoundTrip) {
  EXPECT_EQ(url_encode("a/b c?d&e=é"), "a%2Fb%20c%3Fd%26e%3D%C3%A9");
  EXPECT_EQ(url_decode("a%2Fb%20c%3Fd%26e%3D%C3%A9"), "a/b c?d&e=é");
  EXPECT_EQ(url_decode("100%"), "100%");
  EXPECT_EQ(url_decode("%zz"), "%zz");
}

TEST(TimeUtil, ParsesN8nStampsAndFormatsUtc) {
  EXPECT_EQ(parse_iso8601_ms("1970-01-01T00:00:01.500Z"), 1500);
  EXPECT_EQ(parse_iso8601_ms("1970-01-01T01:00:00.000+01:00"), 0);
  EXPECT_EQ(parse_iso8601_ms("2026-12-13T14:06:07Z"), 1797170767000);
  EXPECT_FALSE(parse_iso8601_ms("yesterday"));
  // Found by fuzzing: a letter in a number field used to become NaN milliseconds.
  for (const char* bad : {"2027-12-13T21:52:g0.885Z", "2026-12-13T14:06:07.Z",
                          "2026-1x-13T14:06:07Z", "2026-12-13T14:06:07+1", "2026-12-13"}) {
    EXPECT_FALSE(parse_iso8601_ms(bad)) << bad;
  }
  EXPECT_EQ(parse_iso8601_ms("1970-01-01 00:00:02"), 2000);
  EXPECT_EQ(parse_iso8601_ms("1970-01-01T01:00:00+0100"), 0);
  EXPECT_EQ(format_iso8601_ms(1797170767123), "2026-12-13T14:06:07.123Z");
}

}  // namespace
}  // namespace tw
