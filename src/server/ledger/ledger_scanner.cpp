/*
 * Scans one workflow of one n8n instance into the ledger store within ScanLimits. scan() works in
 * a fixed order: it starts a request for running executions in parallel, lists what is new since
 * the last listing, lists back from the horizon toward the window start, records the running ones,
 * rereads unfinished ones, rechecks recent tags and reads the data of unread executions in rounds
 * of parallel pages. When the instance refuses the running filter or refuses or ignores a cursor
 * built from an id, that is noted in QuirksMemory, and requests fall back to n8n's own cursors or
 * to single reads. Listing state and facts are written to the store page by page, so a scan that
 * stops is taken up from there by the next one.
 */
#include "server/ledger/ledger_scanner.h"

#include <algorithm>
#include <future>
#include <set>

#include "common/time_util.h"
#include "server/ledger/facts_buffer.h"
#include "server/ledger/page_facts.h"
#include "server/n8n/n8n_failure.h"

namespace tw {
namespace {

constexpr int kListPage = 250;
// n8n saves a finished execution first and its custom data afterwards: the
// tags of one read this soon after it finished are read once more.
constexpr int64_t kTagsSettleMs = 10 * 60 * 1000;
// Room on a visit's first listing page for what is new since the last one.
constexpr int kListRoom = 20;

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
    batches.emplace_back(targets.begin() + static_cast<long>(at),
                         targets.begin() + static_cast<long>(end));
  }
  return batches;
}

}  // namespace

LedgerScanner::LedgerScanner(LedgerStore& store, N8nClient& n8n, QuirksMemory& quirks,
                             LedgerKey key, const ScanLimits& limits)
    : store_(store), n8n_(n8n), quirks_(quirks), key_(std::move(key)), limits_(limits) {}

void LedgerScanner::scan(int64_t window_start_ms) {
  // The scan's start, against which the budget and the hard limit are measured.
  started_ = std::chrono::steady_clock::now();
  // Running executions are missing from n8n's plain list; they are asked for
  // while the list travels, and noted before unfinished ones are looked at.
  auto running = std::async(std::launch::async, [this] { return running_page(); });
  list_new(window_start_ms);
  // Listing back never goes earlier than what the store lets be listed now.
  list_back(std::max(window_start_ms, store_.listable_from(now_epoch_ms())));
  // Running executions are noted as unfinished before reread_unfinished, which then skips them
  // instead of fetching each one.
  record_running(running.get());
  reread_unfinished();
  recheck_tags();
  read_unread(window_start_ms);
}

void LedgerScanner::recheck_tags() {
  simdjson::dom::parser parser;
  for (int64_t id : store_.tag_rechecks(key_)) {
    std::optional<CustomData> tags;
    try {
      // A missing execution or a too-large reply leaves tags empty and still goes through retag;
      // any other error ends the scan.
      if (auto body = n8n_.execution(id, /*include_data=*/true)) {
        tags = custom_data_of(parse_execution(parser, *body));
      }
    } catch (const DomainError& e) {
      if (!reply_too_large(e)) throw;
    }
    store_.retag(key_, id, tags);
  }
}

void LedgerScanner::recheck_recent(const std::vector<ExecutionFacts>& read) {
  // Example: at now 1,000,000 ms, executions whose data was read and that stopped at or after
  // 400,000 get their tags read again later; an unparseable stop time is skipped.
  const int64_t recent_from = now_epoch_ms() - kTagsSettleMs;
  std::vector<int64_t> ids;
  for (const auto& facts : read) {
    const auto stopped = parse_iso8601_ms(facts.head.stopped_at);
    if (facts.data_read && stopped && *stopped >= recent_from) ids.push_back(facts.head.id);
  }
  store_.recheck_tags_later(key_, ids);
}

std::optional<std::string> LedgerScanner::running_page() {
  // Once an instance has refused the status filter, later scans no longer ask.
  if (quirks_.of(key_.instance).no_running_filter) return std::nullopt;
  ExecutionQuery query = query_for(key_.workflow_id, kListPage);
  query.status = "running";
  try {
    return n8n_.executions_page(query);
  } catch (const DomainError& e) {
    if (!refused_request(e)) throw;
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
    // Recorded as heads only, with no data read.
    if (auto head = execution_head_of(record)) facts.push_back({std::move(*head), false, {}, {}});
  }
  note_unfinished(facts);
  store_.record(key_, facts);
}

void LedgerScanner::list_new(int64_t window_start_ms) {
  ListingPass pass = listing_pass();
  const int first_page = first_list_page(pass);
  // nullopt means the built cursor was refused or ignored and the quirk is now noted; the second
  // pass uses full pages and n8n's cursors and builds none, so it always yields an end.
  auto end = list_pages(pass, window_start_ms, first_page);
  if (!end) {
    // n8n refused or ignored the cursor after a short first page: list again
    // the way it pages itself.
    pass = listing_pass();
    end = list_pages(pass, window_start_ms, kListPage);
  }
  record_listing(pass, *end, window_start_ms);
}

ListingPass LedgerScanner::listing_pass() {
  ListingPass pass;
  pass.before = store_.listing(key_);
  pass.after = pass.before;
  pass.after.listed_at_ms = now_epoch_ms();
  if (pass.before.listed_at_ms) {
    // The new listing reaches back relist_overlap before the last one, so the two overlap.
    pass.relist_from_ms = *pass.before.listed_at_ms - limits_.relist_overlap.count();
  }
  return pass;
}

int LedgerScanner::first_list_page(const ListingPass& pass) {
  if (!pass.relist_from_ms || quirks_.of(key_.instance).no_built_cursor) return kListPage;
  const int64_t known = store_.started_since(key_, *pass.relist_from_ms);
  // Example: 12 executions known to have started since relist_from give a first page of 32; never
  // more than 250.
  return static_cast<int>(std::min<int64_t>(kListPage, known + kListRoom));
}

std::optional<ListingPass::End> LedgerScanner::list_pages(ListingPass& pass,
                                                          int64_t window_start_ms, int first_page) {
  ExecutionQuery query = query_for(key_.workflow_id, first_page);
  simdjson::dom::parser parser;
  int listed = 0;
  // listed counts only the executions pass.take kept, checked against list_limit after each page.
  while (listed < limits_.list_limit) {
    std::optional<std::string> text = listing_page(query);
    if (!text) return std::nullopt;
    ExecutionPage page(parser, *text);
    std::vector<ExecutionFacts> facts;
    int64_t lowest = INT64_MAX;
    for (simdjson::dom::element record : page.records()) {
      auto head = execution_head_of(record);
      if (!head) continue;
      // A page starting at or above the cursor built below: n8n ignored it.
      if (query.below_id && head->id >= *query.below_id) {
        quirks_.note_no_built_cursor(key_.instance);
        return std::nullopt;
      }
      lowest = std::min(lowest, head->id);
      if (pass.take(*head, window_start_ms)) facts.push_back({std::move(*head), false, {}, {}});
    }
    listed += static_cast<int>(facts.size());
    note_unfinished(facts);
    store_.record(key_, facts);
    if (auto ended = pass.end_after_page(page.next_cursor().empty())) return *ended;
    // limit becomes 250 after the first page, so a pass builds a cursor at most once.
    if (query.limit < kListPage && lowest != INT64_MAX) {
      // Past a short first page, full pages from right below it.
      query.limit = kListPage;
      query.below_id = lowest;
    } else {
      query.below_id.reset();
      query.cursor = page.next_cursor();
    }
  }
  return ListingPass::End::kLimit;
}

std::optional<std::string> LedgerScanner::listing_page(const ExecutionQuery& query) {
  try {
    return n8n_.executions_page(query);
  } catch (const DomainError& e) {
    // A refusal is put down to the cursor only when this request built one; otherwise it
    // propagates.
    if (!query.below_id || !refused_request(e)) throw;
    quirks_.note_no_built_cursor(key_.instance);
    return std::nullopt;
  }
}

void LedgerScanner::record_listing(ListingPass& pass, ListingPass::End end,
                                   int64_t window_start_ms) {
  using End = ListingPass::End;
  const bool had_listing = pass.before.listed_to.has_value();
  // A gap is recorded when there was a listing before, this one never reached executions it knew,
  // and it ran out or hit the limit. It runs from the newest start known before (or the window
  // start) to the oldest start reached (or the listing time); std::max keeps it from being
  // negative.
  if (had_listing && !pass.reached_known && (end == End::kRanOut || end == End::kLimit)) {
    // What n8n deleted, or this listing never reached, since the last one.
    const int64_t from = pass.before.newest_started_ms.value_or(window_start_ms);
    store_.add_gap(key_, {from, std::max(from, pass.oldest_ms.value_or(*pass.after.listed_at_ms))});
  } else if (end == End::kLimit) {
    // Otherwise a limit leaves the listing capped at the oldest start reached.
    pass.after.capped_at_ms = pass.oldest_ms;
  } else if (end == End::kReachedStart || end == End::kRanOut) {
    pass.after.capped_at_ms.reset();  // the whole window is listed
  }
  pass.set_horizon(end, window_start_ms);
  store_.set_listing(key_, pass.after);
}

void LedgerScanner::list_back(int64_t window_start_ms) {
  ListingState state = store_.listing(key_);
  // Nothing to do without a horizon, or once it is at or before the window start.
  if (!state.horizon_ms || !state.horizon_id || *state.horizon_ms <= window_start_ms) return;
  const int64_t horizon_id = *state.horizon_id;
  ExecutionQuery query = query_for(key_.workflow_id, kListPage);
  // Without cursors of its own making, n8n is paged from the top and what
  // was listed before is passed over.
  if (!quirks_.of(key_.instance).no_built_cursor) query.below_id = horizon_id;
  simdjson::dom::parser parser;
  int seen = 0;
  // seen counts every record, including those skipped at or above the horizon.
  while (seen < limits_.list_limit && !out_of_time()) {
    std::optional<std::string> text = listing_page(query);
    // A refused built cursor: listing_page has noted the quirk, and the loop goes on from the top,
    // where a refusal throws instead of giving nullopt.
    if (!text) {
      query.below_id.reset();
      continue;
    }
    ExecutionPage page(parser, *text);
    std::vector<ExecutionFacts> facts;
    bool reached_start = false;
    for (simdjson::dom::element record : page.records()) {
      auto head = execution_head_of(record);
      if (!head) continue;
      ++seen;
      if (head->id >= horizon_id) {
        // Records at or above the horizon were listed before; with a built cursor they mean n8n
        // ignored it.
        if (query.below_id) quirks_.note_no_built_cursor(key_.instance);
        continue;
      }
      if (head->started_ms && *head->started_ms < window_start_ms) {
        reached_start = true;
        break;
      }
      // The horizon moves down to the oldest execution taken. Example: window start 800 ms and a
      // page reaching a start of 790: the page stops there and horizon_ms becomes 800.
      state.horizon_id = std::min(*state.horizon_id, head->id);
      if (head->started_ms) state.horizon_ms = std::min(*state.horizon_ms, *head->started_ms);
      facts.push_back({std::move(*head), false, {}, {}});
    }
    note_unfinished(facts);
    store_.record(key_, facts);
    const bool ran_out = page.next_cursor().empty();
    if (reached_start) state.horizon_ms = window_start_ms;
    // Running out before the window start means everything was listed; horizon 0 marks that.
    if (ran_out && !reached_start) state.horizon_ms = 0;
    if (reached_start || ran_out) {
      state.capped_at_ms.reset();
    } else if (seen >= limits_.list_limit) {
      // Hitting the limit leaves the listing capped at the horizon reached.
      state.capped_at_ms = state.horizon_ms;
    }
    // Kept page by page: what a stop leaves is taken up from here next time.
    store_.set_listing(key_, state);
    if (reached_start || ran_out) return;
    query.below_id.reset();
    query.cursor = page.next_cursor();
  }
}

void LedgerScanner::note_unfinished(const std::vector<ExecutionFacts>& listed) {
  for (const ExecutionFacts& facts : listed) {
    // Collected over the whole scan for reread_unfinished.
    if (!is_finished_status(facts.head.status)) seen_unfinished_.insert(facts.head.id);
  }
}

void LedgerScanner::reread_unfinished() {
  simdjson::dom::parser parser;
  std::vector<ExecutionFacts> finished;
  for (int64_t id : store_.unfinished_ids(key_)) {
    // Seen unfinished by this scan's listings, so it is not fetched again.
    if (seen_unfinished_.count(id)) continue;
    auto body = n8n_.execution(id, /*include_data=*/true);
    if (!body) {
      // n8n no longer holds it, so it stops being tracked as unfinished.
      store_.forget_unfinished(key_, id);
      continue;
    }
    auto facts = read_execution(parse_execution(parser, *body));
    // Ones still unfinished stay in the store for a later scan.
    if (facts && is_finished_status(facts->head.status)) finished.push_back(std::move(*facts));
  }
  recheck_recent(finished);
  store_.record(key_, finished);
}

void LedgerScanner::read_unread(int64_t window_start_ms) {
  FactsBuffer buffer(store_, key_);
  // below is the id the next round starts under; INT64_MAX starts from the newest unread
  // execution.
  int64_t below = INT64_MAX;
  int read = 0;
  std::optional<DataRound> round = ask_round(window_start_ms, below);
  while (round) {
    for (const auto& page : round->pages) page.wait();
    // The next round travels while this one is read and written, so that n8n
    // is not idle meanwhile, and no more than a round is asked for at once.
    std::optional<DataRound> next;
    // Asked from this round's last target, on the assumption that the round reads all of it.
    if (may_read_more(read)) next = ask_round(window_start_ms, round->targets.back());
    std::vector<ExecutionFacts> facts;
    // A round without pages (no built cursor), or with a refused or ignored cursor, is redone one
    // by one, discarding what its pages gave.
    if (!read_round(*round, facts, below)) {
      facts.clear();
      read_one_by_one(round->targets, facts);
      below = round->targets.back();
    }
    read += static_cast<int>(facts.size());
    recheck_recent(facts);
    buffer.add(std::move(facts));
    // Example: targets down to 101, but a page stopped at 140: the round asked from 101 is
    // dropped, its futures waiting for their requests, and a new one is asked below 140.
    if (below > round->targets.back()) {
      // A page stopped short of its batch: go on from there instead.
      next.reset();
      if (may_read_more(read)) next = ask_round(window_start_ms, below);
    }
    round = std::move(next);
  }
}

std::optional<LedgerScanner::DataRound> LedgerScanner::ask_round(int64_t window_start_ms,
                                                                 int64_t below) {
  // Example: data_page 50 and data_requests 3 give up to 150 ids in three batches, each requested
  // in parallel.
  const int per_round = limits_.data_page * std::max(1, limits_.data_requests);
  DataRound round;
  round.targets = store_.unread_ids(key_, window_start_ms, below, per_round);
  if (round.targets.empty()) return std::nullopt;
  // Without built cursors the round has no pages, and read_round leaves it to read_one_by_one.
  if (quirks_.of(key_.instance).no_built_cursor) return round;
  round.batches = batches_of(round.targets, limits_.data_page);
  for (const auto& batch : round.batches) {
    round.pages.push_back(std::async(
        std::launch::async, [this, batch] { return data_page_of(batch, limits_.data_page); }));
  }
  return round;
}

bool LedgerScanner::read_round(DataRound& round, std::vector<ExecutionFacts>& read,
                               int64_t& below) {
  if (round.pages.empty()) return false;
  for (size_t i = 0; i < round.batches.size(); ++i) {
    std::optional<std::string> page;
    try {
      page = round.pages[i].get();
    } catch (const DomainError& e) {
      // A batch too large for one reply is read in smaller pages, and below moves to its end.
      if (!reply_too_large(e)) throw;
      read_in_smaller_pages(round.batches[i], read);
      below = round.batches[i].back();
      continue;
    }
    // A page that was refused or started above its cursor fails the whole round.
    if (!page || !take_page(round.batches[i], *page, read, below)) return false;
    // A page that stopped short of its batch: the next round goes on from there.
    if (below > round.batches[i].back()) break;
  }
  return true;
}

void LedgerScanner::read_in_smaller_pages(std::vector<int64_t> targets,
                                          std::vector<ExecutionFacts>& read) {
  // Halves on each too-large reply and never grows back, e.g. 50, 25, 12, 6, 3, 1; at size 1 the
  // newest target is marked too big and dropped.
  int size = std::max(1, static_cast<int>(targets.size()) / 2);
  while (!targets.empty() && !out_of_time()) {
    const std::vector<int64_t> batch(
        targets.begin(), targets.begin() + std::min<long>(size, static_cast<long>(targets.size())));
    std::optional<std::string> text;
    try {
      text = data_page_of(batch, size);
    } catch (const DomainError& e) {
      if (!reply_too_large(e)) throw;
      if (size > 1) {
        size /= 2;
      } else {
        store_.mark_too_big(key_, batch.front());
        targets.erase(targets.begin());
      }
      continue;
    }
    int64_t below = INT64_MAX;
    // A refused or ignored cursor: the rest is read by a later scan.
    if (!text || !take_page(batch, *text, read, below)) return;
    // Example: targets 10 to 1 and a page reaching down to 6 with more after it: below is 6, and 5
    // to 1 remain.
    std::erase_if(targets, [below](int64_t id) { return id >= below; });
  }
}

std::optional<std::string> LedgerScanner::data_page_of(const std::vector<int64_t>& targets,
                                                       int size) {
  ExecutionQuery query = query_for(key_.workflow_id, size);
  query.include_data = true;
  // Asking below front + 1 makes the page start at the newest target, e.g. below 121 for 120.
  query.below_id = targets.front() + 1;
  try {
    return n8n_.executions_page(query);
  } catch (const DomainError& e) {
    // Too-large replies go back to the caller to split; other refusals are put down to the built
    // cursor.
    if (reply_too_large(e) || !refused_request(e)) throw;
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
  // Example: targets 10, 9, 8, 7, with 10 and 8 returned and more pages after: 9 is gone, and 7 is
  // left for the next page below 8.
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
  // On the last page every target is settled, so below moves to the batch's end.
  below = last_page ? targets.back() : lowest;
  return true;
}

void LedgerScanner::read_one_by_one(const std::vector<int64_t>& targets,
                                    std::vector<ExecutionFacts>& read) {
  simdjson::dom::parser parser;
  std::vector<int64_t> gone;
  // Missing executions are marked gone together at the end; bodies that give no facts are skipped.
  for (int64_t id : targets) {
    std::optional<std::string> body;
    try {
      body = n8n_.execution(id, /*include_data=*/true);
    } catch (const DomainError& e) {
      if (!reply_too_large(e)) throw;
      store_.mark_too_big(key_, id);
      continue;
    }
    if (!body) {
      gone.push_back(id);
      continue;
    }
    if (auto facts = read_execution(parse_execution(parser, *body)))
      read.push_back(std::move(*facts));
  }
  store_.mark_gone(key_, gone);
}

bool LedgerScanner::out_of_time() const {
  return std::chrono::steady_clock::now() - started_ >= limits_.hard_limit;
}

// Past the hard limit never; within the budget always; after it only until at_least executions
// were read in this scan.
bool LedgerScanner::may_read_more(int read) const {
  const auto elapsed = std::chrono::steady_clock::now() - started_;
  if (elapsed >= limits_.hard_limit) return false;
  return elapsed < limits_.budget || read < limits_.at_least;
}

}  // namespace tw
