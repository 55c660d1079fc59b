// Reading which n8n release a server runs, and keeping it per connection.

#include "server/n8n/n8n_version.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "server/mail/base64.h"
#include "server/n8n/n8n_version_memory.h"
#include "support/http_test_server.h"

namespace tw {
namespace {

// Builds a page with a sentry meta tag whose content is the base64 of the given JSON, beside
// another meta tag, so the cases below differ only in that JSON.
std::string editor_page(const std::string& sentry_json) {
  return "<!DOCTYPE html><html><head><meta name=\"n8n:config:rest-endpoint\" content=\"cmVzdA==\">"
         "<meta name=\"n8n:config:sentry\" content=\"" +
         base64_encode(sentry_json) + "\"><title>n8n.io</title></head></html>";
}

// Shows an absent version as "none" so the expected values in the tables can be plain strings.
std::string text_of(const std::optional<SemanticVersion>& version) {
  return version ? version->text() : "none";
}

TEST(N8nVersionTest, TheEditorPageNamesTheRelease) {
  // Only a release of the form n8n@ followed by a semantic version is read. A non-version release,
  // a missing release, text that is not JSON, content that is not base64, a tag without content
  // and a page without the tag all give no version.
  const std::pair<std::string, std::string> cases[] = {
      {editor_page(R"({"dsn":"","environment":"production","release":"n8n@2.40.7"})"), "2.40.7"},
      {editor_page(R"({"release":"n8n@1.123.81"})"), "1.123.81"},
      {editor_page(R"({"release":"n8n@2.41.0-rc.1"})"), "2.41.0-rc.1"},
      {editor_page(R"({"release":"n8n@next"})"), "none"},
      {editor_page(R"({"dsn":""})"), "none"},
      {editor_page(R"(not json)"), "none"},
      {"<meta name=\"n8n:config:sentry\" content=\"%%%\">", "none"},
      {"<meta name=\"n8n:config:sentry\">", "none"},
      {"<html>a proxy's page</html>", "none"},
  };
  for (const auto& [html, version] : cases) {
    EXPECT_EQ(text_of(n8n_version_of_editor_page(html)), version) << html;
  }
}

TEST(N8nVersionTest, PublicSettingsNameTheReleaseOnOlderServers) {
  using Json = nlohmann::ordered_json;
  EXPECT_EQ(text_of(n8n_version_of_settings(Json::parse(R"({"data":{"versionCli":"1.99.1"}})"))),
            "1.99.1");
  // A reply without data.versionCli, with data as an array, with a top-level array, or with a
  // numeric versionCli gives no version.
  for (const char* reply : {R"({"data":{"settingsMode":"public"}})", R"({"data":[]})", "[]",
                            R"({"data":{"versionCli":3}})"}) {
    EXPECT_EQ(text_of(n8n_version_of_settings(Json::parse(reply))), "none") << reply;
  }
}

TEST(N8nVersionTest, SupportAndDraftSavingByRelease) {
  // Each row is release, supported, saves into draft. Support begins at 1.100.0 and draft saving
  // at 2.35.0, so 1.99.9 is neither and 2.34.2 is supported only.
  const std::tuple<const char*, bool, bool> cases[] = {
      {"1.99.9", false, false}, {"1.100.0", true, false}, {"1.123.81", true, false},
      {"2.34.2", true, false},  {"2.35.0", true, true},   {"2.40.7", true, true},
  };
  for (const auto& [text, supported, drafts] : cases) {
    const auto json = n8n_version_json(parse_semantic_version(text));
    EXPECT_EQ(json["version"], text);
    EXPECT_EQ(json["supported"], supported) << text;
    EXPECT_EQ(json["savesIntoDraft"], drafts) << text;
  }
  // Without a version the JSON holds only a null version, with no supported or savesIntoDraft
  // keys.
  EXPECT_EQ(n8n_version_json(std::nullopt), nlohmann::ordered_json({{"version", nullptr}}));
}

TEST(N8nVersionTest, ReadOncePerConnectionAndAgainWhenUnreachable) {
  test::HttpTestServer n8n;
  std::atomic<int> asked = 0;
  // Atomic because the handlers run on the server's thread while the test flips the flag.
  std::atomic<bool> editor_served = false;
  n8n.server().Get("/", [&](const httplib::Request&, httplib::Response& res) {
    ++asked;
    if (editor_served) {
      res.set_content(editor_page(R"({"release":"n8n@2.40.7"})"), "text/html");
    } else {
      res.set_content("<html>no tag</html>", "text/html");
    }
  });
  n8n.server().Get("/rest/settings", [&](const httplib::Request&, httplib::Response& res) {
    ++asked;
    res.set_content(R"({"data":{"versionCli":"1.123.81"}})", "application/json");
  });
  n8n.start();
  HttpClient http;
  N8nVersionMemory memory;
  const N8nConnection older{n8n.url(), "key-a"};
  // The editor page has no tag yet, so the read falls back to /rest/settings. That makes one
  // request to each path.
  EXPECT_EQ(text_of(memory.of(http, older)), "1.123.81");
  EXPECT_EQ(asked, 2) << "the settings are the fallback";
  EXPECT_EQ(text_of(memory.of(http, older)), "1.123.81");
  EXPECT_EQ(asked, 2) << "kept for the connection";

  editor_served = true;
  // A different key is a new connection, so the server is asked again. The editor page now names
  // the release, so settings are not fetched and the count rises by one only.
  EXPECT_EQ(text_of(memory.of(http, {n8n.url(), "key-b"})), "2.40.7");
  EXPECT_EQ(asked, 3);
}

TEST(N8nVersionTest, AServerThatCannotBeReachedIsAskedAgain) {
  // Starting and then destroying a server yields a port with nothing listening on it.
  int port = 0;
  {
    test::HttpTestServer gone;
    gone.start();
    port = gone.port();
  }
  HttpClient http;
  N8nVersionMemory memory;
  const N8nConnection connection{"http://127.0.0.1:" + std::to_string(port), "key"};
  // Nothing answers, so there is no version, and that failed read must not be kept for the
  // connection.
  EXPECT_EQ(text_of(memory.of(http, connection)), "none");

  httplib::Server back;
  back.Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(editor_page(R"({"release":"n8n@2.40.7"})"), "text/html");
  });
  // The same port is bound again so the same connection now reaches a live server.
  ASSERT_TRUE(back.bind_to_port("127.0.0.1", port));
  std::thread serving([&back] { back.listen_after_bind(); });
  while (!back.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The second read asks again instead of returning the earlier none.
  EXPECT_EQ(text_of(memory.of(http, connection)), "2.40.7");
  back.stop();
  serving.join();
}

}  // namespace
}  // namespace tw
