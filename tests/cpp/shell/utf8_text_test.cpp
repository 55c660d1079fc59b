/*
 * Checks that valid_utf8 keeps valid text, embedded NUL bytes included, and replaces each maximal
 * invalid subsequence with one replacement character: a truncated sequence gives one, while bytes
 * that start no valid sequence give one each.
 */
#include "shell/proxy/utf8_text.h"

#include <gtest/gtest.h>

using tw::shell::valid_utf8;

TEST(ValidUtf8, ReplacesEachMaximalInvalidSubsequence) {
  // The UTF-8 bytes of U+FFFD, the replacement character.
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  };
  for (const Case& c : std::vector<Case>{
           {"plain {\"a\":1}", "plain {\"a\":1}"},
           {"\xe4\xbd\xa0\xe5\xa5\xbd \xf0\x9f\x98\x80",
            "\xe4\xbd\xa0\xe5\xa5\xbd \xf0\x9f\x98\x80"},
           {std::string("a\0b", 3), std::string("a\0b", 3)},
           {"a\xffz", "a" + fffd + "z"},
           {"\xe2\x82z", fffd + "z"},                        // truncated 3-byte sequence: one
           {"\xe2\x82", fffd},                               // ... also at the very end
           {"\xc0\xaf", fffd + fffd},                        // overlong lead bytes
           {"\xed\xa0\x80", fffd + fffd + fffd},             // a surrogate
           {"\xf4\x90\x80\x80", fffd + fffd + fffd + fffd},  // above U+10FFFF
           {"\x80\x80", fffd + fffd},
       }) {
    EXPECT_EQ(valid_utf8(c.in), c.out) << testing::PrintToString(c.in);
  }
}
