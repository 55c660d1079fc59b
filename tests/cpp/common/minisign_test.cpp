#include "common/update/minisign.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/release_signing.h"
#include "support/temp_dir.h"

namespace tw {
namespace {

namespace fs = std::filesystem;

// Signature files made by minisign, Base64-encoded as in a release manifest.
std::string encode(const std::string& text) {
  test::TempDir dir;
  std::ofstream(dir.path() / "f", std::ios::binary) << text;
  return test::base64_of_file(dir.path() / "f");
}
std::string decode(const std::string& base64) {
  return test::run_command("printf '%s' '" + base64 + "' | base64 -d");
}

class MinisignTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  test::SigningKey maker{dir.path(), "maker"};
  test::SigningKey stranger{dir.path(), "stranger"};
  fs::path file = dir.path() / "release.tar.gz";

  void SetUp() override {
    std::ofstream(file, std::ios::binary) << std::string(100000, 'x') << "end";
  }

  void verify(const std::string& signature) {
    minisign::verify_file(minisign::parse_public_key(maker.public_key()),
                          minisign::parse_signature(signature), file);
  }
  void expect_refused(const std::string& signature, const std::string& why) {
    try {
      verify(signature);
      FAIL() << "accepted";
    } catch (const minisign::Error& e) {
      EXPECT_NE(std::string(e.what()).find(why), std::string::npos) << e.what();
    }
  }
};

TEST_F(MinisignTest, AcceptsPrehashedAndLegacySignaturesOfTheMaker) {
  EXPECT_NO_THROW(verify(maker.sign(file, "version:1.2.0")));
  auto legacy = maker.sign(file, "legacy", true);
  EXPECT_FALSE(minisign::parse_signature(legacy).prehashed);
  EXPECT_NO_THROW(verify(legacy));
  EXPECT_EQ(minisign::parse_signature(legacy).trusted_comment, "legacy");
}

TEST_F(MinisignTest, RefusesAChangedFile) {
  for (bool legacy : {false, true}) {
    auto signature = maker.sign(file, "t", legacy);
    std::ofstream(file, std::ios::app) << "!";
    expect_refused(signature, "does not match release.tar.gz");
  }
}

TEST_F(MinisignTest, RefusesASwappedTrustedComment) {
  const std::string text = decode(maker.sign(file, "version:1.2.0"));
  std::string swapped = text;
  swapped.replace(swapped.find("version:1.2.0"), 13, "version:9.9.9");
  expect_refused(encode(swapped), "trusted comment");
}

TEST_F(MinisignTest, RefusesAnotherKeysSignature) {
  expect_refused(stranger.sign(file, "t"), "not by the trusted key");
}

TEST_F(MinisignTest, ParsesTheKeyIdAsMinisignPrintsIt) {
  const std::string key_file = decode(maker.public_key());
  // minisign prints the id without leading zeros.
  const size_t from = key_file.find("public key ") + 11;
  std::string printed = key_file.substr(from, key_file.find('\n', from) - from);
  printed.insert(0, 16 - printed.size(), '0');
  EXPECT_EQ(minisign::key_id_text(minisign::parse_public_key(maker.public_key()).key_id), printed);
}

TEST(Minisign, RefusesMalformedKeysAndSignatures) {
  for (const char* text : {"", "not base64!", "aGVsbG8=", /* "hello" */
                           "dW50cnVzdGVkIGNvbW1lbnQ6IHgKUldRPQo=" /* a key line too short */}) {
    EXPECT_THROW(minisign::parse_public_key(text), minisign::Error) << text;
    EXPECT_THROW(minisign::parse_signature(text), minisign::Error) << text;
  }
}

}  // namespace
}  // namespace tw
