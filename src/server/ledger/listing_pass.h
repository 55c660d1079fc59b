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
  std::optional<int64_t> oldest_ms;       // of what this listing recorded
  std::optional<int64_t> lowest_id;       // of what this listing recorded
  std::optional<int64_t> below_start_id;  // the first execution met before the window

  // Whether the record is to be recorded.
  bool take(const ExecutionHead& head, int64_t window_start_ms) {
    if (!after.listed_to || head.id > *after.listed_to) {
      after.listed_to = head.id;
      after.newest_started_ms = head.started_ms;
    }
    reached_known = reached_known || (before.listed_to && head.id <= *before.listed_to);
    if (head.started_ms && *head.started_ms < window_start_ms) {
      if (!reached_start) below_start_id = head.id;
      reached_start = true;
      return false;
    }
    if (reached_known && head.started_ms &&
        (!relist_from_ms || *head.started_ms < *relist_from_ms)) {
      past_overlap = true;
    }
    if (head.started_ms) oldest_ms = head.started_ms;
    if (!lowest_id || head.id < *lowest_id) lowest_id = head.id;
    return true;
  }

  // Where the listing without a break now reaches down to.
  void set_horizon(End end, int64_t window_start_ms) {
    const bool joined = before.listed_to && reached_known && before.horizon_ms;
    if (end == End::kRanOut) {
      after.horizon_ms = 0;
      after.horizon_id = lowest_id.value_or(0);
    } else if (end == End::kReachedStart && joined && *before.horizon_ms <= window_start_ms) {
      // Met what was listed before, which went further back.
    } else if (end == End::kReachedStart) {
      after.horizon_ms = window_start_ms;
      after.horizon_id = lowest_id ? *lowest_id : *below_start_id + 1;
    } else if (!joined && lowest_id) {
      after.horizon_ms = oldest_ms.value_or(*after.listed_at_ms);
      after.horizon_id = lowest_id;
    }
  }

  std::optional<End> end_after_page(bool last_page) const {
    if (reached_start) return End::kReachedStart;
    if (past_overlap) return End::kReachedKnown;
    if (last_page) return End::kRanOut;
    return std::nullopt;
  }
};

}  // namespace tw
