/*
 * Keeps each provider's hand-typed model names in one JSON object file. A default file is read
 * until the user's own file exists. A single mutex serialises list and remember, and remember
 * rewrites the whole file on every call.
 */
#include "server/storage/custom_models_store.h"

#include <algorithm>
#include <system_error>

#include "common/app_paths.h"
#include "common/atomic_file.h"

namespace tw {
namespace {

nlohmann::ordered_json read_list(const std::filesystem::path& file) {
  std::error_code ec;
  // A missing file, an empty path, or content that is not a JSON object each yield an empty
  // object, so callers never see a parse failure.
  if (file.empty() || !std::filesystem::exists(file, ec)) return nlohmann::ordered_json::object();
  auto parsed = nlohmann::ordered_json::parse(read_file(file), nullptr, /*allow_exceptions=*/false);
  return parsed.is_object() ? parsed : nlohmann::ordered_json::object();
}

}  // namespace

CustomModelsStore::CustomModelsStore(std::filesystem::path file, std::filesystem::path default_file)
    : file_(std::move(file)), default_file_(std::move(default_file)) {}

nlohmann::ordered_json CustomModelsStore::load_locked() {
  std::error_code ec;
  // Must be called with mutex_ held. Once the user's file exists, the default is no longer read,
  // even if the user's file fails to parse.
  return std::filesystem::exists(file_, ec) ? read_list(file_) : read_list(default_file_);
}

nlohmann::ordered_json CustomModelsStore::list() {
  std::lock_guard lock(mutex_);
  return load_locked();
}

void CustomModelsStore::remember(const std::string& provider_key, const std::string& model) {
  std::lock_guard lock(mutex_);
  std::error_code ec;
  if (std::filesystem::exists(file_, ec)) {
    auto parsed = nlohmann::ordered_json::parse(read_file(file_), nullptr, false);
    // Keep an unreadable list aside instead of overwriting what the user had.
    if (!parsed.is_object()) {
      std::filesystem::path aside = file_;
      aside += ".unreadable";
      // After a successful rename, the user's file no longer exists, so load_locked below reads
      // the default list.
      std::filesystem::rename(file_, aside, ec);
    }
  }
  nlohmann::ordered_json all = load_locked();
  nlohmann::ordered_json names = nlohmann::ordered_json::array({model});
  if (all.contains(provider_key) && all[provider_key].is_array()) {
    for (const auto& name : all[provider_key]) {
      // The new name is first and the limit is checked before each push, so the list holds at most
      // kMaxPerProvider names. Non-string names and an earlier copy of `model` are dropped.
      if (names.size() >= kMaxPerProvider) break;
      if (name.is_string() && name != model) names.push_back(name);
    }
  }
  all[provider_key] = names;
  // The folder is created first, because the user's file may be written for the first time here.
  create_private_folder(file_.parent_path());
  write_file_atomically(file_, all.dump(2) + "\n");
}

}  // namespace tw
