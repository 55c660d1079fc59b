#include "server/ledger/ledger_scanner.h"

#include <algorithm>
#include <set>

#include "server/ledger/facts_buffer.h"
#include "server/ledger/page_facts.h"

namespace tw {
namespace {

constexpr int kListPage = 250;

ExecutionQuery query_for(const std::string& workflow_id, int limit) {
  ExecutionQuery query;
  query.workflow_id = workflow_id;
  query.limit = limit;
  return query;
}

}  // namespace

LedgerScanner::LedgerScanner(LedgerStore& store, N8nClient& n8n, LedgerKey key,
                             const ScanLimits& limits)
    : store_(store), n8n_(n8n), key_(std::move(key)), limits_(limits) {}

void LedgerScanner::scan(int64_t window_start_ms) {
  started_ = std::chrono::steady_clock::now();
  // Running executions are missing from n8n's plain list; note them first so
  // that they are read once they finish.
  list_running();
  list_new(window_start_ms);
  reread_unfinished();
  read_unread(window_start_ms);
}

void LedgerScanner::list_running() {
  ExecutionQuery query = query_for(key_.workflow_id, kListPage);
  query.status = "running";
  simdjson::dom::parser parser;
  ExecutionPage page(parser, n8n_.executions_page(query));
  std::vector<ExecutionFacts> facts;
  for (simdjson::dom::element record : page.records()) {
    if (auto head = execution_head_of(record)) facts.push_back({std::move(*head), false, {}});
  }
  store_.record(key_, facts);
}

void LedgerScanner::list_new(int64_t window_start_ms) {
  const ListingState before = store_.listing(key_);
  ListingState state = before;
  ExecutionQuery query = query_for(key_.workflow_id, kListPage);
  simdjson::dom::parser parser;
  int64_t newest = state.listed_to.value_or(0);
  std::optional<int64_t> oldest_ms;
  int listed = 0;
  bool complete = false;
  while (listed < limits_.list_limit) {
    ExecutionPage page(parser, n8n_.executions_page(query));
    std::vector<ExecutionFacts> facts;
    bool reached_known = false;
    bool reached_start = false;
    for (simdjson::dom::element record : page.records()) {
      auto head = execution_head_of(record);
      if (!head) continue;
      newest = std::max(newest, head->id);
      // The rest of this page is listed again: runs that were still going at
      // the last listing (and so missing from it) are found there.
      reached_known = reached_known || (state.listed_to && head->id <= *state.listed_to);
      if (head->started_ms && *head->started_ms < window_start_ms) {
        reached_start = true;
        continue;
      }
      if (head->started_ms) oldest_ms = head->started_ms;
      facts.push_back({std::move(*head), false, {}});
    }
    listed += static_cast<int>(facts.size());
    store_.record(key_, facts);
    if (reached_known || reached_start || page.next_cursor().empty()) {
      complete = true;
      // What an earlier capped listing never reached stays unlisted.
      if (!reached_known) state.capped_at_ms.reset();
      break;
    }
    query.cursor = page.next_cursor();
  }
  if (!complete) state.capped_at_ms = oldest_ms;
  if (newest > 0) state.listed_to = newest;
  if (state.listed_to != before.listed_to || state.capped_at_ms != before.capped_at_ms) {
    store_.set_listing(key_, state);
  }
}

void LedgerScanner::reread_unfinished() {
  simdjson::dom::parser parser;
  int reread = 0;
  for (int64_t id : store_.unfinished_ids(key_)) {
    if (reread++ >= limits_.rereads || !may_read_more(0)) break;
    auto body = n8n_.execution(id, /*include_data=*/true);
    if (!body) {
      store_.forget_unfinished(key_, id);
      continue;
    }
    if (auto facts = read_execution(parse_execution(parser, *body))) {
      if (is_finished_status(facts->head.status)) store_.record(key_, {std::move(*facts)});
    }
  }
}

void LedgerScanner::read_unread(int64_t window_start_ms) {
  simdjson::dom::parser parser;
  FactsBuffer buffer(store_, key_);
  int64_t below = INT64_MAX;
  int read = 0;
  for (int pages = 0; pages == 0 || may_read_more(read); ++pages) {
    const std::vector<int64_t> targets =
        store_.unread_ids(key_, window_start_ms, below, limits_.data_page);
    if (targets.empty()) break;
    ExecutionQuery query = query_for(key_.workflow_id, limits_.data_page);
    query.include_data = true;
    query.below_id = targets.front() + 1;
    ExecutionPage page(parser, n8n_.executions_page(query));
    const std::set<int64_t> wanted(targets.begin(), targets.end());
    PageReading reading = read_page(page, [&](int64_t id) { return wanted.count(id) > 0; });
    read += static_cast<int>(reading.facts.size());
    buffer.add(std::move(reading.facts));

    // Targets the page passed over were deleted, or n8n kept no data for them.
    const bool last_page = page.next_cursor().empty();
    const int64_t lowest = reading.ids.empty()
                               ? targets.back()
                               : *std::min_element(reading.ids.begin(), reading.ids.end());
    const std::set<int64_t> returned(reading.ids.begin(), reading.ids.end());
    std::vector<int64_t> gone;
    for (int64_t id : targets) {
      if (!returned.count(id) && (last_page || id >= lowest)) gone.push_back(id);
    }
    store_.mark_gone(key_, gone);
    below = last_page ? targets.back() : lowest;
  }
}

bool LedgerScanner::may_read_more(int read) const {
  const auto elapsed = std::chrono::steady_clock::now() - started_;
  if (elapsed >= limits_.hard_limit) return false;
  return elapsed < limits_.budget || read < limits_.at_least;
}

}  // namespace tw
