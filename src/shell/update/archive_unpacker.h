#pragma once
// Unpacks a release archive (a gzip-compressed tar) into a folder.

#include <filesystem>

namespace tw::shell {

// Unpacks into `destination`, an empty folder. Throws std::runtime_error on a
// damaged archive and on any entry that would land outside `destination`: an
// absolute path, a ".." part, a symbolic or hard link leading out of the tree,
// or anything but files, folders and links.
void unpack_archive(const std::filesystem::path& archive, const std::filesystem::path& destination);

}  // namespace tw::shell
