#pragma once
// Keeps the ledger current while the backend runs, so that what n8n prunes
// between two visits of the page has been recorded first: every few minutes,
// for each connection the page used in this run, one listing of the
// instance's new executions (without data) finds the workflows that ran, and
// those workflows, and the ones with unfinished executions, are scanned within
// a small budget. Only workflows the page has asked about are kept; the
// connections are held in memory only.

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "server/ledger/failure_log.h"
#include "server/ledger/stats_service.h"
#include "server/n8n/n8n_connection.h"

namespace tw {

class LedgerCollector {
 public:
  static constexpr std::chrono::minutes kInterval{5};

  LedgerCollector(StatsService& stats, LedgerStore& store, HttpClient& http,
                  std::chrono::milliseconds interval = kInterval);
  ~LedgerCollector();
  LedgerCollector(const LedgerCollector&) = delete;
  LedgerCollector& operator=(const LedgerCollector&) = delete;

  void keep_current(const N8nConnection& connection);
  // One round over every connection now (the thread does it every interval).
  void collect();

 private:
  struct Instance {
    N8nConnection connection;
    std::optional<int64_t> newest_seen;
  };
  void run();
  void collect(Instance& instance);
  // Workflows with executions newer than what the last round saw; nullopt
  // when the listing could not tell.
  std::optional<std::set<std::string>> workflows_that_ran(Instance& instance);

  StatsService& stats_;
  LedgerStore& store_;
  HttpClient& http_;
  std::chrono::milliseconds interval_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::map<std::string, Instance> instances_;  // by base URL and key
  std::mutex collecting_;
  FailureLog failures_{"ledger collector:"};
  std::thread thread_;
};

}  // namespace tw
