#pragma once
// Unpacks a release archive (a gzip-compressed tar) into a folder.

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace tw::shell {

// Far above a release of the application; a small archive cannot fill the disk.
struct UnpackLimits {
  std::uint64_t bytes = 1ull << 30;
  std::size_t entries = 20'000;
};

// Unpacks into `destination`, an empty folder. Throws std::runtime_error on a
// damaged archive, on more bytes or entries than `limits`, and on any entry that
// would land outside `destination`: an absolute path, a ".." part, a symbolic or
// hard link leading out of the tree (also through other links of the tree), or
// anything but files, folders and links. Set-user-ID, set-group-ID and sticky
// bits are dropped.
void unpack_archive(const std::filesystem::path& archive, const std::filesystem::path& destination,
                    const UnpackLimits& limits = {});

}  // namespace tw::shell
