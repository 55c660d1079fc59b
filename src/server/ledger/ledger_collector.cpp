#include "server/ledger/ledger_collector.h"

#include "common/time_util.h"
#include "server/api_error.h"
#include "server/n8n/connection_identity.h"
#include "server/n8n/execution_record.h"

namespace tw {
namespace {

constexpr int kListPage = 250;
constexpr int kMaxListPages = 8;

// A round's scan of one workflow: what the page would read first, no more.
ScanLimits round_limits() {
  ScanLimits limits;
  limits.budget = std::chrono::seconds(2);
  limits.hard_limit = std::chrono::seconds(20);
  return limits;
}

}  // namespace

LedgerCollector::LedgerCollector(StatsService& stats, LedgerStore& store, HttpClient& http,
                                 std::chrono::milliseconds interval)
    : stats_(stats), store_(store), http_(http), interval_(interval) {
  thread_ = std::thread([this] { run(); });
}

LedgerCollector::~LedgerCollector() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void LedgerCollector::keep_current(const N8nConnection& connection) {
  std::lock_guard lock(mutex_);
  instances_.try_emplace(connection_identity(connection), Instance{connection, std::nullopt});
}

void LedgerCollector::run() {
  std::unique_lock lock(mutex_);
  while (!wake_.wait_for(lock, interval_, [this] { return stopping_; })) {
    lock.unlock();
    collect();
    lock.lock();
  }
}

void LedgerCollector::collect() {
  std::lock_guard one_round(collecting_);
  std::map<std::string, Instance> instances;
  {
    std::lock_guard lock(mutex_);
    instances = instances_;
  }
  try {
    store_.prune(now_epoch_ms());
  } catch (const std::exception& e) {
    // A busy database: the next round prunes.
    failures_.report("pruning", e.what());
  }
  for (auto& [identity, instance] : instances) {
    try {
      collect(instance);
    } catch (const std::exception& e) {
      // n8n unreachable or refusing: the next round tries again.
      failures_.report(instance.connection.base_url, e.what());
    }
    std::lock_guard lock(mutex_);
    instances_[identity].newest_seen = instance.newest_seen;
  }
}

void LedgerCollector::collect(Instance& instance) {
  const std::string& base_url = instance.connection.base_url;
  const auto ran = workflows_that_ran(instance);
  std::set<std::string> due;
  for (const std::string& id : store_.listed_workflows(base_url)) {
    if (!ran || ran->count(id)) due.insert(id);
  }
  for (const std::string& id : store_.workflows_with_unfinished(base_url)) due.insert(id);
  for (const std::string& id : due) stats_.refresh(instance.connection, id, round_limits());
}

std::optional<std::set<std::string>> LedgerCollector::workflows_that_ran(Instance& instance) {
  N8nClient n8n(http_, instance.connection);
  ExecutionQuery query;
  query.limit = kListPage;
  simdjson::dom::parser parser;
  std::set<std::string> workflows;
  std::optional<int64_t> newest;
  bool reached_seen = false;
  for (int page = 0; page < kMaxListPages && !reached_seen; ++page) {
    ExecutionPage listed(parser, n8n.executions_page(query));
    for (simdjson::dom::element record : listed.records()) {
      auto head = execution_head_of(record);
      if (!head) continue;
      newest = std::max(newest.value_or(head->id), head->id);
      if (instance.newest_seen && head->id <= *instance.newest_seen) {
        reached_seen = true;
        break;
      }
      workflows.insert(head->workflow_id);
    }
    if (listed.next_cursor().empty()) break;
    query.cursor = listed.next_cursor();
  }
  const bool first_round = !instance.newest_seen;
  if (newest) instance.newest_seen = std::max(newest, instance.newest_seen);
  if (first_round || !reached_seen) return std::nullopt;
  return workflows;
}

}  // namespace tw
