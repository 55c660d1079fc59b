#include "server/ledger/ledger_scanner.h"

#include <algorithm>
#include <future>
#include <set>

#include "common/time_util.h"
#include "server/api_error.h"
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

// Consecutive slices of `size` targets, newest first.
std::vector<std::vector<int64_t>> batches_of(const std::vector<int64_t>& targets, int size) {
  std::vector<std::vector<int64_t>> batches;
  for (size_t at = 0; at < targets.size(); at += static_cast<size_t>(size)) {
    const size_t end = std::min(targets.size(), at + static_cast<size_t>(size));
    batches.emplace_back(targets.begin() + static_cast<long>(at), targets.begin() + static_cast<long>(end));
  }
  return batches;
}

// n8n refusing a query parameter; a refused key is a real failure.
bool is_refusal(const ApiError& e) {
  return e.status >= 400 && e.status < 500 && e.status != 401 && e.status != 403;
}

// How one listing went, page by page.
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

}  // namespace

LedgerScanner::LedgerScanner(LedgerStore& store, N8nClient& n8n, QuirksMemory& quirks,
                             LedgerKey key, const ScanLimits& limits)
    : store_(store), n8n_(n8n), quirks_(quirks), key_(std::move(key)), limits_(limits) {}

void LedgerScanner::scan(int64_t window_start_ms) {
  started_ = std::chrono::steady_clock::now();
  // Running executions are missing from n8n's plain list; they are asked for
  // while the list travels, and noted before unfinished ones are looked at.
  auto running = std::async(std::launch::async, [this] { return running_page(); });
  list_new(window_start_ms);
  record_running(running.get());
  reread_unfinished();
  read_unread(window_start_ms);
}

std::optional<std::string> LedgerScanner::running_page() {
  if (quirks_.of(key_.instance).no_running_filter) return std::nullopt;
  ExecutionQuery query = query_for(key_.workflow_id, kListPage);
  query.status = "running";
  try {
    return n8n_.executions_page(query);
  } catch (const ApiError& e) {
    if (!is_refusal(e)) throw;
    quirks_.note_no_running_filter(key_.instance);
    return std::nullopt;
  }
}

void LedgerScanner::record_running(const std::optional<std::string>& text) {
  if (!text) return;
  simdjson::dom::parser parser;
  ExecutionPage page(parser, *text);
  std::vector<ExecutionFacts> facts;
  for (simdjson::dom::element record : page.records()) {
    if (auto head = execution_head_of(record)) facts.push_back({std::move(*head), false, {}, {}});
  }
  store_.record(key_, facts);
}

void LedgerScanner::list_new(int64_t window_start_ms) {
  ListingPass pass;
  pass.before = store_.listing(key_);
  pass.after = pass.before;
  pass.after.listed_at_ms = now_epoch_ms();
  if (pass.before.listed_at_ms) {
    pass.relist_from_ms = *pass.before.listed_at_ms - limits_.relist_overlap.count();
  }
  ExecutionQuery query = query_for(key_.workflow_id, kListPage);
  simdjson::dom::parser parser;
  int listed = 0;
  auto end = ListingPass::End::kLimit;
  while (listed < limits_.list_limit) {
    ExecutionPage page(parser, n8n_.executions_page(query));
    std::vector<ExecutionFacts> facts;
    for (simdjson::dom::element record : page.records()) {
      auto head = execution_head_of(record);
      if (head && pass.take(*head, window_start_ms))
        facts.push_back({std::move(*head), false, {}, {}});
    }
    listed += static_cast<int>(facts.size());
    store_.record(key_, facts);
    if (auto ended = pass.end_after_page(page.next_cursor().empty())) {
      end = *ended;
      break;
    }
    query.cursor = page.next_cursor();
  }

  using End = ListingPass::End;
  const bool had_listing = pass.before.listed_to.has_value();
  if (had_listing && !pass.reached_known && (end == End::kRanOut || end == End::kLimit)) {
    // What n8n deleted, or this listing never reached, since the last one.
    const int64_t from = pass.before.newest_started_ms.value_or(window_start_ms);
    store_.add_gap(key_, {from, std::max(from, pass.oldest_ms.value_or(*pass.after.listed_at_ms))});
  } else if (end == End::kLimit) {
    pass.after.capped_at_ms = pass.oldest_ms;
  } else if (end == End::kReachedStart || end == End::kRanOut) {
    pass.after.capped_at_ms.reset();  // the whole window is listed
  }
  store_.set_listing(key_, pass.after);
}

void LedgerScanner::reread_unfinished() {
  simdjson::dom::parser parser;
  std::vector<ExecutionFacts> finished;
  for (int64_t id : store_.unfinished_ids(key_)) {
    auto body = n8n_.execution(id, /*include_data=*/true);
    if (!body) {
      store_.forget_unfinished(key_, id);
      continue;
    }
    auto facts = read_execution(parse_execution(parser, *body));
    if (facts && is_finished_status(facts->head.status)) finished.push_back(std::move(*facts));
  }
  store_.record(key_, finished);
}

void LedgerScanner::read_unread(int64_t window_start_ms) {
  FactsBuffer buffer(store_, key_);
  int64_t below = INT64_MAX;
  int read = 0;
  const int per_round = limits_.data_page * std::max(1, limits_.data_requests);
  for (int rounds = 0; rounds == 0 || may_read_more(read); ++rounds) {
    const std::vector<int64_t> targets =
        store_.unread_ids(key_, window_start_ms, below, per_round);
    if (targets.empty()) break;
    std::vector<ExecutionFacts> facts;
    if (quirks_.of(key_.instance).no_built_cursor ||
        !read_pages_of(batches_of(targets, limits_.data_page), facts, below)) {
      facts.clear();
      read_one_by_one(targets, facts);
      below = targets.back();
    }
    read += static_cast<int>(facts.size());
    buffer.add(std::move(facts));
  }
}

bool LedgerScanner::read_pages_of(const std::vector<std::vector<int64_t>>& batches,
                                  std::vector<ExecutionFacts>& read, int64_t& below) {
  // The later pages travel while the first is read; n8n serves them side by side.
  std::vector<std::future<std::optional<std::string>>> later;
  for (size_t i = 1; i < batches.size(); ++i) {
    later.push_back(std::async(std::launch::async,
                               [this, &batches, i] { return data_page_of(batches[i]); }));
  }
  std::vector<std::optional<std::string>> pages{data_page_of(batches.front())};
  for (auto& page : later) pages.push_back(page.get());
  for (size_t i = 0; i < batches.size(); ++i) {
    if (!pages[i] || !take_page(batches[i], *pages[i], read, below)) return false;
    // A page that stopped short of its batch: the next round goes on from there.
    if (below > batches[i].back()) break;
  }
  return true;
}

std::optional<std::string> LedgerScanner::data_page_of(const std::vector<int64_t>& targets) {
  ExecutionQuery query = query_for(key_.workflow_id, limits_.data_page);
  query.include_data = true;
  query.below_id = targets.front() + 1;
  try {
    return n8n_.executions_page(query);
  } catch (const ApiError& e) {
    if (!is_refusal(e)) throw;
    quirks_.note_no_built_cursor(key_.instance);
    return std::nullopt;
  }
}

bool LedgerScanner::take_page(const std::vector<int64_t>& targets, const std::string& text,
                              std::vector<ExecutionFacts>& read, int64_t& below) {
  simdjson::dom::parser parser;
  ExecutionPage page(parser, text);
  const std::set<int64_t> wanted(targets.begin(), targets.end());
  PageReading reading = read_page(page, [&](int64_t id) { return wanted.count(id) > 0; });
  // A page starting above the cursor: n8n ignored it.
  if (!reading.ids.empty() &&
      *std::max_element(reading.ids.begin(), reading.ids.end()) > targets.front()) {
    quirks_.note_no_built_cursor(key_.instance);
    return false;
  }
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
  for (auto& facts : reading.facts) read.push_back(std::move(facts));
  below = last_page ? targets.back() : lowest;
  return true;
}

void LedgerScanner::read_one_by_one(const std::vector<int64_t>& targets,
                                    std::vector<ExecutionFacts>& read) {
  simdjson::dom::parser parser;
  std::vector<int64_t> gone;
  for (int64_t id : targets) {
    auto body = n8n_.execution(id, /*include_data=*/true);
    if (!body) {
      gone.push_back(id);
      continue;
    }
    if (auto facts = read_execution(parse_execution(parser, *body)))
      read.push_back(std::move(*facts));
  }
  store_.mark_gone(key_, gone);
}

bool LedgerScanner::may_read_more(int read) const {
  const auto elapsed = std::chrono::steady_clock::now() - started_;
  if (elapsed >= limits_.hard_limit) return false;
  return elapsed < limits_.budget || read < limits_.at_least;
}

}  // namespace tw
