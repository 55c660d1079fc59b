/*
 * Classifies addresses for the main window by prefix and scheme. is_packed_page compares a
 * lowercased prefix with kAssetOrigin plus a slash. navigation_action keeps those pages and their
 * blob: addresses in the window and passes the rest to new_window_action. new_window_action sends
 * only http, https, mailto and tel addresses to the system opener.
 */
#include "shell/window/navigation_policy.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

#include "common/ascii_case.h"
#include "shell/config/app_config.h"

namespace tw::shell {
namespace {

// The scheme in lower case: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":".
std::optional<std::string> scheme_of(std::string_view url) {
  size_t colon = url.find(':');
  // No colon, or a colon at the very start, means there is no scheme.
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  if (!std::isalpha(static_cast<unsigned char>(url[0]))) return std::nullopt;
  for (unsigned char c : url.substr(0, colon)) {
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  // Case is folded, so HTTPS: and https: are treated alike.
  return ascii_lower(url.substr(0, colon));
}

bool is_system_link(const std::optional<std::string>& scheme) {
  return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

// An http(s) address needs a host for the system browser to go anywhere.
bool has_host(std::string_view url) {
  const size_t authority = url.find("://");
  return authority != std::string_view::npos && authority + 3 < url.size() &&
         url.find_first_not_of("/?#", authority + 3) == authority + 3;
}

}  // namespace

bool is_packed_page(std::string_view url) {
  const std::string root = std::string(kAssetOrigin) + "/";
  // The address's prefix is lowercased before the comparison, so case differences there do not
  // matter; a shorter address simply fails to match.
  return ascii_lower(url.substr(0, root.size())) == root;
}

NavigationAction navigation_action(std::string_view url) {
  if (is_packed_page(url)) return NavigationAction::Allow;
  // The page's downloads: blob: addresses of its own origin.
  if (ascii_lower(url.substr(0, 5)) == "blob:" && is_packed_page(url.substr(5))) {
    return NavigationAction::Allow;
  }
  return new_window_action(url);
}

NavigationAction new_window_action(std::string_view url) {
  auto scheme = scheme_of(url);
  if (!is_system_link(scheme)) return NavigationAction::Refuse;
  if ((scheme == "http" || scheme == "https") && !has_host(url)) return NavigationAction::Refuse;
  return NavigationAction::OpenExternally;
}

}  // namespace tw::shell
