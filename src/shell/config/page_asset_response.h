#pragma once
// What the asset scheme answers for one request: the unpacked page file, its type
// and the content security policy that goes with it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw::shell {

struct PageAssetResponse {
  std::string body;
  std::string mime;
  std::string content_security_policy;
};

// Nothing for a path outside the packed page files.
std::optional<PageAssetResponse> page_asset_response(std::string_view request_path);

// "'sha256-<base64>'" for each inline <script> of an HTML document.
std::vector<std::string> inline_script_hashes(std::string_view html);

// The policy for a document: the fixed policy, plus a script-src of its default
// sources and the hashes when there are any.
std::string content_security_policy_for(const std::vector<std::string>& script_hashes);

}  // namespace tw::shell
