/*
 * Checks update_prompt_message: the version line, a blank line, the notes cut to their first 300
 * characters, a blank line, then the fixed question; missing or empty notes leave an empty line in
 * their place.
 */
#include "shell/update/update_prompt.h"

#include <gtest/gtest.h>

using namespace tw::shell;

namespace {

const std::string kQuestion = "立即更新吗？更新后应用将自动重启。";

TEST(UpdatePrompt, ShowsTheFirst300CharactersOfLongNotes) {
  // 1000 characters of one, two, three and four bytes each.
  std::string notes;
  const char* characters[] = {"a", "é", "更", "🚀"};
  // Cycling one- to four-byte characters shows the cut counts characters, not bytes, and never
  // splits one: 300 characters here are 750 bytes.
  for (int i = 0; i < 1000; ++i) notes += characters[i % 4];
  std::string first300;
  for (int i = 0; i < 300; ++i) first300 += characters[i % 4];

  EXPECT_EQ(update_prompt_message("1.2.0", notes),
            "发现新版本 v1.2.0\n\n" + first300 + "\n\n" + kQuestion);
}

TEST(UpdatePrompt, ShortNotesStayWhole) {
  EXPECT_EQ(update_prompt_message("1.2.0", "修复若干问题"),
            "发现新版本 v1.2.0\n\n修复若干问题\n\n" + kQuestion);
  const std::string exactly300(300, 'n');
  EXPECT_EQ(update_prompt_message("2.0.0", exactly300),
            "发现新版本 v2.0.0\n\n" + exactly300 + "\n\n" + kQuestion);
}

TEST(UpdatePrompt, WithoutNotesThreeEmptyLinesSeparateVersionAndQuestion) {
  const std::string expected = "发现新版本 v1.2.0\n\n\n\n" + kQuestion;
  EXPECT_EQ(update_prompt_message("1.2.0", std::nullopt), expected);
  EXPECT_EQ(update_prompt_message("1.2.0", ""), expected);
}

}  // namespace
