#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/atomic_file.h"
#include "common/http_client.h"
#include "common/time_util.h"
#include "common/untrusted_json.h"
#include "support/gzip_bomb.h"
#include "support/http_test_server.h"
#include "support/nested_json.h"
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
  EXPECT_EQ(url_encode("."), "%2E");
  EXPECT_EQ(url_encode(".."), "%2E%2E");
  EXPECT_EQ(url_encode("..."), "...");
  EXPECT_EQ(url_encode("v1.2"), "v1.2");
}

TEST(HttpClient, StopsRepliesPastItsDecodedSizeLimit) {
  struct Case {
    const char* path;
    bool too_large;
  };
  test::HttpTestServer server;
  server.server().Get("/plain", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(2 << 20, 'x'), "application/octet-stream");
  });
  server.server().Get("/bomb", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Encoding", "gzip");
    res.set_content(test::gzip_bomb(64 << 20), "application/octet-stream");
  });
  server.server().Get("/small", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(1000, 'x'), "application/octet-stream");
  });
  server.start();
  const Case cases[] = {{"/plain", true}, {"/bomb", true}, {"/small", false}};
  HttpClient client;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    HttpRequest request;
    request.url = server.url() + c.path;
    request.max_reply_bytes = 1 << 20;
    const HttpResponse response = client.send(request);
    EXPECT_EQ(response.too_large, c.too_large);
    EXPECT_EQ(response.transport_ok(), !c.too_large) << response.error;
    EXPECT_LE(response.body.size(), request.max_reply_bytes);
  }
}

TEST(UntrustedJson, NestingCountsOnlyBracketsOutsideStrings) {
  struct Case {
    const char* text;
    bool deeper_than_two;
  };
  const Case cases[] = {
      {R"([[1]])", false},
      {R"({"a":{"b":[]}})", true},
      {R"(["[[[[", "{{{{"])", false},
      {R"(["a \"[[[[ still text"])", false},
      {R"(["a \\", [[[]]]])", true},
      {R"([[]] [[]] [[]])", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(json_nests_deeper_than(c.text, 2), c.deeper_than_two);
  }
}

TEST(UntrustedJson, RefusesTextNestedPastTheLimit) {
  EXPECT_EQ(parse_untrusted_json(test::nested_arrays(kMaxJsonNesting)).dump().size(),
            2u * kMaxJsonNesting);
  EXPECT_THROW(parse_untrusted_json(test::nested_arrays(kMaxJsonNesting + 1)), JsonTooDeep);
  EXPECT_TRUE(parse_untrusted_json("{oops").is_discarded());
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
