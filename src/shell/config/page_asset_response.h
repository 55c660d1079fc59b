#pragma once
// What the asset scheme answers for one request: the unpacked page file, its type
// and the content security policy that goes with it.

#include <optional>
#include <string>
#include <string_view>

namespace tw::shell {

struct PageAssetResponse {
  std::string body;
  std::string mime;
  std::string content_security_policy;
};

// Nothing for a path outside the packed page files.
std::optional<PageAssetResponse> page_asset_response(std::string_view request_path);

}  // namespace tw::shell
