#pragma once
// The statistics of one workflow as the page asks for them: the ledger brought
// up to date with n8n (unless the collector just did), then turned into a
// dataset with `asOf`, the time of the newest listing it rests on; complete
// datasets are answered from a 30-minute cache, and after a scan that found
// nothing new.
// Scans of one workflow run one at a time.

#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "common/http_client.h"
#include "server/ledger/ledger_scanner.h"
#include "server/ledger/ledger_store.h"
#include "server/ledger/node_map.h"
#include "server/ledger/stats_cache.h"
#include "server/n8n/n8n_connection.h"

namespace tw {

struct StatsQuery {
  int days = 180;
  bool fresh = false;  // bypass the cache
  int sample = 0;      // executions to read at least, past the time budget
  NodeMap node_map;
  std::string zone = "UTC";  // IANA time zone of the days and months
  // When the collector last listed the connection and found this workflow's
  // ledger current: the answer then comes from the ledger without asking n8n
  // where the ledger holds the whole window read.
  std::optional<int64_t> collected_at_ms;
};

class StatsService {
 public:
  StatsService(LedgerStore& store, HttpClient& http, ScanLimits limits = {})
      : store_(store), http_(http), limits_(limits) {}

  nlohmann::ordered_json dataset(const N8nConnection& connection, const std::string& workflow_id,
                                 const StatsQuery& query);
  // Where the collector's scans start: a day before the default window's
  // UTC start, so that every time zone's window is held.
  static int64_t followed_since(int64_t now_ms);
  // Brings the ledger of one workflow up to date without making a dataset.
  void refresh(const N8nConnection& connection, const std::string& workflow_id,
               const ScanLimits& limits);
  // Brings one workflow's ledger up to date from `window_start_ms` on, waiting
  // for a scan of it already under way.
  void scan(const N8nConnection& connection, const std::string& workflow_id,
            int64_t window_start_ms, const ScanLimits& limits);
  const ScanLimits& limits() const { return limits_; }
  // Whether the ledger of a workflow the collector listed at `collected_at_ms`
  // holds every run from `window_start_ms` on, read.
  bool ledger_holds(const LedgerKey& key, int64_t window_start_ms, int64_t collected_at_ms);

 private:
  void scan(const N8nConnection& connection, const LedgerKey& key, int64_t window_start_ms,
            const ScanLimits& limits);
  // Whether the ledger answers for the window without a scan.
  bool answers_from_ledger(const LedgerKey& key, const StatsQuery& query, int64_t window_start_ms);
  std::mutex& scan_lock(const LedgerKey& key);

  LedgerStore& store_;
  HttpClient& http_;
  ScanLimits limits_;
  StatsCache cache_;     // locks itself
  QuirksMemory quirks_;  // locks itself
  // locks_mutex_ guards scan_locks_ (the map, not the mutexes in it); each
  // scan lock is held for a whole scan of its workflow, taken without
  // locks_mutex_ held.
  std::mutex locks_mutex_;
  std::map<std::string, std::unique_ptr<std::mutex>> scan_locks_;
};

}  // namespace tw
