#include "server/n8n/n8n_connection.h"

#include <algorithm>
#include <cctype>

#include "server/errors/domain_error.h"

namespace tw {
namespace {

std::string trim(std::string s) {
  auto not_space = [](unsigned char c) { return !std::isspace(c); };
  s.erase(s.begin(), std::find_if(s.begin(), s.end(), not_space));
  s.erase(std::find_if(s.rbegin(), s.rend(), not_space).base(), s.end());
  return s;
}

bool starts_with_ci(const std::string& s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  }
  return true;
}

}  // namespace

N8nConnection connection_from(const std::string& raw_url, const std::string& raw_key) {
  std::string url = trim(raw_url);
  std::string key = trim(raw_key);
  if (url.empty() || key.empty()) {
    throw DomainError(ErrorKind::kInvalidInput, "missing_connection",
                      "No n8n connection: set the n8n URL and API key in the connection settings.");
  }
  const bool http = starts_with_ci(url, "http://");
  const bool https = starts_with_ci(url, "https://");
  const size_t host_start = http ? 7 : 8;
  if ((!http && !https) || url.size() <= host_start ||
      url.find_first_of(" \t\r\n") != std::string::npos) {
    throw DomainError(ErrorKind::kInvalidInput, "bad_n8n_url",
                      "The n8n URL must start with http:// or https://.");
  }
  // People often paste the API address itself. Repeated until nothing comes off,
  // so that "https://a//api/v1" and the "https://a" it gives name one server.
  constexpr std::string_view api_suffix = "/api/v1";
  for (size_t before = 0; before != url.size();) {
    before = url.size();
    while (!url.empty() && url.back() == '/') url.pop_back();
    if (url.size() > api_suffix.size() &&
        url.compare(url.size() - api_suffix.size(), api_suffix.size(), api_suffix) == 0) {
      url.resize(url.size() - api_suffix.size());
    }
  }
  // The key is already trimmed, so only a line break inside it gets here.
  if (key.find_first_of("\r\n") != std::string::npos) {
    throw DomainError(ErrorKind::kInvalidInput, "bad_api_key",
                      "The n8n API key contains a line break.");
  }
  return {url, key};
}

}  // namespace tw
