#include "shell/update/archive_unpacker.h"

#include <archive.h>
#include <archive_entry.h>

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
  for (const auto& part : path) {
    if (part == "..") throw std::runtime_error(what + " " + path.string() + " leaves the tree");
    if (part != "." && !part.empty()) clean /= part;
  }
  if (clean.empty()) throw std::runtime_error("empty " + what + " " + path.string());
  return clean;
}

// A symbolic link's target, resolved from the link's folder, must stay inside.
void check_symlink(const fs::path& link, const char* target) {
  if (!target || !*target) throw std::runtime_error("link " + link.string() + " has no target");
  const fs::path resolved = (link.parent_path() / target).lexically_normal();
  if (fs::path(target).is_absolute() || resolved.empty() || *resolved.begin() == "..") {
    throw std::runtime_error("link " + link.string() + " -> " + target + " leaves the tree");
  }
}

// Checks the entry and points it into `destination`; returns its path in the tree.
fs::path place_entry(archive_entry* entry, const fs::path& destination) {
  const fs::path path = inside_path(archive_entry_pathname(entry), "path");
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
      default:
        throw std::runtime_error(path.string() + " is neither a file, a folder nor a link");
    }
  }
  archive_entry_set_pathname(entry, (destination / path).c_str());
  return path;
}

void copy_data(archive* from, archive* to) {
  const void* block;
  size_t size;
  la_int64_t offset;
  for (;;) {
    int status = archive_read_data_block(from, &block, &size, &offset);
    if (status == ARCHIVE_EOF) return;
    if (status != ARCHIVE_OK) fail(from, "read the archive");
    if (archive_write_data_block(to, block, size, offset) != ARCHIVE_OK) fail(to, "write a file");
  }
}

}  // namespace

void unpack_archive(const fs::path& archive_path, const fs::path& destination) {
  ArchiveReader reader(archive_read_new());
  ArchiveWriter writer(archive_write_disk_new());
  if (!reader || !writer) throw std::runtime_error("out of memory");
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  // Besides the checks above: never write through a link, never follow "..".
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                                   ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                   ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  if (archive_read_open_filename(reader.get(), archive_path.c_str(), 1 << 16) != ARCHIVE_OK) {
    fail(reader.get(), "open the archive");
  }
  archive_entry* entry;
  for (;;) {
    int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (status != ARCHIVE_OK) fail(reader.get(), "read the archive");
    const fs::path path = place_entry(entry, destination);
    if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) {
      fail(writer.get(), "unpack " + path.string());
    }
    if (archive_entry_size(entry) > 0) copy_data(reader.get(), writer.get());
    if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) fail(writer.get(), "finish a file");
  }
  if (archive_write_close(writer.get()) != ARCHIVE_OK) fail(writer.get(), "finish unpacking");
}

}  // namespace tw::shell
