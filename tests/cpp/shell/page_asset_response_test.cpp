/*
 * Checks which packed page files the shell serves, the MIME type it gives them, and the
 * Content-Security-Policy attached to each. A fixed base policy is expected wherever a file has no
 * inline script. `inline_script_hashes` finds inline `<script>` elements and yields one quoted
 * sha256 source for each. `content_security_policy_for` places those sources after `script-src
 * 'self'`, and `page_content_security_policy` runs both steps for a page.
 */
#include "shell/config/page_asset_response.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/page_security_policy.h"

using namespace tw::shell;

namespace {

// The exact policy with no script hashes; every expectation below is built from this text.
constexpr const char* kPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; style-src-attr 'unsafe-inline'; "
    "img-src 'self' data:; connect-src 'self'; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'";

// Each of the five files must load with a non-empty body and the unchanged base policy, which
// means none of them carries an inline script.
TEST(PageAssetResponse, ServesTheFivePageFilesOnly) {
  for (const char* path :
       {"/index.html", "/style.css", "/app.js", "/models.json", "/pricing.json"}) {
    auto asset = page_asset_response(path);
    ASSERT_TRUE(asset) << path;
    EXPECT_FALSE(asset->body.empty()) << path;
    EXPECT_EQ(asset->content_security_policy, kPolicy) << path << ": no inline script to allow";
  }
  // A query string after the path is ignored both for finding the file and for choosing its MIME
  // type.
  EXPECT_EQ(page_asset_response("/app.js?v=1.1.0")->mime, "text/javascript; charset=utf-8");
  EXPECT_EQ(page_asset_response("/style.css?v=1.1.0")->mime, "text/css; charset=utf-8");
  // Other files, a path that climbs out with `..`, and a near-miss extension all get no response.
  for (const char* path : {"/server.js", "/../CMakeLists.txt", "/index.htm", "/src/main.js"}) {
    EXPECT_FALSE(page_asset_response(path)) << path;
  }
}

// The first element has `src` and is skipped; the upper-case `SCRIPT` still counts as inline; the
// third has only `data-src`, so it counts as inline and gets the second hash.
TEST(PageAssetResponse, HashesOnlyInlineScripts) {
  const std::string html =
      "<html><script src=\"app.js?v=1\"></script>"
      "<SCRIPT type=\"module\">console.log(1)</SCRIPT>"
      "<script data-src=\"x\"></script></html>";
  EXPECT_THAT(tw::inline_script_hashes(html),
              ::testing::ElementsAre("'sha256-CihokcEcBW4atb/CW/XWsvWwbTjqwQlE9nj9ii5ww5M='",
                                     "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='"));
  // 53 characters: the quote plus `sha256-` (8), 44 base64 characters for a 32-byte digest, and
  // the closing quote.
  EXPECT_EQ(tw::inline_script_hashes(html)[0].size(), 53u);
  EXPECT_TRUE(tw::inline_script_hashes("<script src=app.js></script>").empty());
}

TEST(PageAssetResponse, PolicyIsExactWithoutHashesAndAddsThemToScriptSources) {
  EXPECT_EQ(tw::content_security_policy_for({}), kPolicy);
  std::string with_hash = kPolicy;
  // `find` hits the first `'self'`, which is the one in `script-src` because `default-src` holds
  // `'none'`, so the hash lands directly after the script sources.
  with_hash.replace(with_hash.find("'self'"), 6, "'self' 'sha256-abc'");
  EXPECT_EQ(tw::content_security_policy_for({"'sha256-abc'"}), with_hash);
  // The page path and its inline script give the same policy as passing that script's hash by
  // hand.
  EXPECT_EQ(
      tw::page_content_security_policy("/index.html", "<script>x()</script>"),
      tw::content_security_policy_for({"'sha256-D6IGS8VMvCoyaR/l0h9tERrBTATY01CoPS7l6xDv0kI='"}));
}

}  // namespace
