/*
 * Keeps JSON datasets by key behind one mutex, each stamped with its store time and a ledger-state
 * string. Every read goes through live, which hides entries once kLifetime has passed; the
 * three-argument get also needs the stored state to match. put sweeps expired entries first, then,
 * if the map is full and the key is new, evicts the earliest-stored entry.
 */
#include "server/ledger/stats_cache.h"

#include <algorithm>

namespace tw {
namespace {

// The lifetime in milliseconds, so ages compare directly with callers' now_ms; 30 minutes gives
// 1,800,000.
constexpr int64_t kLifetimeMs =
    std::chrono::duration_cast<std::chrono::milliseconds>(StatsCache::kLifetime).count();

}  // namespace

const StatsCache::Entry* StatsCache::live(const std::string& key, int64_t now_ms) const {
  auto found = entries_.find(key);
  // An entry exactly kLifetimeMs old already counts as expired, the same test drop_expired uses;
  // callers hold mutex_.
  if (found == entries_.end() || now_ms - found->second.stored_ms >= kLifetimeMs) return nullptr;
  return &found->second;
}

std::optional<nlohmann::ordered_json> StatsCache::get(const std::string& key, int64_t now_ms) {
  std::lock_guard lock(mutex_);
  const Entry* entry = live(key, now_ms);
  if (!entry) return std::nullopt;
  return entry->dataset;
}

std::optional<nlohmann::ordered_json> StatsCache::get(const std::string& key,
                                                      const std::string& ledger_state,
                                                      int64_t now_ms) {
  std::lock_guard lock(mutex_);
  const Entry* entry = live(key, now_ms);
  if (!entry || entry->ledger_state != ledger_state) return std::nullopt;
  return entry->dataset;
}

void StatsCache::put(const std::string& key, const std::string& ledger_state,
                     const nlohmann::ordered_json& dataset, int64_t now_ms) {
  std::lock_guard lock(mutex_);
  drop_expired(now_ms);
  // Evicts only when a new key would pass kMaxEntries, since overwriting a key keeps the size;
  // among equal stamps min_element picks the first in key order.
  if (entries_.size() >= kMaxEntries && !entries_.count(key)) {
    auto oldest = std::min_element(entries_.begin(), entries_.end(), [](auto& a, auto& b) {
      return a.second.stored_ms < b.second.stored_ms;
    });
    entries_.erase(oldest);
  }
  entries_[key] = {dataset, ledger_state, now_ms};
}

void StatsCache::drop_expired(int64_t now_ms) {
  std::erase_if(entries_,
                [&](const auto& entry) { return now_ms - entry.second.stored_ms >= kLifetimeMs; });
}

}  // namespace tw
