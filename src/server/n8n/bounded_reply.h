#pragma once
// An n8n reply read within limits as it arrives: its decoded size, and the JSON
// marks ('{', '[' and ',' outside strings) that each parsed element costs memory
// for. A small gzip reply of "{},{},…" stays within any byte cap yet parses into
// gigabytes; counted while it streams in, it stops after a few megabytes.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/json_text_scan.h"
#include "server/n8n/list_cut.h"

namespace tw {

struct ReplyLimits {
  std::size_t bytes;
  std::size_t marks;
  // The `limit` a list was asked with: its "data" elements past it are dropped
  // as they arrive. 0: a record, nothing is cut.
  std::size_t listed = 0;
};

// Workflows, credentials and single records: a page of 250 workflows is a few
// hundred thousand marks.
inline constexpr ReplyLimits kRecordReplyLimits{64u << 20, 1'000'000};
// Pages of executions with their data; parsed compactly, counted more loosely.
inline constexpr ReplyLimits kExecutionReplyLimits{256u << 20, 4'000'000};

class BoundedReply {
 public:
  explicit BoundedReply(ReplyLimits limits);

  // Takes the next chunk; false once a limit is passed (the transfer should stop).
  bool take(std::string_view chunk);
  // Why the reply was stopped; empty while within the limits.
  const std::string& refusal() const { return refusal_; }
  std::string release_body() { return std::move(body_); }

 private:
  ReplyLimits limits_;
  std::optional<ListCut> cut_;
  std::string body_;
  std::size_t received_ = 0;
  std::size_t marks_ = 0;
  JsonTextScan scan_;
  std::string refusal_;
};

}  // namespace tw
