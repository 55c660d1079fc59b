#pragma once
// Makes an installation tree one the running user cannot replace, as a system
// package's is. Root passes every file-mode check, so as root the tree is given
// to another user (nobody); anyone else loses write access to the folder
// holding it. Undone when it goes, so the test's temporary folder can go too.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace tw::shell::test {

class ForeignTree {
 public:
  static constexpr uid_t kNobody = 65534;

  explicit ForeignTree(std::filesystem::path root) : root_(std::move(root)) {
    if (::geteuid() == 0) {
      (void)::chown(root_.c_str(), kNobody, kNobody);
    } else {
      std::filesystem::permissions(root_.parent_path(), std::filesystem::perms(0555));
    }
  }
  ~ForeignTree() {
    if (::geteuid() == 0) {
      (void)::chown(root_.c_str(), 0, 0);
    } else {
      std::filesystem::permissions(root_.parent_path(), std::filesystem::perms(0755));
    }
  }
  ForeignTree(const ForeignTree&) = delete;
  ForeignTree& operator=(const ForeignTree&) = delete;

 private:
  std::filesystem::path root_;
};

}  // namespace tw::shell::test
