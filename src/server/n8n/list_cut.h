#pragma once
// The "data" list of an n8n list reply, cut to the asked `limit` while the text
// streams in: elements past it are dropped before they are kept or parsed, so a
// reply holding more than it was asked for costs no more memory than one that
// holds just that. Anything else passes through unchanged, malformed text too
// (the parser then refuses it as before).

#include <cstddef>
#include <string>
#include <string_view>

#include "common/json_text_scan.h"

namespace tw {

class ListCut {
 public:
  explicit ListCut(std::size_t keep) : keep_(keep) {}

  // Appends to `out` what of `chunk` is kept.
  void feed(std::string_view chunk, std::string& out);

 private:
  void step(char c, std::string& out);
  // Follows where a character outside strings leads: depth, keys, the list.
  void track(char c);

  std::size_t keep_;
  std::size_t kept_ = 0;
  int depth_ = 0;
  bool top_is_object_ = false;
  JsonTextScan scan_;
  // The top-level object's keys: whether one is being read, its first letters,
  // and whether the value now coming is the one of "data".
  bool expect_key_ = false;
  bool reading_key_ = false;
  std::string key_;
  bool value_of_data_ = false;
  // Inside the list: between two elements, a comma held back until the next
  // element shows whether it stays, and whether elements are being dropped.
  bool in_list_ = false;
  bool between_ = false;
  bool comma_held_ = false;
  bool dropping_ = false;
};

}  // namespace tw
