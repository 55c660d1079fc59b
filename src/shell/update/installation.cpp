/*
 * Locates the installation from the running executable and does the file work of an update beside
 * its root. Scratch files and folders are created in the root's parent with a dotted prefix, so
 * that remove_leftovers can find them later and replace_with can swap them in by rename on the
 * same file system. replace_with checks the staged tree, gives it the root's mode and flushes it
 * to disk. It then exchanges the two folders in one renameat2 call and flushes the parent.
 */
#include "shell/update/installation.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "shell/platform/linux/unique_fd.h"

namespace fs = std::filesystem;

namespace tw::shell {
namespace {

// errno is read here, so this must be called right after the failing system call.
[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

void sync_path(const fs::path& path) {
  // With O_NOFOLLOW a symbolic link fails to open; a path that cannot be opened is skipped, not
  // reported.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (fd && ::fsync(fd.get()) != 0) fail("sync " + path.string());
}

// The new files reach the disk before they replace the old ones.
void sync_tree(const fs::path& tree) {
  for (const auto& entry : fs::recursive_directory_iterator(tree)) {
    // is_directory follows links, so the symlink test keeps a link to a folder from being synced
    // as a folder.
    if (entry.is_regular_file() || (entry.is_directory() && !entry.is_symlink())) {
      sync_path(entry.path());
    }
  }
  // The root comes last, so its own entries are flushed after everything below it.
  sync_path(tree);
}

// Every entry of `installed`/`folder` must also be in `staged`/`folder`.
void require_known_entries(const fs::path& installed, const fs::path& staged,
                           const fs::path& folder) {
  // Because ec is passed, a folder missing from the installed tree, such as an absent share, just
  // yields no entries.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(installed / folder, ec)) {
    const fs::path name = folder / entry.path().filename();
    // symlink_status counts a staged link as present even when its target is missing.
    if (!fs::exists(fs::symlink_status(staged / name))) {
      throw std::runtime_error(installed.string() + " holds " + name.string() +
                               ", which the new release lacks; not replacing a folder that is "
                               "not an application tree of its own");
    }
  }
}

}  // namespace

Installation::Installation(const fs::path& executable) {
  const fs::path bin = executable.parent_path();
  // For /opt/tw/bin/tokenwarden, bin is /opt/tw/bin and the root is /opt/tw. A bare
  // bin/tokenwarden throws, because bin then has no parent.
  if (bin.filename() != "bin" || !bin.has_parent_path()) {
    throw std::runtime_error(executable.string() + " is not in the bin folder of an installation");
  }
  root_ = bin.parent_path();
  executable_name_ = executable.filename();
}

std::string Installation::scratch_prefix() const {
  // A root of /opt/tw gives .tw.update-, which ties scratch entries to this root's name.
  return "." + root_.filename().string() + ".update-";
}

bool Installation::replaceable_by_user() const {
  struct stat root_status;
  // stat follows a link at the root, and the owner must be the effective user.
  if (::stat(root_.c_str(), &root_status) != 0 || root_status.st_uid != ::geteuid()) return false;
  if (::access(root_.c_str(), W_OK) != 0 || ::access(root_.parent_path().c_str(), W_OK) != 0) {
    return false;
  }
  try {
    (void)new_download_file();  // removed again at once
    return true;
  } catch (const std::runtime_error&) {
    return false;  // a read-only file system, an access list
  }
}

void Installation::remove_leftovers() const {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(root_.parent_path(), ec)) {
    // Every entry in the parent that starts with this prefix is removed with all its contents,
    // whichever update created it.
    if (entry.path().filename().string().starts_with(scratch_prefix())) {
      fs::remove_all(entry.path(), ec);
    }
  }
}

ScratchPath Installation::new_download_file() const {
  std::string name = (root_.parent_path() / (scratch_prefix() + "XXXXXX")).string();
  // mkostemp replaces XXXXXX in name in place, so name then holds the path of the created file.
  UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));
  if (!fd) fail("create a download file beside " + root_.string());
  return ScratchPath(name);
}

ScratchPath Installation::new_staging_folder() const {
  std::string name = (root_.parent_path() / (scratch_prefix() + "XXXXXX")).string();
  if (!::mkdtemp(name.data())) fail("create a folder beside " + root_.string());
  return ScratchPath(name);
}

void Installation::replace_with(const fs::path& staged) const {
  const fs::path new_executable = staged / "bin" / executable_name_;
  if (!fs::is_regular_file(fs::symlink_status(new_executable)) ||
      ::access(new_executable.c_str(), X_OK) != 0) {
    throw std::runtime_error("the release has no executable bin/" + executable_name_.string());
  }
  // Only the top level, bin and share are compared; deeper entries are not checked.
  for (const char* folder : {"", "bin", "share"}) require_known_entries(root_, staged, folder);

  struct stat root_status;
  if (::stat(root_.c_str(), &root_status) != 0) fail("read " + root_.string());
  // mkdtemp gives the folder mode 0700; copying the root's permission bits keeps the swapped-in
  // tree as reachable as the old one.
  if (::chmod(staged.c_str(), root_status.st_mode & 07777) != 0) fail("chmod " + staged.string());
  sync_tree(staged);

  // RENAME_EXCHANGE needs both paths to exist and swaps them atomically, so there is never a
  // moment without a root.
  if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, root_.c_str(), RENAME_EXCHANGE) != 0) {
    fail("swap " + staged.string() + " and " + root_.string());
  }
  // Flushing the parent makes the exchanged directory entries durable.
  sync_path(root_.parent_path());
  // `staged` now holds the old tree; its owner removes it.
}

}  // namespace tw::shell
