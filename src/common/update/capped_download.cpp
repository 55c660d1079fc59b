/*
 * Streams an HTTP body into a file under a byte cap and deletes the file when anything fails. The
 * body sink counts and writes chunks. The progress hook is wrapped so that a declared total over
 * the cap stops the transfer early, while the caller's own hook is still called. Afterwards,
 * failures are reported in this order: size, transport, status, then a write error.
 */
#include "common/update/capped_download.h"

#include <fstream>
#include <stdexcept>
#include <string>

namespace tw {
namespace {

// Whole MiB from 1 MiB up, bytes below it: 3,500,000 gives "3 MiB" and 1000 gives "1000 bytes".
std::string size_text(std::uint64_t bytes) {
  return bytes >= (1u << 20) ? std::to_string(bytes >> 20) + " MiB"
                             : std::to_string(bytes) + " bytes";
}

void write_body(HttpClient& http, HttpRequest& request, const std::filesystem::path& file,
                std::uint64_t max_bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + file.string());
  std::uint64_t written = 0;
  bool too_large = false;
  // Counts each chunk before writing it, so a chunk that crosses the cap is not written at all.
  // The sink returns false once the cap is passed or a write fails.
  request.body_sink = [&](std::string_view chunk) {
    written += chunk.size();
    too_large = written > max_bytes;
    if (too_large) return false;
    out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    return static_cast<bool>(out);
  };
  // The caller's hook is moved out first, because the new lambda takes its place in the request
  // and calls the saved copy.
  auto progress = std::move(request.progress);
  request.progress = [&](std::uint64_t received, std::uint64_t total) {
    if (total > max_bytes) {
      too_large = true;
      return false;
    }
    return !progress || progress(received, total);
  };
  const HttpResponse response = http.send(request);
  // Closing flushes the file, so the final check below also sees errors from that last write.
  out.close();
  const std::string& url = request.url;
  // Checked before the transport result, so a transfer stopped by the cap is reported as too
  // large.
  if (too_large)
    throw std::runtime_error("download " + url + ": larger than " + size_text(max_bytes));
  if (!response.transport_ok()) throw std::runtime_error("download " + url + ": " + response.error);
  if (response.status != 200) {
    throw std::runtime_error("download " + url + ": status " + std::to_string(response.status));
  }
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace

void download_capped(HttpClient& http, HttpRequest request, const std::filesystem::path& file,
                     std::uint64_t max_bytes) {
  try {
    write_body(http, request, file, max_bytes);
  } catch (...) {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    throw;
  }
}

}  // namespace tw
