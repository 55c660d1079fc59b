/*
 * Answers asset-scheme requests from the packed page files.
 */
#include "shell/config/page_asset_response.h"

#include "common/page_assets.h"
#include "common/page_security_policy.h"

namespace tw::shell {

std::optional<PageAssetResponse> page_asset_response(std::string_view request_path) {
  const PackedAsset* asset = find_page_asset(request_path);
  if (!asset) return std::nullopt;
  PageAssetResponse response{unpack(*asset), std::string(asset->mime), {}};
  // The policy is computed from the unpacked body, so it is built after unpack and matches the
  // bytes served.
  response.content_security_policy = page_content_security_policy(asset->path, response.body);
  return response;
}

}  // namespace tw::shell
