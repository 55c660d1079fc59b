#pragma once
// The permission bits of a file or folder.

#include <sys/stat.h>

#include <filesystem>

namespace tw::test {

inline mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 0777;
}

}  // namespace tw::test
