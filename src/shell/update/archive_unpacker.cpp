/*
 * Unpacks a tar archive, read through libarchive's gzip filter and tar format, into a destination
 * folder and refuses entries that could land outside it. place_entry checks each header and
 * rewrites its path to lie under the destination. File data is copied block by block against a
 * byte budget, and the number of entries is capped. Once everything is written, the finished tree
 * is walked so that every symbolic link, followed through any other links, still resolves inside
 * it. A refusal or libarchive error throws std::runtime_error, and entries already written stay on
 * disk.
 */
#include "shell/update/archive_unpacker.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;

namespace tw::shell {
namespace {

struct ReadDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteDeleter {
  void operator()(archive* a) const { archive_write_free(a); }
};
using ArchiveReader = std::unique_ptr<archive, ReadDeleter>;
using ArchiveWriter = std::unique_ptr<archive, WriteDeleter>;

// Appends libarchive's last error text for the handle when it has one.
[[noreturn]] void fail(archive* a, const std::string& what) {
  const char* detail = archive_error_string(a);
  throw std::runtime_error(what + (detail ? std::string(": ") + detail : std::string()));
}

// A path inside the tree: relative, without "..", not empty once "." parts go.
fs::path inside_path(const char* name, const std::string& what) {
  if (!name) throw std::runtime_error("an archive entry has no " + what);
  const fs::path path(name);
  if (path.is_absolute()) throw std::runtime_error("absolute " + what + " " + path.string());
  fs::path clean;
  // Iterating a path yields its parts, and a trailing slash gives an empty last part; empty parts
  // and "." parts are dropped, so "./a/b/" becomes "a/b".
  for (const auto& part : path) {
    if (part == "..") throw std::runtime_error(what + " " + path.string() + " leaves the tree");
    if (part != "." && !part.empty()) clean /= part;
  }
  // A name such as "." or "./" cleans to nothing and is refused.
  if (clean.empty()) throw std::runtime_error("empty " + what + " " + path.string());
  return clean;
}

// A symbolic link's target, resolved from the link's folder, must stay inside.
void check_symlink(const fs::path& link, const char* target) {
  if (!target || !*target) throw std::runtime_error("link " + link.string() + " has no target");
  // The target is resolved lexically from the link's folder: link "x/l" to "../y" gives "y" and
  // passes, while "../../y" gives "../y" and is refused.
  const fs::path resolved = (link.parent_path() / target).lexically_normal();
  if (fs::path(target).is_absolute() || resolved.empty() || *resolved.begin() == "..") {
    throw std::runtime_error("link " + link.string() + " -> " + target + " leaves the tree");
  }
}

// Checks the entry and points it into `destination`; returns its path in the tree.
fs::path place_entry(archive_entry* entry, const fs::path& destination) {
  const fs::path path = inside_path(archive_entry_pathname(entry), "path");
  // A hard link's target gets the same checks as a path and is then pointed under the destination,
  // just like the entry itself.
  if (const char* hardlink = archive_entry_hardlink(entry)) {
    const fs::path target = inside_path(hardlink, "hard link target");
    archive_entry_set_hardlink(entry, (destination / target).c_str());
  } else {
    switch (archive_entry_filetype(entry)) {
      case AE_IFREG:
      case AE_IFDIR:
        break;
      case AE_IFLNK:
        check_symlink(path, archive_entry_symlink(entry));
        break;
      // Devices, FIFOs and any other special type are refused.
      default:
        throw std::runtime_error(path.string() + " is neither a file, a folder nor a link");
    }
  }
  // Keeping only the low nine mode bits drops set-user-ID, set-group-ID and sticky before
  // ARCHIVE_EXTRACT_PERM applies the mode.
  archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
  archive_entry_set_pathname(entry, (destination / path).c_str());
  return path;
}

// What the unpacked files take, counted as written: sparse extents included.
class SizeBudget {
 public:
  explicit SizeBudget(std::uint64_t limit) : left_(limit) {}
  // The check comes before the subtraction, so left_ never wraps below zero.
  void spend(std::uint64_t bytes) {
    if (bytes > left_) throw std::runtime_error("the archive unpacks to more than its size limit");
    left_ -= bytes;
  }

 private:
  std::uint64_t left_;
};

void copy_data(archive* from, archive* to, SizeBudget& budget) {
  const void* block;
  size_t size;
  la_int64_t offset;
  // Only growth past the furthest end written is charged, so holes count: after a 100-byte block
  // at offset 0, a 100-byte block at 4096 charges 4096 more, 4196 in all.
  la_int64_t end = 0;  // of the file's data written so far
  for (;;) {
    int status = archive_read_data_block(from, &block, &size, &offset);
    if (status == ARCHIVE_EOF) return;
    if (status != ARCHIVE_OK) fail(from, "read the archive");
    const la_int64_t block_end = offset + static_cast<la_int64_t>(size);
    if (block_end > end) {
      budget.spend(static_cast<std::uint64_t>(block_end - end));
      end = block_end;
    }
    if (archive_write_data_block(to, block, size, offset) != ARCHIVE_OK) fail(to, "write a file");
  }
}

bool is_inside(const fs::path& path, const fs::path& root) {
  // True when root's parts are a prefix of path's parts, compared part by part, so "/a/bc" is not
  // inside "/a/b".
  return std::mismatch(root.begin(), root.end(), path.begin(), path.end()).first == root.end();
}

// Each link checked above stays inside on its own; chains of links ("c -> .",
// "y -> c/d/../..") are only seen once all of them exist. Links are never
// followed while the tree is walked.
void check_links_resolve_inside(const fs::path& root, const fs::path& folder) {
  // Because symlink_status is used, a link to a folder counts as a link and is never descended
  // into.
  for (const auto& item : fs::directory_iterator(folder)) {
    const fs::file_type type = item.symlink_status().type();
    if (type == fs::file_type::directory) check_links_resolve_inside(root, item.path());
    if (type != fs::file_type::symlink) continue;
    std::error_code error;
    // weakly_canonical follows the whole chain of links; a loop or any other failure sets error,
    // and the link is refused.
    const fs::path resolved = fs::weakly_canonical(item.path(), error);
    if (error || !is_inside(resolved, root)) {
      throw std::runtime_error("link " + item.path().lexically_relative(root).string() + " -> " +
                               fs::read_symlink(item.path()).string() + " leaves the tree");
    }
  }
}

}  // namespace

void unpack_archive(const fs::path& archive_path, const fs::path& destination,
                    const UnpackLimits& limits) {
  ArchiveReader reader(archive_read_new());
  ArchiveWriter writer(archive_write_disk_new());
  if (!reader || !writer) throw std::runtime_error("out of memory");
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  // Besides the checks above: never write through a link, never follow "..".
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                                   ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                   ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  // 1 << 16 is the read block size in bytes.
  if (archive_read_open_filename(reader.get(), archive_path.c_str(), 1 << 16) != ARCHIVE_OK) {
    fail(reader.get(), "open the archive");
  }
  archive_entry* entry;
  SizeBudget budget(limits.bytes);
  // count is the number of entries already accepted, and the limit is checked only once a further
  // header has been read, so exactly limits.entries entries pass and an empty archive always does.
  for (std::size_t count = 0;; ++count) {
    int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (status != ARCHIVE_OK) fail(reader.get(), "read the archive");
    if (count == limits.entries) {
      throw std::runtime_error("the archive holds more than " + std::to_string(limits.entries) +
                               " entries");
    }
    const fs::path path = place_entry(entry, destination);
    if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) {
      fail(writer.get(), "unpack " + path.string());
    }
    // Entries with no data, such as folders, links and empty files, skip the copy; the budget
    // counts file data only.
    if (archive_entry_size(entry) > 0) copy_data(reader.get(), writer.get(), budget);
    if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) fail(writer.get(), "finish a file");
  }
  // Closing the writer completes the deferred writes, such as folder modes and times, before the
  // links are checked.
  if (archive_write_close(writer.get()) != ARCHIVE_OK) fail(writer.get(), "finish unpacking");
  // The root is made canonical so that it compares part by part with the canonical link targets.
  const fs::path root = fs::canonical(destination);
  check_links_resolve_inside(root, root);
}

}  // namespace tw::shell
