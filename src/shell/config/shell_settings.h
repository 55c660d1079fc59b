#pragma once
// What the shell remembers between runs, in a small JSON file of the user's
// data folder: the folder of the last saved export and the last release the
// user was told about without being offered to install it. Safe to use from
// any thread.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace tw::shell {

class ShellSettings {
 public:
  // Reads `file`; a missing or unreadable file starts from nothing.
  explicit ShellSettings(std::filesystem::path file);

  std::optional<std::filesystem::path> last_save_folder() const;
  // Both setters write the file at once; a failed write keeps the value for
  // this run only.
  void set_last_save_folder(const std::filesystem::path& folder);

  // True the first time it is called for `version` (across runs), which is
  // then recorded.
  bool claim_update_notice(const std::string& version);

 private:
  void save() const;

  std::filesystem::path file_;
  mutable std::mutex mutex_;
  std::optional<std::filesystem::path> last_save_folder_;
  std::optional<std::string> update_notice_version_;
};

// "shell.json" under the data directory.
std::filesystem::path shell_settings_file_in(const std::filesystem::path& data_dir);

}  // namespace tw::shell
