/*
 * Handles page downloads. The save destination comes from the chooser, starting in the last used
 * folder when it still exists. The outcome goes back to the page as an event script, and saved
 * remembers the folder for next time.
 */
#include "shell/download/page_downloads.h"

#include <nlohmann/json.hpp>

#include "shell/window/page_event.h"

namespace fs = std::filesystem;

namespace tw::shell {

std::string safe_file_name(const std::string& suggested) {
  // With no slash, find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is kept.
  // "a/b/report.csv" becomes "report.csv"; backslashes are not split on.
  std::string name = suggested.substr(suggested.find_last_of('/') + 1);
  // Empty, "." and ".." fall back to "download", so the chooser never gets a name that denotes a
  // directory.
  if (name.empty() || name == "." || name == "..") return "download";
  return name;
}

PageDownloads::PageDownloads(SaveChooser& chooser, ShellSettings& settings, fs::path default_folder)
    : chooser_(chooser), settings_(settings), default_folder_(std::move(default_folder)) {}

std::optional<fs::path> PageDownloads::destination(const std::string& suggested_name) {
  fs::path folder = default_folder_;
  std::error_code ec;
  // A remembered folder that is gone or is not a directory is skipped; an error while checking
  // counts as not a directory.
  if (auto last = settings_.last_save_folder(); last && fs::is_directory(*last, ec)) {
    folder = *last;
  }
  return chooser_.choose({.suggested_name = safe_file_name(suggested_name), .folder = folder});
}

void PageDownloads::saved(MainWindow& window, const fs::path& path) {
  // A bare file name has no parent, so the remembered folder stays as it was.
  if (path.has_parent_path()) settings_.set_last_save_folder(path.parent_path());
  window.run_page_script(page_event_script(kFileSavedEvent, {{"path", path.string()}}));
}

void PageDownloads::failed(MainWindow& window, const fs::path& path, const std::string& error) {
  window.run_page_script(
      page_event_script(kFileSaveFailedEvent, {{"path", path.string()}, {"error", error}}));
}

}  // namespace tw::shell
