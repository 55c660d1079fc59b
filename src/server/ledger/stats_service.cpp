#include "server/ledger/stats_service.h"

#include "common/time_util.h"
#include "server/ledger/calendar.h"
#include "server/ledger/local_periods.h"
#include "server/ledger/stats_dataset.h"
#include "server/n8n/connection_identity.h"

namespace tw {
namespace {

std::string cache_key(const N8nConnection& connection, const std::string& workflow_id,
                      const StatsQuery& query) {
  nlohmann::ordered_json map = nlohmann::ordered_json::object();
  for (const auto& [node, target] : query.node_map) map[node] = {target.provider_key, target.model};
  return nlohmann::ordered_json::array(
             {connection_identity(connection), workflow_id, query.days, query.zone, map})
      .dump();
}

// What a dataset is made of besides the query: the day and the ledger's
// totals, listing and gaps. Finished runs only grow, and unread runs only
// shrink while no run is added, so the two counts change whenever any totals
// do, a wider window's scan included; pruning moves the window's oldest run.
// A scan that found nothing new leaves all of it as it was.
std::string ledger_state(const std::string& today, const WindowFacts& all,
                         const WindowFacts& window, const ListingState& listing,
                         const std::vector<Gap>& gaps) {
  nlohmann::ordered_json state = {today,
                                  all.runs,
                                  all.unread,
                                  window.oldest_started_ms.value_or(0),
                                  listing.capped_at_ms.value_or(0),
                                  listing.horizon_ms.value_or(-1)};
  for (const Gap& gap : gaps) state.push_back({gap.from_ms, gap.to_ms});
  return state.dump();
}

}  // namespace

std::mutex& StatsService::scan_lock(const LedgerKey& key) {
  std::lock_guard lock(locks_mutex_);
  auto& slot = scan_locks_[key.instance + '\n' + key.workflow_id];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

void StatsService::scan(const N8nConnection& connection, const LedgerKey& key,
                        int64_t window_start_ms, const ScanLimits& limits) {
  std::lock_guard scanning(scan_lock(key));
  N8nClient n8n(http_, connection);
  LedgerScanner(store_, n8n, quirks_, key, limits).scan(window_start_ms);
}

void StatsService::scan(const N8nConnection& connection, const std::string& workflow_id,
                        int64_t window_start_ms, const ScanLimits& limits) {
  scan(connection, {connection.base_url, workflow_id}, window_start_ms, limits);
}

int64_t StatsService::followed_since(int64_t now_ms) {
  constexpr int64_t kDayMs = 24 * 60 * 60 * 1000;
  return Calendar().window(now_ms, StatsQuery().days).start_ms - kDayMs;
}

void StatsService::refresh(const N8nConnection& connection, const std::string& workflow_id,
                           const ScanLimits& limits) {
  scan(connection, {connection.base_url, workflow_id}, followed_since(now_epoch_ms()), limits);
}

bool StatsService::answers_from_ledger(const LedgerKey& key, const StatsQuery& query,
                                       int64_t window_start_ms) {
  if (!query.collected_at_ms || query.fresh || query.sample > 0) return false;
  return ledger_holds(key, window_start_ms, *query.collected_at_ms);
}

bool StatsService::ledger_holds(const LedgerKey& key, int64_t window_start_ms,
                                int64_t collected_at_ms) {
  if (window_start_ms < followed_since(collected_at_ms)) return false;
  const ListingState listing = store_.listing(key);
  if (!listing.listed_at_ms) return false;
  if (listing.capped_at_ms && *listing.capped_at_ms > window_start_ms) return false;
  return store_.window_facts(key, window_start_ms).unread == 0;
}

nlohmann::ordered_json StatsService::dataset(const N8nConnection& connection,
                                             const std::string& workflow_id,
                                             const StatsQuery& query) {
  const std::string cached_as = cache_key(connection, workflow_id, query);
  const LedgerKey key{connection.base_url, workflow_id};
  const Calendar calendar(query.zone);
  const StatsWindow window = calendar.window(now_epoch_ms(), query.days);
  const bool from_ledger = answers_from_ledger(key, query, window.start_ms);
  const int64_t as_of = from_ledger ? *query.collected_at_ms : now_epoch_ms();
  if (!query.fresh && query.sample == 0) {
    auto hit = cache_.get(cached_as, now_epoch_ms());
    // From the ledger, only a dataset made at this very listing will do.
    if (hit && (!from_ledger || hit->value("asOf", "") == format_iso8601_ms(as_of))) return *hit;
  }
  if (!from_ledger) {
    ScanLimits limits = limits_;
    limits.at_least = std::max(limits.at_least, query.sample);
    scan(connection, key, window.start_ms, limits);
  }

  // Read before the totals, so no dataset is kept under a state newer than
  // what it was made from.
  WindowFacts facts = store_.window_facts(key, window.start_ms);
  ListingState listing = store_.listing(key);
  std::vector<Gap> gaps = store_.gaps(key);
  const std::string state =
      ledger_state(window.today, store_.window_facts(key, 0), facts, listing, gaps);
  if (auto hit = cache_.get(cached_as, state, now_epoch_ms())) {
    // Nothing changed since it was made: it is as current as the collector's
    // listing; after a scan it stays the dataset made before, as it was.
    if (from_ledger) (*hit)["asOf"] = format_iso8601_ms(as_of);
    return *hit;
  }
  DatasetInput input{calendar,
                     window,
                     local_period_totals(store_.totals(key), calendar),
                     local_model_totals(store_.model_totals(key), calendar),
                     std::move(facts),
                     std::move(listing),
                     std::move(gaps),
                     query.node_map,
                     now_epoch_ms(),
                     workflow_id};
  nlohmann::ordered_json dataset = stats_dataset(input);
  dataset["asOf"] = format_iso8601_ms(as_of);
  // An unfinished scan continues at the next request, so it is not kept.
  if (input.facts.unread == 0) cache_.put(cached_as, state, dataset, input.now_ms);
  return dataset;
}

}  // namespace tw
