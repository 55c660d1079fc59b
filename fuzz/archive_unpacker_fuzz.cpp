// An update archive as a download may bring it, unpacked into a scratch folder
// beside a sentinel file: it is refused or unpacks within its limits, with no
// link leaving the tree, no set-ID bit and the sentinel untouched.
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "shell/update/archive_unpacker.h"

namespace fs = std::filesystem;

namespace {

// check_tree enforces the byte limit of 1 MiB on the result.
constexpr tw::shell::UnpackLimits kLimits{.bytes = 1 << 20, .entries = 200};

struct Scratch {
  fs::path folder = [] {
    // mkdtemp replaces the XXXXXX in place, which is why the pattern is a mutable string.
    std::string pattern = fs::temp_directory_path() / "archive-unpacker-fuzz-XXXXXX";
    return fs::path(::mkdtemp(pattern.data()));
  }();
  fs::path archive = folder / "release.tar.gz";
  fs::path into = folder / "staged";
  fs::path sentinel = folder / "sentinel";
  // The sentinel sits beside the staged folder, outside it, so any entry written outside that
  // folder can change it.
  Scratch() { std::ofstream(sentinel) << "kept"; }
};

Scratch& scratch() {
  static Scratch s;
  return s;
}

void check_tree(const fs::path& root) {
  // The root is made canonical so that resolved link targets can be compared with it component by
  // component.
  const fs::path base = fs::canonical(root);
  std::uintmax_t bytes = 0;
  for (const auto& item : fs::recursive_directory_iterator(base)) {
    struct stat info {};
    if (::lstat(item.path().c_str(), &info) != 0) __builtin_trap();
    if (info.st_mode & (S_ISUID | S_ISGID)) __builtin_trap();
    if (item.is_symlink()) {
      const fs::path resolved = fs::weakly_canonical(item.path());
      // The link is in the tree only if every component of base starts resolved; mismatch stopping
      // before base.end() means it points elsewhere.
      if (std::mismatch(base.begin(), base.end(), resolved.begin(), resolved.end()).first !=
          base.end()) {
        __builtin_trap();
      }
    } else if (item.is_regular_file() && info.st_nlink == 1) {
      // Only singly linked regular files are counted, each as the smaller of its size and its
      // allocated blocks: a sparse file claiming 1 GiB with 8 blocks counts 4096 bytes.
      bytes += std::min<std::uintmax_t>(item.file_size(), info.st_blocks * 512ull);
    }
  }
  if (bytes > kLimits.bytes) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Scratch& s = scratch();
  // Each input starts from an empty staged folder, so nothing from a previous input is checked
  // again.
  fs::remove_all(s.into);
  fs::create_directory(s.into);
  std::ofstream(s.archive, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  // A runtime_error counts as a refused archive; any other exception escapes the fuzzer.
  try {
    tw::shell::unpack_archive(s.archive, s.into, kLimits);
    check_tree(s.into);
  } catch (const std::runtime_error&) {
  }
  // The sentinel is checked whether the archive was refused or unpacked.
  std::ifstream in(s.sentinel);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text != "kept") __builtin_trap();
  return 0;
}
