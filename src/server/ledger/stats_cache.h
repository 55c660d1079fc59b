#pragma once
// Statistics datasets kept for 30 minutes, so reloading the page does not scan
// n8n again. Thread-safe.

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

  std::optional<nlohmann::ordered_json> get(const std::string& key, int64_t now_ms);
  void put(const std::string& key, const nlohmann::ordered_json& dataset, int64_t now_ms);

 private:
  struct Entry {
    nlohmann::ordered_json dataset;
    int64_t stored_ms;
  };
  void drop_expired(int64_t now_ms);

  std::mutex mutex_;
  std::map<std::string, Entry> entries_;
};

}  // namespace tw
