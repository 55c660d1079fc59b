/*
 * Checks that UpdateStatus, built from an endpoint, a public key and a CA path, reads a signed
 * release manifest over HTTPS and reports the latest release and whether it is newer than the
 * running version. The fixture serves whatever JSON `manifest` holds at the latest.json route, and
 * `offer` replaces it with a manifest whose one platform entry carries a signature made by a
 * chosen key. `refreshed` runs a refresh and returns the resulting record, so each test can swap
 * the manifest and refresh again. The route test reads the same record through the backend, where
 * no update source is configured.
 */
#include "server/update/update_status.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

#include "support/backend_fixture.h"
#include "support/https_test_server.h"
#include "support/release_signing.h"

namespace tw {
namespace {

class UpdateStatusTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  // Members are built in declaration order, so `dir` must come before the certificates and key
  // that are created inside it.
  test::TestCertificates certificates{dir.path()};
  test::SigningKey maker{dir.path(), "maker"};
  // The server's handler threads read the manifest: mutex guards it, and both
  // outlive the server.
  std::mutex mutex;
  std::string manifest;
  test::HttpsTestServer server{certificates};
  // The offered signature is made over this file's bytes, which SetUp writes before any test calls
  // `offer`.
  std::filesystem::path archive = dir.path() / "release.tar.gz";
  HttpClient http;

  void SetUp() override {
    std::ofstream(archive) << "archive";
    // The route is registered before `start`, so every request the status makes finds it.
    server.server().Get("/updates/latest.json",
                        [this](const httplib::Request&, httplib::Response& res) {
                          std::lock_guard lock(mutex);
                          res.set_content(manifest, "application/json");
                        });
    server.start();
  }
  UpdateSettings settings() const {
    // The CA path lets the client trust the test server's certificate; the public key is the
    // maker's, so only manifests signed by `maker` should count.
    return {server.url("/updates/latest.json"), maker.public_key(), certificates.ca.string()};
  }
  void serve(std::string text) {
    std::lock_guard lock(mutex);
    manifest = std::move(text);
  }
  // The manifest URL for the archive is never served here; only the version and the signature made
  // over the local archive take part.
  void offer(const std::string& version, const test::SigningKey& signer) {
    serve(nlohmann::json{
        {"version", version},
        {"platforms",
         {{"linux-x86_64",
           {{"url", server.url("/r.tar.gz")}, {"signature", signer.sign(archive, "t")}}}}}}
              .dump());
  }
  nlohmann::ordered_json refreshed(UpdateStatus& status) {
    // The callable passed to refresh returns true on every call.
    status.refresh(http, [] { return true; });
    return status.record();
  }
};

TEST_F(UpdateStatusTest, ReportsTheLatestReleaseOfTheConfiguredKey) {
  // Before any refresh the record is already configured but has no latest version, which
  // serialises as null.
  UpdateStatus status(settings(), *parse_semantic_version("1.1.0"));
  EXPECT_EQ(
      status.record().dump(),
      R"({"configured":true,"updateAvailable":false,"latestVersion":null,"currentVersion":"1.1.0"})");

  // Compared as versions, 1.10.0 is newer than 1.1.0 because minor 10 is greater than 1.
  offer("1.10.0", maker);
  auto record = refreshed(status);
  EXPECT_TRUE(record["updateAvailable"]);
  EXPECT_EQ(record["latestVersion"], "1.10.0");

  // An older release is still reported as the latest one, with no update available.
  offer("1.0.0", maker);
  record = refreshed(status);
  EXPECT_FALSE(record["updateAvailable"]);
  EXPECT_EQ(record["latestVersion"], "1.0.0");
}

TEST_F(UpdateStatusTest, IgnoresReleasesOfOtherKeysAndKeepsWhatItKnewWhenOffline) {
  UpdateStatus status(settings(), *parse_semantic_version("1.1.0"));
  offer("1.2.0", maker);
  refreshed(status);

  test::SigningKey stranger{dir.path(), "stranger"};
  // Signed by another key, this 9.0.0 release must leave the last accepted 1.2.0 in place.
  offer("9.0.0", stranger);
  EXPECT_EQ(refreshed(status)["latestVersion"], "1.2.0");
  // An unreadable reply also leaves the known latest version unchanged rather than clearing it.
  serve("not json");
  EXPECT_EQ(refreshed(status)["latestVersion"], "1.2.0");
}

TEST_F(UpdateStatusTest, WithoutEndpointOrUsableKeyItIsNotConfigured) {
  UpdateSettings no_endpoint = settings(), bad_key = settings();
  no_endpoint.endpoint.clear();
  // A key of one letter cannot be used, so the status counts as unconfigured even with a working
  // endpoint.
  bad_key.pubkey = "x";
  // A valid manifest is served, so only the settings can explain an unconfigured record.
  offer("1.2.0", maker);
  for (const auto& s : {no_endpoint, bad_key}) {
    UpdateStatus status(s, *parse_semantic_version("1.1.0"));
    auto record = refreshed(status);
    EXPECT_FALSE(record["configured"]);
    EXPECT_FALSE(record["updateAvailable"]);
  }
}

TEST(UpdateStatusRoute, AnswersThePlainRecordWithThePriceTableVersion) {
  test::BackendFixture backend;
  auto res = backend.client().Get("/api/update/status");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  // The route appends the price table's version to the same fields the record holds.
  EXPECT_EQ(res->body, R"({"configured":false,"updateAvailable":false,"latestVersion":null,)"
                       R"("currentVersion":"1.1.0","pricingVersion":3})");
}

}  // namespace
}  // namespace tw
