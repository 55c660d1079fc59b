#pragma once
// The content security policy of the page, the same whoever serves it (the
// shell's asset scheme or the backend in web mode): the page's own files and
// nothing else. Script only from its own files (no inline script, no eval, no
// remote script); style attributes stay allowed, as the page sizes its bars and
// colours its badges with them; images from its own files and data: (the icon).

#include <string>
#include <string_view>
#include <vector>

namespace tw {

// The policy for a page file: for the document, its inline scripts' hashes join
// the script sources.
std::string page_content_security_policy(std::string_view path, std::string_view body);

// "'sha256-<base64>'" for each inline <script> of an HTML document.
std::vector<std::string> inline_script_hashes(std::string_view html);

// The policy with `script_hashes` added to the script sources.
std::string content_security_policy_for(const std::vector<std::string>& script_hashes);

}  // namespace tw
