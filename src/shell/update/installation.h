#pragma once
// The installed application tree that an update replaces:
//   <root>/bin/tokenwarden, <root>/bin/tokenwarden-server, <root>/share/...
// The new tree is unpacked beside the root, on the same file system, and swapped
// in with one atomic rename, so that any interruption leaves one whole version.

#include <filesystem>

#include "shell/update/scratch_path.h"

namespace tw::shell {

class Installation {
 public:
  // Throws std::runtime_error unless `executable` is <root>/bin/<name>.
  explicit Installation(const std::filesystem::path& executable);

  const std::filesystem::path& root() const { return root_; }

  // Whether this user can swap the tree: it owns the root and may write the
  // root and the folder holding it, which a probe file there confirms. A
  // package's tree (root-owned, or owned by anyone else) is left to its owner,
  // whatever the file modes say.
  bool replaceable_by_user() const;

  // Removes what interrupted updates left beside the root.
  void remove_leftovers() const;
  // A new empty file and a new empty folder beside the root.
  ScratchPath new_download_file() const;
  ScratchPath new_staging_folder() const;

  // Puts the tree `staged` (a folder from new_staging_folder) in place of the
  // root in one step; the old tree is then at `staged`, for its owner to remove.
  // Refuses a staged tree without the
  // executable, and a root holding anything the staged tree lacks (a root that
  // is not an application tree of its own).
  void replace_with(const std::filesystem::path& staged) const;

 private:
  std::string scratch_prefix() const;

  std::filesystem::path root_;
  std::filesystem::path executable_name_;
};

}  // namespace tw::shell
