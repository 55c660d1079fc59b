/*
 * Bytes and JSON marks are counted over each whole chunk as it arrives, and the chunk is then kept
 * whole or passed through the list cut. Once a limit is passed, take records why and returns
 * false.
 */
#include "server/n8n/bounded_reply.h"

namespace tw {

// With listed 0 no cut is made, and every chunk is appended to the body unchanged.
BoundedReply::BoundedReply(ReplyLimits limits) : limits_(limits) {
  if (limits.listed > 0) cut_.emplace(limits.listed);
}

// Limits count what arrives; the body holds what the cut keeps of it.
bool BoundedReply::take(std::string_view chunk) {
  received_ += chunk.size();
  if (received_ > limits_.bytes) {
    // Shifting by 20 gives whole MiB, e.g. a limit of 64u << 20 gives "64 MiB".
    refusal_ = "a reply larger than " + std::to_string(limits_.bytes >> 20) + " MiB";
    return false;
  }
  for (char c : chunk) {
    // scan_ keeps its state between chunks, so marks inside a string that spans a chunk boundary
    // are still not counted.
    if (scan_.step(c) == JsonChar::kOutside && (c == '{' || c == '[' || c == ',')) ++marks_;
  }
  if (marks_ > limits_.marks) {
    refusal_ = "a reply of more than " + std::to_string(limits_.marks) + " JSON elements";
    return false;
  }
  if (cut_) {
    cut_->feed(chunk, body_);
  } else {
    body_.append(chunk);
  }
  return true;
}

}  // namespace tw
