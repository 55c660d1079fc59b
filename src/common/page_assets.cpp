/*
 * Finds a page file among the packed assets by request path and restores its bytes with Brotli's
 * one-shot decoder. Lookup first cuts any query or fragment, maps an empty path or "/" to
 * "/index.html", then compares exact paths in a linear scan.
 */
#include "common/page_assets.h"

#include <brotli/decode.h>

#include <stdexcept>

namespace tw {

const PackedAsset* find_page_asset(std::string_view request_path) {
  if (auto q = request_path.find_first_of("?#"); q != std::string_view::npos) {
    request_path = request_path.substr(0, q);
  }
  if (request_path.empty() || request_path == "/") request_path = "/index.html";
  for (const auto& asset : page_assets()) {
    if (asset.path == request_path) return &asset;
  }
  return nullptr;
}

std::string unpack(const PackedAsset& asset) {
  std::string out(asset.size, '\0');
  size_t out_size = out.size();
  auto result = BrotliDecoderDecompress(asset.brotli.size(), asset.brotli.data(), &out_size,
                                        reinterpret_cast<uint8_t*>(out.data()));
  // The buffer holds exactly the recorded size, so output that is longer fails to decode and
  // output that is shorter fails the size check.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || out_size != asset.size) {
    throw std::runtime_error("corrupt packed asset " + std::string(asset.path));
  }
  return out;
}

}  // namespace tw
