// The release manifest fetch and the signed version an archive must carry.
#include "common/update/release_check.h"

#include <gtest/gtest.h>

#include "common/update/signed_version.h"
#include "support/gzip_bomb.h"
#include "support/https_test_server.h"
#include "support/temp_dir.h"

namespace tw {
namespace {

SemanticVersion v(const char* text) { return *parse_semantic_version(text); }

std::string refusal(std::string_view comment, const char* announced, const char* running) {
  try {
    check_signed_version(comment, v(announced), v(running));
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

TEST(SignedVersion, OnlyANewerVersionNamedByTheSignatureItselfPasses) {
  struct Case {
    std::string_view comment;
    const char* announced;
    const char* why;  // nullptr: accepted
  };
  const Case cases[] = {
      {"version:1.2.0 file:tokenwarden.tar.gz", "1.2.0", nullptr},
      {"timestamp:1\tversion:v1.2.0\tfile:x", "1.2.0", nullptr},
      {"version:1.2.0-rc.1", "1.2.0-rc.1", nullptr},
      // A genuine old archive announced as a new release.
      {"version:1.0.0 file:tokenwarden.tar.gz", "9.9.9", "signed as version 1.0.0"},
      {"version:1.1.0", "1.1.0", "not newer than the running 1.1.0"},
      {"version:1.0.9", "1.0.9", "not newer"},
      {"version:1.1.0-rc.9", "1.1.0-rc.9", "not newer"},
      {"timestamp:1 file:tokenwarden.tar.gz", "1.2.0", "names no version"},
      {"version:", "1.2.0", "names no version"},
      {"version:latest", "1.2.0", "names no version"},
      {"", "1.2.0", "names no version"},
  };
  for (const auto& c : cases) {
    const std::string text = refusal(c.comment, c.announced, "1.1.0");
    if (c.why) {
      EXPECT_NE(text.find(c.why), std::string::npos) << c.comment << " gave: " << text;
    } else {
      EXPECT_EQ(text, "") << c.comment;
    }
  }
}

TEST(ReleaseCheck, AnOversizedOrExpandingManifestIsRefused) {
  test::TempDir dir;
  test::TestCertificates certificates{dir.path()};
  test::HttpsTestServer server{certificates};
  const std::string small =
      R"({"version":"1.2.0","platforms":{"linux-x86_64":{"url":"https://x/a.tar.gz","signature":"s"}}})";
  server.server().Get("/plain", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(4 << 20, ' ') + "{}", "application/json");
  });
  server.server().Get("/bomb", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Encoding", "gzip");
    res.set_content(test::gzip_bomb(256 << 20), "application/json");
  });
  server.server().Get("/small", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(small, "application/json");
  });
  server.start();
  HttpClient http;
  const auto fetch = [&](const char* path) {
    return fetch_release_manifest(http, {server.url(path), "", certificates.ca.string()},
                                  [] { return true; });
  };
  EXPECT_EQ(fetch("/small").version.text(), "1.2.0");
  for (const char* path : {"/plain", "/bomb"}) {
    try {
      fetch(path);
      ADD_FAILURE() << path << " was read";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("larger than 1024 KiB"), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace tw
