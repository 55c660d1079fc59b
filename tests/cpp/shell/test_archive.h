/*
 * Builds gzip-compressed pax tar archives through libarchive from a list of ArchiveEntry values.
 * file_entry is the shorthand for a regular file. write_archive opens the target, writes one
 * header per entry in the given order, adds data only for regular files, then closes the archive.
 */
#pragma once
// Writes .tar.gz archives with any entries, the malformed ones included.

#include <archive.h>
#include <archive_entry.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tw::shell::test {

// One archive member: the path as stored, its kind, the content that kind needs and the permission
// bits.
struct ArchiveEntry {
  enum class Kind { File, Folder, Symlink, Hardlink, Fifo };
  std::string path;
  Kind kind = Kind::File;
  std::string content;  // file bytes, or the link target
  // Permission bits only; the file type comes from kind.
  int mode = 0644;
};

inline ArchiveEntry file_entry(std::string path, std::string content, int mode = 0644) {
  return {std::move(path), ArchiveEntry::Kind::File, std::move(content), mode};
}

inline void write_archive(const std::filesystem::path& file,
                          const std::vector<ArchiveEntry>& entries) {
  struct WriterDeleter {
    void operator()(archive* a) const { archive_write_free(a); }
  };
  struct EntryDeleter {
    void operator()(archive_entry* e) const { archive_entry_free(e); }
  };
  // The deleters free the writer and each entry even when opening fails and the function throws.
  std::unique_ptr<archive, WriterDeleter> writer(archive_write_new());
  archive_write_add_filter_gzip(writer.get());
  archive_write_set_format_pax_restricted(writer.get());
  if (archive_write_open_filename(writer.get(), file.c_str()) != ARCHIVE_OK) {
    throw std::runtime_error("cannot write " + file.string());
  }
  for (const auto& e : entries) {
    std::unique_ptr<archive_entry, EntryDeleter> entry(archive_entry_new());
    archive_entry_set_pathname(entry.get(), e.path.c_str());
    archive_entry_set_perm(entry.get(), e.mode);
    switch (e.kind) {
      case ArchiveEntry::Kind::File:
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        // The header records the size, so it must match the bytes written for this entry below.
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(e.content.size()));
        break;
      case ArchiveEntry::Kind::Folder:
        archive_entry_set_filetype(entry.get(), AE_IFDIR);
        break;
      case ArchiveEntry::Kind::Symlink:
        archive_entry_set_filetype(entry.get(), AE_IFLNK);
        archive_entry_set_symlink(entry.get(), e.content.c_str());
        break;
      case ArchiveEntry::Kind::Hardlink:
        // A hard link is stored as a regular-file entry that carries a link target, and no data is
        // written for it.
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_hardlink(entry.get(), e.content.c_str());
        break;
      case ArchiveEntry::Kind::Fifo:
        archive_entry_set_filetype(entry.get(), AE_IFIFO);
        break;
    }
    archive_write_header(writer.get(), entry.get());
    // Only regular files carry data; folders, symlinks, hard links and fifos are header-only.
    if (e.kind == ArchiveEntry::Kind::File) {
      archive_write_data(writer.get(), e.content.data(), e.content.size());
    }
  }
  // Closing finishes the tar stream and its gzip filter; the deleter then frees the writer.
  archive_write_close(writer.get());
}

}  // namespace tw::shell::test
