/*
 * Writes a file by creating a uniquely named temporary beside it with mkstemp, writing and
 * fsyncing it, renaming it over the target, and then fsyncing the parent directory. Temporaries
 * are named after the file plus ".tmp-" and six characters, and remove_leftover_temporaries
 * matches that pattern to clean up after an interrupted write. FileDescriptor closes the
 * descriptor on every exit path. fail turns errno into a runtime_error that names the path.
 */
#include "common/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tw {
namespace {

// Owns one descriptor. A negative value means none, so the destructor then skips close.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // Closes now so the caller can check close's result; setting fd_ to -1 keeps the destructor from
  // closing it a second time.
  int release_and_close() {
    int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path) {
  throw std::runtime_error(what + " " + path.string() + ": " + std::strerror(errno));
}

// mkstemp replaces the six X with random characters.
constexpr std::string_view kTemporarySuffix = ".tmp-XXXXXX";

// Matches only names exactly as long as the file name plus the suffix. For "models.json",
// "models.json.tmp-a1B2c3" (22 characters) matches, while longer names that share the prefix are
// left alone.
bool is_temporary_of(const std::string& name, const std::string& file_name) {
  return name.size() == file_name.size() + kTemporarySuffix.size() && name.starts_with(file_name) &&
         std::string_view(name).substr(file_name.size()).starts_with(".tmp-");
}

}  // namespace

void remove_leftover_temporaries(const std::filesystem::path& path) {
  std::error_code ec;
  const std::string file_name = path.filename().string();
  // Errors land in ec and are ignored: a missing or unreadable folder gives an empty iteration and
  // removes nothing.
  for (const auto& entry : std::filesystem::directory_iterator(path.parent_path(), ec)) {
    if (entry.is_regular_file(ec) && is_temporary_of(entry.path().filename().string(), file_name)) {
      std::filesystem::remove(entry.path(), ec);
    }
  }
}

void write_file_atomically(const std::filesystem::path& path, std::string_view content) {
  std::filesystem::path tmp = path;
  tmp += kTemporarySuffix;
  std::string tmpl = tmp.string();
  FileDescriptor fd(::mkstemp(tmpl.data()));  // created 0600
  if (fd.get() < 0) fail("cannot create", tmp);
  const char* data = content.data();
  size_t left = content.size();
  while (left > 0) {
    ssize_t n = ::write(fd.get(), data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      // errno is saved across unlink so that fail reports the write error, not unlink's.
      int saved = errno;
      ::unlink(tmpl.c_str());
      errno = saved;
      fail("cannot write", tmpl);
    }
    // write may take fewer bytes than asked, so the loop advances by n and retries the rest.
    data += n;
    left -= static_cast<size_t>(n);
  }
  // A failed close counts as a failed write, because write errors can surface only then. The
  // temporary is removed and the target is left as it was.
  if (::fsync(fd.get()) != 0 || fd.release_and_close() != 0) {
    ::unlink(tmpl.c_str());
    fail("cannot flush", tmpl);
  }
  if (::rename(tmpl.c_str(), path.c_str()) != 0) {
    // The temporary is removed on a failed rename, so no stray file stays beside the target.
    int saved = errno;
    ::unlink(tmpl.c_str());
    errno = saved;
    fail("cannot replace", path);
  }
  // Make the rename itself durable.
  FileDescriptor dir(::open(path.parent_path().empty() ? "." : path.parent_path().c_str(),
                            O_RDONLY | O_DIRECTORY));
  // A failure to open or sync the directory is ignored, because the new file is already in place.
  if (dir.get() >= 0) ::fsync(dir.get());
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace tw
