#include "shell/window/navigation_policy.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <string>

namespace tw::shell {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The scheme in lower case: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":".
std::optional<std::string> scheme_of(std::string_view url) {
  size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  if (!std::isalpha(static_cast<unsigned char>(url[0]))) return std::nullopt;
  for (unsigned char c : url.substr(0, colon)) {
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  return lower(url.substr(0, colon));
}

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlTextDeleter {
  void operator()(char* text) const { curl_free(text); }
};

std::optional<std::string> host_of(std::string_view url) {
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  if (!parsed ||
      curl_url_set(parsed.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  char* raw = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_HOST, &raw, 0) != CURLUE_OK) return std::nullopt;
  std::unique_ptr<char, CurlTextDeleter> host(raw);
  return lower(host.get());
}

bool is_local_host(const std::string& host) { return host == "127.0.0.1" || host == "localhost"; }

}  // namespace

NavigationAction navigation_action(std::string_view url) {
  auto scheme = scheme_of(url);
  if (scheme != "http" && scheme != "https") return NavigationAction::Allow;
  auto host = host_of(url);
  if (!host) return NavigationAction::Refuse;
  return is_local_host(*host) ? NavigationAction::Allow : NavigationAction::OpenExternally;
}

NavigationAction new_window_action(std::string_view url) {
  auto scheme = scheme_of(url);
  const bool system_link =
      scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
  return system_link ? NavigationAction::OpenExternally : NavigationAction::Refuse;
}

}  // namespace tw::shell
