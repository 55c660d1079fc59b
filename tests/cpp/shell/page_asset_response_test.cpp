#include "shell/config/page_asset_response.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace tw::shell;

namespace {

constexpr const char* kPolicy =
    "default-src * 'unsafe-inline' 'unsafe-eval' data: blob:; img-src * data: blob:";

TEST(PageAssetResponse, ServesTheFivePageFilesOnly) {
  for (const char* path :
       {"/index.html", "/style.css", "/app.js", "/models.json", "/pricing.json"}) {
    auto asset = page_asset_response(path);
    ASSERT_TRUE(asset) << path;
    EXPECT_FALSE(asset->body.empty()) << path;
    EXPECT_TRUE(asset->content_security_policy.starts_with(kPolicy)) << path;
  }
  EXPECT_EQ(page_asset_response("/app.js?v=1.1.0")->mime, "text/javascript; charset=utf-8");
  EXPECT_EQ(page_asset_response("/style.css?v=1.1.0")->mime, "text/css; charset=utf-8");
  for (const char* path : {"/server.js", "/../CMakeLists.txt", "/index.htm", "/src/main.js"}) {
    EXPECT_FALSE(page_asset_response(path)) << path;
  }
}

TEST(PageAssetResponse, HashesOnlyInlineScripts) {
  const std::string html =
      "<html><script src=\"app.js?v=1\"></script>"
      "<SCRIPT type=\"module\">console.log(1)</SCRIPT>"
      "<script data-src=\"x\"></script></html>";
  EXPECT_THAT(inline_script_hashes(html),
              ::testing::ElementsAre("'sha256-CihokcEcBW4atb/CW/XWsvWwbTjqwQlE9nj9ii5ww5M='",
                                     "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='"));
  EXPECT_EQ(inline_script_hashes(html)[0].size(), 53u);
  EXPECT_TRUE(inline_script_hashes("<script src=app.js></script>").empty());
}

TEST(PageAssetResponse, PolicyIsExactWithoutHashesAndAddsThemToScriptSources) {
  EXPECT_EQ(content_security_policy_for({}), kPolicy);
  EXPECT_EQ(content_security_policy_for({"'sha256-abc'"}),
            std::string(kPolicy) +
                "; script-src * 'unsafe-inline' 'unsafe-eval' data: blob: 'sha256-abc'");
}

}  // namespace
