#pragma once
// Files the page hands over (exports): the user picks where each goes, the
// chooser opens in the folder a file was last saved to, and the page is told
// what was saved so it can say so.

#include <filesystem>
#include <optional>
#include <string>

#include "shell/config/shell_settings.h"
#include "shell/platform/main_window.h"
#include "shell/platform/save_chooser.h"

namespace tw::shell {

// Page events (window CustomEvents) that carry the outcome of a save.
inline constexpr const char* kFileSavedEvent = "tokenwarden:file-saved";
inline constexpr const char* kFileSaveFailedEvent = "tokenwarden:file-save-failed";

class PageDownloads {
 public:
  // `default_folder`: where the chooser opens before anything was saved, or
  // when the folder used last is gone.
  PageDownloads(SaveChooser& chooser, ShellSettings& settings,
                std::filesystem::path default_folder);

  // Where to write a download the page started; nothing drops it unwritten.
  std::optional<std::filesystem::path> destination(const std::string& suggested_name);
  // Remembers the folder of `path` for the next save.
  void saved(MainWindow& window, const std::filesystem::path& path);
  void failed(MainWindow& window, const std::filesystem::path& path, const std::string& error);

 private:
  SaveChooser& chooser_;
  ShellSettings& settings_;
  std::filesystem::path default_folder_;
};

// The file name part of a name the page suggested, never a path; "download"
// when nothing usable is left.
std::string safe_file_name(const std::string& suggested);

}  // namespace tw::shell
