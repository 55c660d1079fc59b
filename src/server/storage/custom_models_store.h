#pragma once
// Hand-typed model names per provider, kept in one JSON file (provider key to
// names, newest first, at most 30 each). Written whole and atomically.

#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

namespace tw {

class CustomModelsStore {
 public:
  static constexpr size_t kMaxPerProvider = 30;

  // `file` is the user's list; `default_file` (may be absent) is read while the
  // user's list does not exist yet.
  CustomModelsStore(std::filesystem::path file, std::filesystem::path default_file);

  nlohmann::ordered_json list();
  void remember(const std::string& provider_key, const std::string& model);

 private:
  nlohmann::ordered_json load_locked();

  std::filesystem::path file_;
  std::filesystem::path default_file_;
  std::mutex mutex_;
};

}  // namespace tw
