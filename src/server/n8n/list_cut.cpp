/*
 * Filters JSON text one character at a time. JsonTextScan says whether a character lies inside a
 * string, track follows the depth and the top-level keys to find the array under "data", and step
 * decides what is copied. A comma between elements is held back until the next element shows
 * whether it stays, so with a keep of 1, [a,b] becomes [a].
 */
#include "server/n8n/list_cut.h"

namespace tw {
namespace {

constexpr std::string_view kListKey = "data";
// The list's elements sit at this depth: inside the top-level object and the list.
constexpr int kListDepth = 2;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

void ListCut::feed(std::string_view chunk, std::string& out) {
  for (char c : chunk) step(c, out);
}

void ListCut::track(char c) {
  if (c == '"') {
    // Only a quote at depth 1 of an object, where a key is expected, starts a key; strings in
    // values leave key_ alone.
    reading_key_ = depth_ == 1 && top_is_object_ && expect_key_;
    if (reading_key_) key_.clear();
  } else if (c == '{' || c == '[') {
    if (depth_ == 0) top_is_object_ = c == '{';
    ++depth_;
    if (depth_ == 1) expect_key_ = true;
    if (c == '[' && depth_ == kListDepth && value_of_data_) {
      in_list_ = true;
      between_ = true;
      kept_ = 0;
    }
  } else if (c == '}' || c == ']') {
    if (depth_ > 0) --depth_;
  } else if (depth_ == 1 && c == ',') {
    expect_key_ = true;
    value_of_data_ = false;
  } else if (depth_ == 1 && c == ':') {
    expect_key_ = false;
    // Set on the colon after "data" and cleared by the next comma at depth 1, so only the array
    // directly after that key becomes the list.
    value_of_data_ = top_is_object_ && key_ == kListKey;
  }
}

void ListCut::step(char c, std::string& out) {
  const JsonChar where = scan_.step(c);
  if (where == JsonChar::kInside || where == JsonChar::kCloses) {
    // One letter past the key's length is enough to tell a longer key apart.
    if (where == JsonChar::kCloses) {
      reading_key_ = false;
    } else if (reading_key_ && key_.size() <= kListKey.size()) {
      key_ += c;
    }
    if (!dropping_) out += c;
    return;
  }
  if (in_list_ && depth_ == kListDepth && !is_blank(c)) {
    if (c == ']') {
      in_list_ = dropping_ = false;
      // A comma still held at the closing bracket, as in a trailing comma, is written out so the
      // text reaches the parser as it came.
      if (comma_held_) out += ',';
      comma_held_ = false;
    } else if (c == ',' && !between_) {
      between_ = comma_held_ = true;
      return;
    } else if (between_) {
      between_ = false;
      // With a keep of 0 the first element already starts dropping, so the list comes out empty.
      dropping_ = kept_ == keep_;
      if (!dropping_) {
        ++kept_;
        if (comma_held_) out += ',';
      }
      comma_held_ = false;
    }
  }
  track(c);
  if (!dropping_ && !(comma_held_ && is_blank(c))) out += c;
}

}  // namespace tw
