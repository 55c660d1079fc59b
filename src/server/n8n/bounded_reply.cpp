#include "server/n8n/bounded_reply.h"

namespace tw {

bool BoundedReply::take(std::string_view chunk) {
  if (body_.size() + chunk.size() > limits_.bytes) {
    refusal_ = "a reply larger than " + std::to_string(limits_.bytes >> 20) + " MiB";
    return false;
  }
  for (char c : chunk) {
    if (in_string_) {
      if (escaped_) {
        escaped_ = false;
      } else if (c == '\\') {
        escaped_ = true;
      } else if (c == '"') {
        in_string_ = false;
      }
    } else if (c == '"') {
      in_string_ = true;
    } else if (c == '{' || c == '[' || c == ',') {
      ++marks_;
    }
  }
  if (marks_ > limits_.marks) {
    refusal_ = "a reply of more than " + std::to_string(limits_.marks) + " JSON elements";
    return false;
  }
  body_.append(chunk);
  return true;
}

}  // namespace tw
