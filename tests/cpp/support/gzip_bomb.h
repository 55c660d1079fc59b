#pragma once
// A gzip body that expands a thousandfold: `size` spaces compressed a megabyte at
// a time, so building it never holds the expanded text.

#include <zlib.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>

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

// `head`, then `unit` repeated to about `size` bytes, then `tail`, gzip-compressed.
inline std::string gzip_bomb(size_t size, std::string_view unit = " ", std::string_view head = "",
                             std::string_view tail = "") {
  GzipStream stream;
  z_stream& z = stream.z;
  std::string chunk;
  while (chunk.size() < (1u << 20)) chunk += unit;
  std::string out;
  char buffer[1 << 16];
  const auto feed = [&](std::string_view text, int flush) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    int rc;
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof buffer;
      rc = deflate(&z, flush);
      out.append(buffer, sizeof buffer - z.avail_out);
    } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
  };
  feed(head, Z_NO_FLUSH);
  for (size_t left = size; left > 0;) {
    const size_t take = std::min(left, chunk.size());
    left -= take;
    feed(std::string_view(chunk).substr(0, take), Z_NO_FLUSH);
  }
  feed(tail, Z_FINISH);
  return out;
}

// A JSON list of `size` bytes of empty objects, as {"data":[{},{},…],"nextCursor":null}:
// a few hundred KB of gzip that a naive reader turns into gigabytes.
inline std::string gzip_expanding_list(size_t size) {
  return gzip_bomb(size, "{},", R"({"data":[)", R"({}],"nextCursor":null})");
}

}  // namespace tw::test
