#pragma once
// Brings the ledger of one workflow up to date with n8n: notes running
// executions, lists the executions it does not hold yet (newest first, down to
// the window start, or to what it listed last time less an overlap), looks
// again at every unfinished one, then reads the data of those not read yet,
// newest first, a moderate page at a time, within a time budget. What is left
// is read by the next scan. A listing that runs out before reaching what the
// ledger held records a gap.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "server/ledger/ledger_store.h"
#include "server/n8n/instance_quirks.h"
#include "server/n8n/n8n_client.h"

namespace tw {

struct ScanLimits {
  // Time for reading execution data; the first page is always read.
  std::chrono::milliseconds budget{5000};
  // Executions to read even past the budget (a deep scan asks for more).
  int at_least = 0;
  std::chrono::milliseconds hard_limit{60000};
  // Executions listed per workflow; a workflow with more in the window is capped.
  int list_limit = 20000;
  // Executions per page read with data: records with data can be large.
  int data_page = 100;
  // Data pages asked for at once: more than two would weigh on a small n8n.
  int data_requests = 2;
  // How far before the last listing a listing looks again: runs still going
  // then were missing from it (older n8n lists no running executions at all).
  std::chrono::milliseconds relist_overlap{std::chrono::hours(2)};
};

class LedgerScanner {
 public:
  LedgerScanner(LedgerStore& store, N8nClient& n8n, QuirksMemory& quirks, LedgerKey key,
                const ScanLimits& limits);

  // Executions that started before `window_start_ms` are left alone.
  void scan(int64_t window_start_ms);

 private:
  // n8n's page of running executions; nullopt where it cannot filter by that.
  std::optional<std::string> running_page();
  void record_running(const std::optional<std::string>& text);
  void list_new(int64_t window_start_ms);
  void reread_unfinished();
  void read_unread(int64_t window_start_ms);
  // Reads the pages that n8n lists below the newest target of each batch, all
  // asked for at once; false when n8n refused or ignored the cursor.
  bool read_pages_of(const std::vector<std::vector<int64_t>>& batches,
                     std::vector<ExecutionFacts>& read, int64_t& below);
  // The data page below the newest target; nullopt when n8n refused the cursor.
  std::optional<std::string> data_page_of(const std::vector<int64_t>& targets);
  // Takes what the page holds of the targets; false when n8n ignored the cursor.
  bool take_page(const std::vector<int64_t>& targets, const std::string& text,
                 std::vector<ExecutionFacts>& read, int64_t& below);
  void read_one_by_one(const std::vector<int64_t>& targets, std::vector<ExecutionFacts>& read);
  bool may_read_more(int read) const;

  LedgerStore& store_;
  N8nClient& n8n_;
  QuirksMemory& quirks_;
  LedgerKey key_;
  ScanLimits limits_;
  std::chrono::steady_clock::time_point started_;
};

}  // namespace tw
