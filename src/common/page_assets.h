#pragma once
// The page files packed into the executable at build time (Brotli-compressed).

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace tw {

struct PackedAsset {
  std::string_view path;  // "/index.html", "/style.css", ...
  std::string_view mime;
  std::span<const unsigned char> brotli;
  std::size_t size;  // uncompressed size
};

// All packed files, in packing order.
std::span<const PackedAsset> page_assets();

// Finds the asset for a request path: the query string is ignored and "/" means
// "/index.html". Only the packed paths match; anything else gives nullptr.
const PackedAsset* find_page_asset(std::string_view request_path);

// The asset's original bytes.
std::string unpack(const PackedAsset& asset);

}  // namespace tw
