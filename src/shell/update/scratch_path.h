#pragma once
// A temporary file or folder that is removed when its owner goes, unless kept.

#include <filesystem>
#include <utility>

namespace tw::shell {

class ScratchPath {
 public:
  explicit ScratchPath(std::filesystem::path path) : path_(std::move(path)) {}
  ~ScratchPath() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  ScratchPath(ScratchPath&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  ScratchPath& operator=(ScratchPath&&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace tw::shell
