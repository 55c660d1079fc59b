#pragma once
// Brings the ledger of one workflow up to date with n8n: notes running
// executions, lists the executions it does not hold yet (newest first, down to
// the window start, or to what it listed last time less an overlap), looks
// again at every unfinished one that this scan did not just see going, then
// reads the data of those not read yet,
// newest first, a moderate page at a time, within a time budget. What is left
// is read by the next scan. A listing that runs out before reaching what the
// ledger held records a gap. A window reaching before the workflow's horizon
// (how far back it has been listed without a break) is listed further back.

#include <chrono>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "server/ledger/ledger_store.h"
#include "server/ledger/listing_pass.h"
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
  struct DataRound {
    std::vector<int64_t> targets;  // newest first
    std::vector<std::vector<int64_t>> batches;
    std::vector<std::future<std::optional<std::string>>> pages;
  };

  // n8n's page of running executions; nullopt where it cannot filter by that.
  std::optional<std::string> running_page();
  void record_running(const std::optional<std::string>& text);
  void list_new(int64_t window_start_ms);
  ListingPass listing_pass();
  // What the last listing's overlap held and some room, or a full page.
  int first_list_page(const ListingPass& pass);
  // How the pages ended; nullopt when n8n refused or ignored a built cursor.
  std::optional<ListingPass::End> list_pages(ListingPass& pass, int64_t window_start_ms,
                                             int first_page);
  // A page of the list; nullopt when n8n refused a built cursor.
  std::optional<std::string> listing_page(const ExecutionQuery& query);
  void record_listing(ListingPass& pass, ListingPass::End end, int64_t window_start_ms);
  // Lists the executions older than the workflow's horizon, down to the
  // window start, within the list limit and the hard time limit.
  void list_back(int64_t window_start_ms);
  void note_unfinished(const std::vector<ExecutionFacts>& listed);
  // Unfinished executions that neither listing showed still going.
  void reread_unfinished();
  // Reads once more the tags of executions read just after they finished.
  void recheck_tags();
  void recheck_recent(const std::vector<ExecutionFacts>& read);
  void read_unread(int64_t window_start_ms);
  // The data pages of up to one round of unread executions below `below`, all
  // asked for at once (none where n8n takes no built cursor); nullopt when
  // nothing is left to read.
  std::optional<DataRound> ask_round(int64_t window_start_ms, int64_t below);
  // Takes the round's pages as they arrive; false when n8n refused or ignored
  // the cursor.
  bool read_round(DataRound& round, std::vector<ExecutionFacts>& read, int64_t& below);
  // The data page of `size` below the newest target; nullopt when n8n refused
  // the cursor.
  std::optional<std::string> data_page_of(const std::vector<int64_t>& targets, int size);
  // Targets of a page too large for n8n to send, in pages half as large, down
  // to one execution; one too large alone stays unread.
  void read_in_smaller_pages(std::vector<int64_t> targets, std::vector<ExecutionFacts>& read);
  // Takes what the page holds of the targets; false when n8n ignored the cursor.
  bool take_page(const std::vector<int64_t>& targets, const std::string& text,
                 std::vector<ExecutionFacts>& read, int64_t& below);
  void read_one_by_one(const std::vector<int64_t>& targets, std::vector<ExecutionFacts>& read);
  bool may_read_more(int read) const;
  bool out_of_time() const;

  LedgerStore& store_;
  N8nClient& n8n_;
  QuirksMemory& quirks_;
  LedgerKey key_;
  ScanLimits limits_;
  std::chrono::steady_clock::time_point started_;
  // Unfinished executions the listings of this scan showed: still going now.
  std::set<int64_t> seen_unfinished_;
};

}  // namespace tw
