// n8n list replies cut to the asked limit while they stream in.

#include "server/n8n/list_cut.h"

#include <gtest/gtest.h>

#include "server/n8n/bounded_reply.h"

namespace tw {
namespace {

// keep is the most elements allowed, reply is the input, and kept is the expected output.
struct CutCase {
  const char* name;
  std::size_t keep;
  std::string reply;
  std::string kept;
};

// Only the array under a top-level "data" key of a top-level object is cut. Strings, nested lists,
// other keys and malformed text pass through as given, so a cut neither repairs nor damages the
// rest of the reply.
const CutCase kCases[] = {
    {"more elements than asked", 2,
     R"({"data":[{"id":1},{"id":2},{"id":3},{"id":4}],"nextCursor":"c"})",
     R"({"data":[{"id":1},{"id":2}],"nextCursor":"c"})"},
    {"exactly as many", 2, R"({"data":[1,2],"nextCursor":null})",
     R"({"data":[1,2],"nextCursor":null})"},
    {"fewer", 5, R"({"data":[1],"nextCursor":null})", R"({"data":[1],"nextCursor":null})"},
    {"empty list", 1, R"({"data":[]})", R"({"data":[]})"},
    {"blanks around elements", 1, "{ \"data\" : [ {\"a\":1} ,\n {\"b\":2} ] }",
     "{ \"data\" : [ {\"a\":1} ] }"},
    {"nested lists and data keys inside elements stay whole", 1,
     R"({"data":[{"data":[1,2,3],"x":[[1],[2]]},{"data":[4]}]})",
     R"({"data":[{"data":[1,2,3],"x":[[1],[2]]}]})"},
    {"brackets, commas and quotes in strings", 1,
     R"({"data":["a],\"[,b","c"],"note":"data:[1,2]"})",
     R"({"data":["a],\"[,b"],"note":"data:[1,2]"})"},
    {"dropped elements with strings that look like the end", 1,
     R"({"data":[1,"]}",{"s":"\"],"},2],"nextCursor":"n"})", R"({"data":[1],"nextCursor":"n"})"},
    {"another key's list is not cut", 1, R"({"items":[1,2,3],"data":[1,2]})",
     R"({"items":[1,2,3],"data":[1]})"},
    {"a key that only starts with data", 1, R"({"dataset":[1,2],"d\"ata":[1,2]})",
     R"({"dataset":[1,2],"d\"ata":[1,2]})"},
    {"a data string value is left alone", 1, R"({"data":"[1,2]","more":[1,2]})",
     R"({"data":"[1,2]","more":[1,2]})"},
    {"a top-level list is not an n8n list reply", 1, R"([{"data":[1,2]},2])",
     R"([{"data":[1,2]},2])"},
    {"a data object is not cut", 1, R"({"data":{"a":[1,2]}})", R"({"data":{"a":[1,2]}})"},
    {"unterminated after the cut stays unterminated", 1, R"({"data":[1,2,3)", R"({"data":[1)"},
    {"a trailing comma stays malformed", 3, R"({"data":[1,2,]})", R"({"data":[1,2,]})"},
    {"a leading comma stays malformed", 3, R"({"data":[,1]})", R"({"data":[,1]})"},
    {"unbalanced closers", 1, R"(]]}{"data":[1,2]})", R"(]]}{"data":[1]})"},
};

TEST(ListCut, KeepsAtMostTheAskedElementsWhateverTheChunks) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string whole;
    // The whole reply goes in one feed to a temporary ListCut, which appends its output to the
    // string.
    ListCut(c.keep).feed(c.reply, whole);
    EXPECT_EQ(whole, c.kept);
    std::string bytewise;
    ListCut cut(c.keep);
    // The same reply fed one byte at a time must give the same output. So the cut's state has to
    // carry across feeds, even inside strings, escapes and key names.
    for (char ch : c.reply) cut.feed(std::string_view(&ch, 1), bytewise);
    EXPECT_EQ(bytewise, c.kept);
  }
}

// A long list keeps only what was asked in memory, while the limits still count
// everything that arrived.
TEST(ListCut, AReplyKeepsOnlyTheAskedElementsAndCountsAllItReceived) {
  // The name holds a comma and brackets inside a string, and these must not count as element
  // boundaries.
  std::string element = R"({"id":"x","name":"a, [b]"},)";
  BoundedReply reply({1u << 20, 100'000, /*listed=*/3});
  ASSERT_TRUE(reply.take(R"({"data":[)"));
  for (int i = 0; i < 10'000; ++i) ASSERT_TRUE(reply.take(element));
  ASSERT_TRUE(reply.take(R"({}],"nextCursor":null})"));
  // Only three of the 10,001 elements survive, with the empty last object among those dropped, and
  // the tail after the array is kept.
  EXPECT_EQ(reply.release_body(),
            R"({"data":[{"id":"x","name":"a, [b]"},{"id":"x","name":"a, [b]"},)"
            R"({"id":"x","name":"a, [b]"}],"nextCursor":null})");

  // Three marks an element: past 100,000 marks although only three elements are kept.
  BoundedReply too_long({64u << 20, 100'000, /*listed=*/3});
  bool taken = too_long.take(R"({"data":[)");
  int elements = 0;
  // elements counts every take, including the refused one. 2 + 3 × 33,332 = 99,998 marks still
  // fits, and the 33,333rd element brings the total to 100,001.
  for (; taken && elements < 100'000; ++elements) taken = too_long.take(element);
  EXPECT_FALSE(taken);
  EXPECT_EQ(elements, 33'333) << "two marks of the head, three an element";
  // The refusal text names the element limit.
  EXPECT_NE(too_long.refusal().find("more than 100000 JSON elements"), std::string::npos)
      << too_long.refusal();
}

}  // namespace
}  // namespace tw
