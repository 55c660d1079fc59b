#pragma once
// Where each character of JSON text stands, for scans that read text as it
// arrives without parsing it: outside strings, the quote that opens one, inside
// one (escapes included), or the quote that closes it.

namespace tw {

enum class JsonChar { kOutside, kOpens, kInside, kCloses };

class JsonTextScan {
 public:
  JsonChar step(char c) {
    if (!in_string_) {
      in_string_ = c == '"';
      return in_string_ ? JsonChar::kOpens : JsonChar::kOutside;
    }
    if (escaped_) {
      escaped_ = false;
    } else if (c == '\\') {
      escaped_ = true;
    } else if (c == '"') {
      in_string_ = false;
      return JsonChar::kCloses;
    }
    return JsonChar::kInside;
  }

 private:
  bool in_string_ = false;
  bool escaped_ = false;
};

}  // namespace tw
