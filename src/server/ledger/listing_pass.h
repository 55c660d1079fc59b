#pragma once
// How one listing of a workflow's executions went, page by page: how far it
// reached, and whether it met what the last listing had seen.

#include <cstdint>
#include <optional>

#include "server/ledger/ledger_store.h"

namespace tw {

struct ListingPass {
  enum class End { kLimit, kReachedKnown, kReachedStart, kRanOut };

  ListingState before;
  ListingState after;
  std::optional<int64_t> relist_from_ms;  // look again at what started after this
  bool reached_known = false;
  bool past_overlap = false;
  bool reached_start = false;
  std::optional<int64_t> oldest_ms;  // of what this listing recorded

  // Whether the record is to be recorded.
  bool take(const ExecutionHead& head, int64_t window_start_ms) {
    if (!after.listed_to || head.id > *after.listed_to) {
      after.listed_to = head.id;
      after.newest_started_ms = head.started_ms;
    }
    reached_known = reached_known || (before.listed_to && head.id <= *before.listed_to);
    if (head.started_ms && *head.started_ms < window_start_ms) {
      reached_start = true;
      return false;
    }
    if (reached_known && head.started_ms &&
        (!relist_from_ms || *head.started_ms < *relist_from_ms)) {
      past_overlap = true;
    }
    if (head.started_ms) oldest_ms = head.started_ms;
    return true;
  }

  std::optional<End> end_after_page(bool last_page) const {
    if (reached_start) return End::kReachedStart;
    if (past_overlap) return End::kReachedKnown;
    if (last_page) return End::kRanOut;
    return std::nullopt;
  }
};

}  // namespace tw
