#pragma once
// The usage ledger in the database: what the backend learnt from each n8n execution
// of a workflow, kept after n8n prunes it, with running totals per quarter hour
// (the grain every time zone's days are made of) so that a dataset is read
// without going over every execution. Executions and their calls are kept for
// the retention window; the totals are kept for good.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "server/n8n/custom_data.h"
#include "server/n8n/execution_record.h"
#include "server/n8n/token_counts.h"
#include "server/n8n/token_usage.h"
#include "server/pricing/prompt_bands.h"
#include "server/storage/database.h"

namespace tw {

// How far the ledger got with one execution (the `state` column).
enum LedgerState : int64_t { kUnfinished = 0, kFinished = 1, kRead = 2, kGone = 3 };

struct LedgerKey {
  std::string instance;  // the n8n base URL
  std::string workflow_id;
};

// What one look at an execution taught: its head and, once its data was read,
// the usage of its LLM calls.
struct ExecutionFacts {
  ExecutionHead head;
  bool data_read = false;
  std::vector<LlmRunUsage> usage;
  CustomData custom_data;  // the execution's own tags, once its data was read
};

// How far a workflow's executions have been listed: every execution from the
// window start (or the fetch limit) up to `listed_to` is in the ledger, apart
// from its gaps.
struct ListingState {
  std::optional<int64_t> listed_to;
  // When a listing stopped at the fetch limit: the start of the oldest
  // execution it reached; older ones in the window were never listed.
  std::optional<int64_t> capped_at_ms;
  std::optional<int64_t> newest_started_ms;  // of the execution `listed_to`
  std::optional<int64_t> listed_at_ms;       // when the last listing ran
  // Every execution that started at or after `horizon_ms` has been listed
  // (apart from the gaps); 0 once a listing reached n8n's oldest. A listing
  // further back goes on below `horizon_id`.
  std::optional<int64_t> horizon_ms;
  std::optional<int64_t> horizon_id;
};

// A span of time [from, to) whose executions may be missing from the ledger:
// n8n deleted them before a listing reached them.
struct Gap {
  int64_t from_ms = 0;
  int64_t to_ms = 0;
  bool operator==(const Gap&) const = default;
};

// Totals of one day ("YYYY-MM-DD") or month ("YYYY-MM"), or of one quarter
// hour (no period). Runs count finished executions; tokens count those whose
// data was read.
struct PeriodTotals {
  std::string period;
  int64_t runs = 0;
  int64_t failed_runs = 0;
  int64_t read_runs = 0;
  int64_t read_failed_runs = 0;
  int64_t gone_runs = 0;       // finished, but n8n had no data to read
  int64_t estimated_runs = 0;  // read runs whose counts n8n estimated
  TokenCounts tokens;
  int64_t failed_tokens = 0;
};

struct ModelTotals {
  std::string period;
  std::string node;
  std::string provider;  // from the node's type in the execution; empty when unknown
  std::string model;     // as the execution recorded it; empty when it named none
  TokenCounts tokens;
  // A day's tokens come apart by the UTC day they fell on, which decides their
  // prices; empty for a month's and a quarter hour's.
  std::string price_day{};
  int64_t band = 0;  // of the calls' prompts (PromptBands), which picks their tier
};

void add(PeriodTotals& to, const PeriodTotals& from);

// Executions that started in the quarter hour from `slot_ms`.
struct SlotTotals {
  int64_t slot_ms = 0;
  PeriodTotals totals;
};
struct SlotModelTotals {
  int64_t slot_ms = 0;
  ModelTotals totals;
};

inline constexpr int64_t kSlotMs = 15 * 60 * 1000;
inline int64_t slot_of(int64_t epoch_ms) {
  return epoch_ms - ((epoch_ms % kSlotMs) + kSlotMs) % kSlotMs;
}

// How long each execution and its calls are kept. Never less than the
// statistics window, and a day more, so no listing can meet an execution the
// ledger has forgotten and count it again.
struct LedgerRetention {
  static constexpr int kMinDays = 180;
  int detail_days = kMinDays;
  int64_t cutoff_ms(int64_t now_ms) const;
};

struct WindowFacts {
  int64_t runs = 0;  // finished executions started in the window
  std::optional<int64_t> oldest_started_ms;
  int64_t unread = 0;
};

class LedgerStore {
 public:
  // Calls are summed apart by their prompt's band among `bands`.
  explicit LedgerStore(sql::Database& db, LedgerRetention retention = {}, PromptBands bands = {})
      : db_(db), retention_(retention), bands_(std::move(bands)) {}

  // Stores the facts in one transaction. An execution only moves forward (not
  // finished, finished, read), so repeated facts change nothing.
  void record(const LedgerKey& key, const std::vector<ExecutionFacts>& facts);
  // Finished executions whose data n8n does not have.
  void mark_gone(const LedgerKey& key, const std::vector<int64_t>& ids);
  // Drops an unfinished execution that n8n no longer has.
  void forget_unfinished(const LedgerKey& key, int64_t id);

  ListingState listing(const LedgerKey& key);
  void set_listing(const LedgerKey& key, const ListingState& state);
  void add_gap(const LedgerKey& key, const Gap& gap);
  // Oldest first.
  std::vector<Gap> gaps(const LedgerKey& key);

  std::vector<int64_t> unfinished_ids(const LedgerKey& key);
  // An execution n8n cannot send even alone: it stays unread and is not asked
  // for again.
  void mark_too_big(const LedgerKey& key, int64_t id);
  // Read executions whose tags are to be read once more, and the end of that.
  void recheck_tags_later(const LedgerKey& key, const std::vector<int64_t>& ids);
  std::vector<int64_t> tag_rechecks(const LedgerKey& key);
  // Replaces the tags of a read execution (its totals per key and value move
  // with them) and drops it from the rechecks; nullopt only drops it.
  void retag(const LedgerKey& key, int64_t id, const std::optional<CustomData>& custom_data);
  // The first instant the ledger may list executions from: older ones it may
  // have forgotten, and would count again.
  int64_t listable_from(int64_t now_ms) const { return retention_.cutoff_ms(now_ms); }
  // Workflows of the instance that have been listed, and those with
  // unfinished executions.
  std::vector<std::string> listed_workflows(const std::string& instance);
  std::vector<std::string> workflows_with_unfinished(const std::string& instance);
  // Finished, unread executions started at or after `since_ms` with an id below
  // `below`, newest first.
  std::vector<int64_t> unread_ids(const LedgerKey& key, int64_t since_ms, int64_t below, int limit);
  // Executions of any state started at or after `since_ms`.
  int64_t started_since(const LedgerKey& key, int64_t since_ms);
  // Executions of every workflow of the instance started at or after
  // `since_ms`, as the ledger last saw them (no mode, no stop time).
  std::vector<ExecutionHead> runs_since(const std::string& instance, int64_t since_ms);
  // Runs are counted from the quarter hour holding `since_ms` (a window
  // starts at a local midnight, which is one).
  WindowFacts window_facts(const LedgerKey& key, int64_t since_ms);
  // Forgets finished executions, and their calls, that started before the
  // retention window; returns how many.
  int64_t prune(int64_t now_ms);
  // Oldest first.
  std::vector<SlotTotals> totals(const LedgerKey& key);
  std::vector<SlotModelTotals> model_totals(const LedgerKey& key);

 private:
  sql::Database& db_;
  LedgerRetention retention_;
  PromptBands bands_;
};

}  // namespace tw
