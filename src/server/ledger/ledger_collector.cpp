/*
 * Keeps each connection's follow state current on a background thread and says whether that state
 * is recent enough to answer from. Every interval, and only while the lease is held, a round
 * builds its connections from the kept and stored ones. For each, it lists the instance's newest
 * executions to learn which workflows ran, relists the workflows when needed and asks the stats
 * service to refresh the due ones within a small budget. Each Follow is worked on as a copy
 * outside mutex_ and then written back into follows_, so readers wait only briefly. collecting_
 * serialises whole rounds and is taken before mutex_; hooks run only after the thread's rounds.
 */
#include "server/ledger/ledger_collector.h"

#include "common/time_util.h"
#include "server/ledger/instance_scan.h"
#include "server/n8n/connection_identity.h"
#include "server/n8n/execution_record.h"

namespace tw {
namespace {

// When nothing is new, the first page holds the newest execution seen.
constexpr int kShortListPage = 20;
// Page size when no newest execution is known yet, and for every page after the first.
constexpr int kListPage = 250;
// With a known newest execution a round lists at most 20 + 7 × 250 = 1770 executions, otherwise 8
// × 250 = 2000; when that meets neither the newest seen nor the end, workflows_that_ran gives
// nullopt and every followed workflow is due.
constexpr int kMaxListPages = 8;

// A round's scan of one workflow: what the page would read first, no more.
ScanLimits round_limits() {
  ScanLimits limits;
  limits.budget = std::chrono::seconds(2);
  limits.hard_limit = std::chrono::seconds(20);
  return limits;
}

// Only the first failing workflow of a connection is reported this way; the others are only kept
// in behind.
std::string workflow_error(const std::string& workflow_id, const std::exception& e) {
  return "workflow " + workflow_id + ": " + e.what();
}

// A connection as the log names it: its name where it is stored, and its address.
std::string log_name(const std::string& name, const std::string& url) {
  // For example name "prod" and address A give "prod (A)"; an empty name gives A alone.
  return name.empty() ? url : name + " (" + url + ")";
}

}  // namespace

LedgerCollector::LedgerCollector(StatsService& stats, LedgerStore& store,
                                 ConnectionStore& connections, HttpClient& http,
                                 BackgroundLease& lease, std::chrono::milliseconds interval)
    : stats_(stats),
      store_(store),
      connections_(connections),
      http_(http),
      lease_(lease),
      interval_(interval) {
  // Started in the body, after every member is initialised, since the first round uses them all.
  thread_ = std::thread([this] { run(); });
}

// stopping_ is set under mutex_ so that run's wait predicate sees it; join then waits for any
// round in progress, which lasts as long as its network calls.
LedgerCollector::~LedgerCollector() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

// Keyed by connection identity, so keeping the same connection twice keeps the first value; it is
// followed from the next round's followed() on.
void LedgerCollector::keep_current(const N8nConnection& connection) {
  std::lock_guard lock(mutex_);
  kept_.try_emplace(connection_identity(connection), connection);
}

// A hook added now is copied by run_hooks from the next round on.
void LedgerCollector::after_each_round(std::function<void(const KnownWorkflows&)> fn) {
  std::lock_guard lock(mutex_);
  hooks_.push_back(std::move(fn));
}

// Fresh means listed no more than two intervals ago: with a 60000 ms interval, a listing at 1000
// is fresh at now 121000 and stale at 121001.
const LedgerCollector::Follow* LedgerCollector::fresh_follow(const N8nConnection& connection,
                                                             int64_t now_ms) const {
  auto found = follows_.find(connection_identity(connection));
  if (found == follows_.end()) return nullptr;
  const Follow& follow = found->second;
  if (!follow.listed_at_ms || now_ms - *follow.listed_at_ms > 2 * interval_.count()) {
    return nullptr;
  }
  return &follow;
}

std::optional<int64_t> LedgerCollector::current_as_of(const N8nConnection& connection,
                                                      const std::string& workflow_id,
                                                      int64_t now_ms) {
  std::lock_guard lock(mutex_);
  const Follow* follow = fresh_follow(connection, now_ms);
  // A workflow whose last scan failed is not vouched for, even though its connection was listed.
  if (!follow || follow->behind.count(workflow_id)) return std::nullopt;
  return follow->listed_at_ms;
}

std::optional<CollectedConnection> LedgerCollector::current(const N8nConnection& connection,
                                                            int64_t now_ms) {
  std::lock_guard lock(mutex_);
  const Follow* follow = fresh_follow(connection, now_ms);
  // Any workflow behind makes the whole connection not current; listed_at_ms is set whenever
  // fresh_follow returns a follow.
  if (!follow || !follow->behind.empty()) return std::nullopt;
  return CollectedConnection{*follow->listed_at_ms, follow->workflows};
}

std::optional<std::vector<ExecutionHead>> LedgerCollector::runs_since(
    const N8nConnection& connection, int64_t since_ms, int64_t now_ms) {
  {
    std::lock_guard lock(mutex_);
    // The lock is released before the store is read, so a slow query holds up neither keep_current
    // nor the collector.
    if (!fresh_follow(connection, now_ms)) return std::nullopt;
  }
  return store_.runs_since(connection.base_url, since_ms);
}

// Answers without a freshness check; nullopt when the connection is not followed, or was never
// listed.
std::optional<WorkflowOutlines> LedgerCollector::known_workflows(const N8nConnection& connection) {
  std::lock_guard lock(mutex_);
  auto found = follows_.find(connection_identity(connection));
  if (found == follows_.end()) return std::nullopt;
  return found->second.listed;
}

void LedgerCollector::run() {
  std::unique_lock lock(mutex_);
  // wait_for returns true only once stopping_ is set, so each timeout of one interval starts a
  // round; the first round comes one interval after start.
  while (!wake_.wait_for(lock, interval_, [this] { return stopping_; })) {
    // mutex_ stays released for the whole round so readers and keep_current are not held up by
    // network calls.
    lock.unlock();
    // Otherwise another service on the database runs the round.
    if (lease_.hold()) {
      collect();
      run_hooks();
    }
    lock.lock();
  }
}

void LedgerCollector::run_hooks() {
  std::vector<std::function<void(const KnownWorkflows&)>> hooks;
  {
    std::lock_guard lock(mutex_);
    // Copied so that a hook may call after_each_round or known_workflows, which take mutex_,
    // without deadlocking.
    hooks = hooks_;
  }
  const KnownWorkflows known = [this](const N8nConnection& connection) {
    return known_workflows(connection);
  };
  for (const auto& hook : hooks) {
    try {
      hook(known);
    } catch (...) {
      // A failing check must not stop the collector.
    }
  }
}

std::map<std::string, LedgerCollector::Follow> LedgerCollector::followed() {
  std::vector<StoredConnection> stored;
  try {
    // Read before mutex_ is taken, since this database read may be slow.
    stored = connections_.all();
  } catch (const std::exception&) {
    // A busy database: the stored connections come at the next round.
  }
  std::lock_guard lock(mutex_);
  std::map<std::string, Follow> round;
  // An existing follow carries over with its state; fresh only fills in newest_seen where the
  // follow has none, and overrides stored_id and a non-empty name. Kept connections go first, so
  // one that is both kept and stored ends up with the stored id and name.
  auto take = [&](const std::string& identity, const Follow& fresh) {
    auto known = follows_.find(identity);
    Follow& follow = round[identity] = known != follows_.end() ? known->second : fresh;
    if (!follow.newest_seen) follow.newest_seen = fresh.newest_seen;
    if (fresh.stored_id) follow.stored_id = fresh.stored_id;
    if (!fresh.name.empty()) follow.name = fresh.name;
  };
  for (const auto& [identity, connection] : kept_) {
    Follow kept;
    kept.connection = connection;
    take(identity, kept);
  }
  for (const StoredConnection& s : stored) {
    Follow fresh;
    fresh.connection = s.connection;
    fresh.stored_id = s.id;
    fresh.name = s.name;
    fresh.newest_seen = s.newest_seen;
    take(connection_identity(s.connection), fresh);
  }
  // Removed connections are no longer answered for.
  follows_ = round;
  return round;
}

void LedgerCollector::collect() {
  // Held before followed() takes mutex_, keeping the order collecting_ then mutex_.
  std::lock_guard one_round(collecting_);
  std::map<std::string, Follow> round = followed();
  try {
    store_.prune(now_epoch_ms());
  } catch (const std::exception& e) {
    // A busy database: the next round prunes.
    failures_.report("pruning", e.what());
  }
  // A pruning failure does not make the round count as failed.
  bool failed = false;
  for (auto& [identity, follow] : round) {
    RoundOutcome outcome;
    try {
      // A throw means the execution or workflow listing failed, so collected_at stays unset.
      outcome.error = collect(follow);
      outcome.collected_at = follow.listed_at_ms;
    } catch (const std::exception& e) {
      // n8n unreachable or refusing: the next round tries again.
      outcome.error = e.what();
    }
    failed = failed || !outcome.error.empty();
    if (!outcome.error.empty())
      failures_.report(log_name(follow.name, follow.connection.base_url), outcome.error);
    // Passed to record_round; followed() takes a stored newest_seen when a follow has none yet.
    outcome.newest_seen = follow.newest_seen;
    {
      std::lock_guard lock(mutex_);
      auto slot = follows_.find(identity);
      if (slot != follows_.end()) slot->second = follow;
    }
    if (follow.stored_id) {
      try {
        connections_.record_round(*follow.stored_id, outcome);
      } catch (const std::exception&) {
        // A busy database: the next round records it.
      }
    }
  }
  // Counted whether or not the round failed; last_success_ms_ moves only when no connection
  // failed.
  rounds_done_.fetch_add(1);
  if (!failed) last_success_ms_.store(now_epoch_ms());
}

CollectorRounds LedgerCollector::rounds() const {
  CollectorRounds rounds{rounds_done_.load(), std::nullopt};
  // 0, the stored value for no round without a failure, maps to nullopt.
  if (const int64_t last = last_success_ms_.load(); last > 0) rounds.last_success_ms = last;
  return rounds;
}

std::string LedgerCollector::collect(Follow& follow) {
  // Taken before any request, so the recorded listing time is never later than what the listing
  // saw.
  const int64_t listed_at = now_epoch_ms();
  std::optional<int64_t> newest;
  const auto ran = workflows_that_ran(follow, newest);
  bool unknown_ran = false;
  if (ran) {
    for (const std::string& id : *ran) unknown_ran = unknown_ran || !follow.workflows.count(id);
  }
  // The counter is incremented only when the first two conditions are false, and is reset after
  // each listing: it reaches 30 on the thirtieth round after a listing, which then relists.
  if (!follow.listed || unknown_ran || ++follow.rounds_since_workflow_list >= kWorkflowListEvery) {
    follow.listed = list_instance(http_, follow.connection).workflows;
    follow.workflows.clear();
    // workflows is rebuilt from the listing, dropping those n8n no longer lists until they run
    // again.
    for (const auto& [id, outline] : *follow.listed) follow.workflows.insert(id);
    follow.rounds_since_workflow_list = 0;
  }
  // Runs of workflows n8n no longer lists (archived, deleted) are read too.
  if (ran) follow.workflows.insert(ran->begin(), ran->end());
  std::set<std::string> behind;
  std::string error;
  for (const std::string& id : due(follow, ran)) {
    try {
      stats_.refresh(follow.connection, id, round_limits());
    } catch (const std::exception& e) {
      behind.insert(id);
      if (error.empty()) error = workflow_error(id, e);
    }
  }
  // Only now: a workflow that ran but failed is in `behind` for the next round.
  follow.newest_seen = newest;
  // Replaced, not merged: a workflow whose scan succeeded this round leaves behind.
  follow.behind = std::move(behind);
  follow.listed_at_ms = listed_at;
  return error;
}

std::set<std::string> LedgerCollector::due(const Follow& follow,
                                           const std::optional<std::set<std::string>>& ran) {
  const std::string& base_url = follow.connection.base_url;
  // Without a usable list of what ran, every followed workflow is due.
  std::set<std::string> due = ran ? *ran : follow.workflows;
  for (const std::string& id : store_.workflows_with_unfinished(base_url)) due.insert(id);
  due.insert(follow.behind.begin(), follow.behind.end());
  const int64_t since = StatsService::followed_since(now_epoch_ms());
  // The remaining workflows are due if the store never listed them or they have unread executions
  // since followed_since; those already due are skipped to save the store queries.
  for (const std::string& id : follow.workflows) {
    const LedgerKey key{base_url, id};
    if (due.count(id)) continue;
    if (!store_.listing(key).listed_at_ms || store_.window_facts(key, since).unread > 0) {
      due.insert(id);
    }
  }
  return due;
}

std::optional<std::set<std::string>> LedgerCollector::workflows_that_ran(
    const Follow& follow, std::optional<int64_t>& newest_seen) {
  N8nClient n8n(http_, follow.connection);
  ExecutionQuery query;
  // The first page is short when a newest execution is known, since then usually little is new.
  query.limit = follow.newest_seen ? kShortListPage : kListPage;
  simdjson::dom::parser parser;
  std::set<std::string> workflows;
  std::optional<int64_t> newest = follow.newest_seen;
  bool complete = false;
  for (int page = 0; page < kMaxListPages && !complete; ++page) {
    ExecutionPage listed(parser, n8n.executions_page(query));
    for (simdjson::dom::element record : listed.records()) {
      auto head = execution_head_of(record);
      if (!head) continue;
      // newest is the largest id listed, including the one that ends the listing. Example:
      // newest_seen 500 and ids 503, 502, 501, 500 give the workflows of 503 to 501, complete at
      // 500, newest 503.
      newest = std::max(newest.value_or(head->id), head->id);
      if (follow.newest_seen && head->id <= *follow.newest_seen) {
        complete = true;
        break;
      }
      workflows.insert(head->workflow_id);
    }
    // Every execution n8n holds has been listed.
    if (listed.next_cursor().empty()) complete = true;
    query.cursor = listed.next_cursor();
    query.limit = kListPage;
  }
  // Set even when the listing is incomplete, so the next round starts from the newest id listed
  // here.
  newest_seen = newest;
  if (!complete) return std::nullopt;
  return workflows;
}

}  // namespace tw
