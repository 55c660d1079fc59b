#pragma once
// Statistics datasets kept for 30 minutes, so reloading the page does not scan
// n8n again, each with the state of the ledger it was made from, so that a scan
// that found nothing new answers with it too. Thread-safe.

#include <chrono>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace tw {

class StatsCache {
 public:
  static constexpr std::chrono::minutes kLifetime{30};
  static constexpr size_t kMaxEntries = 1000;

  // The dataset kept under `key`, whatever the ledger has learnt since.
  std::optional<nlohmann::ordered_json> get(const std::string& key, int64_t now_ms);
  // The dataset kept under `key` if it was made from the ledger in `ledger_state`.
  std::optional<nlohmann::ordered_json> get(const std::string& key, const std::string& ledger_state,
                                            int64_t now_ms);
  void put(const std::string& key, const std::string& ledger_state,
           const nlohmann::ordered_json& dataset, int64_t now_ms);

 private:
  struct Entry {
    nlohmann::ordered_json dataset;
    std::string ledger_state;
    int64_t stored_ms;
  };
  const Entry* live(const std::string& key, int64_t now_ms) const;
  void drop_expired(int64_t now_ms);

  std::mutex mutex_;
  std::map<std::string, Entry> entries_;
};

}  // namespace tw
