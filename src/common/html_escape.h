#pragma once
// Makes outside text safe inside HTML element content and attribute values,
// replacing the same five characters as the page's escapeHtml.

#include <string>
#include <string_view>

namespace tw {

std::string escape_html(std::string_view text);

}  // namespace tw
