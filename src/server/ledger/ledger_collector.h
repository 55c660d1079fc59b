#pragma once
// Keeps the ledger current while the backend runs, so that what n8n prunes
// between two visits of the page has been recorded first and a visit can be
// answered from the ledger. Every round (each interval), for each stored
// connection and each one kept current in this run: one listing of the
// instance's executions newer than the newest one seen (without data) finds
// the workflows that ran; those, the ones with unfinished or unread
// executions and the ones never listed are scanned within a small budget.
// The workflows themselves (active or not) are listed on the first round, when
// an execution names one not known, and every kWorkflowListEvery rounds.
// The thread's rounds run only while this service holds the background lease.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "server/connections/connection_store.h"
#include "server/lease/background_lease.h"
#include "server/ledger/failure_log.h"
#include "server/ledger/known_workflows.h"
#include "server/ledger/stats_service.h"
#include "server/n8n/n8n_connection.h"

namespace tw {

// A connection the collector listed within its interval with every workflow's
// scan through.
struct CollectedConnection {
  int64_t listed_at_ms = 0;
  std::set<std::string> workflows;  // those it follows, as known at that listing
};

// The rounds run since the service started.
struct CollectorRounds {
  int64_t done = 0;
  // When the last round in which every connection was collected without a failure ended.
  std::optional<int64_t> last_success_ms;
};

class LedgerCollector {
 public:
  static constexpr std::chrono::seconds kInterval{60};
  static constexpr int kWorkflowListEvery = 30;

  LedgerCollector(StatsService& stats, LedgerStore& store, ConnectionStore& connections,
                  HttpClient& http, BackgroundLease& lease,
                  std::chrono::milliseconds interval = kInterval);
  ~LedgerCollector();
  LedgerCollector(const LedgerCollector&) = delete;
  LedgerCollector& operator=(const LedgerCollector&) = delete;

  // Follows a connection that is not stored, for as long as the service runs.
  void keep_current(const N8nConnection& connection);
  // One round over every connection now (the thread does it every interval).
  void collect();
  // Called on the collector's thread after each of its rounds, with the
  // workflows the round knows; what fn throws is dropped.
  void after_each_round(std::function<void(const KnownWorkflows&)> fn);
  // When the newest listing of the connection ran, if that was within the
  // interval (one round late allowed) and the workflow's ledger is as current
  // as that listing; nullopt otherwise.
  std::optional<int64_t> current_as_of(const N8nConnection& connection,
                                       const std::string& workflow_id, int64_t now_ms);
  // The same for every workflow of the connection at once.
  std::optional<CollectedConnection> current(const N8nConnection& connection, int64_t now_ms);
  // The connection's executions started since `since_ms` as the ledger holds
  // them, when it was listed within the interval; nullopt otherwise.
  std::optional<std::vector<ExecutionHead>> runs_since(const N8nConnection& connection,
                                                       int64_t since_ms, int64_t now_ms);
  // The connection's workflows as the last workflow listing gave them.
  std::optional<WorkflowOutlines> known_workflows(const N8nConnection& connection);
  std::chrono::milliseconds interval() const { return interval_; }
  CollectorRounds rounds() const;

 private:
  // What the collector knows of one connection between rounds.
  struct Follow {
    N8nConnection connection;
    std::optional<int64_t> stored_id;
    std::string name;  // the stored connection's, for the log
    std::optional<int64_t> newest_seen;
    std::set<std::string> workflows;  // of the last workflow listing, and those that ran since
    std::optional<WorkflowOutlines> listed;  // by the last workflow listing
    int rounds_since_workflow_list = 0;
    std::optional<int64_t> listed_at_ms;  // of the last execution listing that went through
    std::set<std::string> behind;         // workflows whose last scan failed
  };
  void run();
  // The connection's follow when its listing ran within the interval (one
  // round late allowed); call with mutex_ held.
  const Follow* fresh_follow(const N8nConnection& connection, int64_t now_ms) const;
  // The connections of this round, with what earlier rounds learnt of them.
  std::map<std::string, Follow> followed();
  // Throws when the connection's listing failed; returns what failed in the
  // scans of its workflows, empty when nothing did.
  std::string collect(Follow& follow);
  // Workflows with executions newer than the newest seen; nullopt when the
  // listing could not tell. `newest_seen` gets the newest execution listed.
  std::optional<std::set<std::string>> workflows_that_ran(const Follow& follow,
                                                          std::optional<int64_t>& newest_seen);
  std::set<std::string> due(const Follow& follow, const std::optional<std::set<std::string>>& ran);
  void run_hooks();

  StatsService& stats_;
  LedgerStore& store_;
  ConnectionStore& connections_;
  HttpClient& http_;
  BackgroundLease& lease_;
  std::chrono::milliseconds interval_;
  // mutex_ guards stopping_, kept_, follows_ and hooks_, held only briefly;
  // wake_ waits on it.
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::map<std::string, N8nConnection> kept_;  // by identity
  std::map<std::string, Follow> follows_;      // by identity
  std::vector<std::function<void(const KnownWorkflows&)>> hooks_;
  // collecting_ is held for a whole round, so that rounds (the thread's and
  // collect() called from outside) never overlap; it guards no member and is
  // always taken before mutex_. failures_ locks itself.
  std::mutex collecting_;
  FailureLog failures_{"ledger collector:"};
  // Written at the end of each round, read from any thread.
  std::atomic<int64_t> rounds_done_{0};
  std::atomic<int64_t> last_success_ms_{0};  // 0: no round without a failure yet
  std::thread thread_;
};

}  // namespace tw
