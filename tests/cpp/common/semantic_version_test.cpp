#include "common/update/semantic_version.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

SemanticVersion v(const char* text) {
  auto parsed = parse_semantic_version(text);
  EXPECT_TRUE(parsed) << text;
  return parsed.value_or(SemanticVersion{});
}

TEST(SemanticVersion, OrdersByPrecedence) {
  // Each is older than the next (the semver.org example chain and more).
  const char* ascending[] = {"0.9.9",       "1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta",
                             "1.0.0-beta",  "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",
                             "1.0.0",       "1.1.0",        "1.1.1",         "1.9.0",
                             "1.10.0-rc.1", "1.10.0",       "2.0.0"};
  for (size_t i = 0; i + 1 < std::size(ascending); ++i) {
    SCOPED_TRACE(std::string(ascending[i]) + " < " + ascending[i + 1]);
    EXPECT_LT(v(ascending[i]), v(ascending[i + 1]));
    EXPECT_GT(v(ascending[i + 1]), v(ascending[i]));
  }
}

TEST(SemanticVersion, EqualIgnoringBuildMetadataAndLeadingV) {
  EXPECT_EQ(v("1.1.0"), v("v1.1.0"));
  EXPECT_EQ(v("1.1.0+build.7"), v("1.1.0"));
  EXPECT_EQ(v("v1.2.0-rc.1+abc").text(), "1.2.0-rc.1");
}

TEST(SemanticVersion, RefusesWhatIsNotAVersion) {
  for (const char* text :
       {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.3-", "1.2.3-01", "1.2.3-a..b", "1.2.3+",
        "1.2.3+a_b", "x.y.z", "1.2.3 ", "vv1.2.3", "99999999999999999999.0.0"}) {
    EXPECT_FALSE(parse_semantic_version(text)) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace tw
