/*
 * Keeps the shell's remembered values in memory and mirrors them to a JSON file. The constructor
 * takes whatever valid fields the file has. Each setter changes its value under the mutex and then
 * rewrites the whole file through save. save runs while that lock is still held, so two writes
 * never interleave.
 */
#include "shell/config/shell_settings.h"

#include <nlohmann/json.hpp>

#include "common/atomic_file.h"

namespace tw::shell {
namespace {

constexpr const char* kLastSaveFolder = "lastSaveFolder";
constexpr const char* kUpdateNoticeVersion = "updateNoticeVersion";

std::optional<std::string> text_field(const nlohmann::json& json, const char* name) {
  auto found = json.find(name);
  // A missing field or a non-string field reads as absent instead of throwing.
  if (found == json.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace

ShellSettings::ShellSettings(std::filesystem::path file) : file_(std::move(file)) {
  try {
    const auto json = nlohmann::json::parse(read_file(file_));
    // A file whose top level is not an object is ignored, as a missing one would be.
    if (!json.is_object()) return;
    if (auto folder = text_field(json, kLastSaveFolder)) last_save_folder_ = *folder;
    update_notice_version_ = text_field(json, kUpdateNoticeVersion);
  } catch (const std::exception&) {
    // Nothing remembered yet, or a damaged file: start afresh.
  }
}

std::optional<std::filesystem::path> ShellSettings::last_save_folder() const {
  std::lock_guard lock(mutex_);
  return last_save_folder_;
}

void ShellSettings::set_last_save_folder(const std::filesystem::path& folder) {
  std::lock_guard lock(mutex_);
  last_save_folder_ = folder;
  save();
}

bool ShellSettings::claim_update_notice(const std::string& version) {
  std::lock_guard lock(mutex_);
  // A nullopt never equals a version, so the first call ever returns true.
  if (update_notice_version_ == version) return false;
  update_notice_version_ = version;
  save();
  return true;
}

void ShellSettings::save() const {
  nlohmann::json json = nlohmann::json::object();
  // Absent values are left out of the file rather than written as null.
  if (last_save_folder_) json[kLastSaveFolder] = last_save_folder_->string();
  if (update_notice_version_) json[kUpdateNoticeVersion] = *update_notice_version_;
  try {
    write_file_atomically(
        file_, json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
  } catch (const std::exception&) {
    // Remembered for this run; the next change tries again.
  }
}

std::filesystem::path shell_settings_file_in(const std::filesystem::path& data_dir) {
  return data_dir / "shell.json";
}

}  // namespace tw::shell
