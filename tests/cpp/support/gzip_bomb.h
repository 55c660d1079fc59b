#pragma once
// A gzip body that expands a thousandfold: `size` spaces compressed a megabyte at
// a time, so building it never holds the expanded text.

#include <zlib.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace tw::test {

struct GzipStream {
  z_stream z{};
  GzipStream() {
    // Window bits 15 + 16: a gzip header and trailer around the deflate stream.
    if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      throw std::runtime_error("deflateInit2 failed");
    }
  }
  ~GzipStream() { deflateEnd(&z); }
  GzipStream(const GzipStream&) = delete;
  GzipStream& operator=(const GzipStream&) = delete;
};

inline std::string gzip_bomb(size_t size) {
  GzipStream stream;
  z_stream& z = stream.z;
  std::string chunk(1 << 20, ' ');
  std::string out;
  char buffer[1 << 16];
  for (size_t left = size;;) {
    const size_t take = std::min(left, chunk.size());
    left -= take;
    z.next_in = reinterpret_cast<Bytef*>(chunk.data());
    z.avail_in = static_cast<uInt>(take);
    const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    int rc;
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof buffer;
      rc = deflate(&z, flush);
      out.append(buffer, sizeof buffer - z.avail_out);
    } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    if (left == 0) break;
  }
  return out;
}

}  // namespace tw::test
