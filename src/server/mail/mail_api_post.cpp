/*
 * Assembles the POST that every mail API request shares: fixed headers, a 60-second timeout, a 64
 * KiB reply limit and HTTPS only. It also holds the JSON, address and URL helpers that the request
 * builders call.
 */
#include "server/mail/mail_api_post.h"

namespace tw {
namespace {

constexpr std::chrono::seconds kApiTimeout{60};

}  // namespace

HttpRequest api_post(std::string url, HeaderList headers, const std::string& content_type,
                     std::string body, const std::string& ca_file) {
  HttpRequest request;
  request.method = "POST";
  request.url = std::move(url);
  request.headers = std::move(headers);
  // These are added after the caller's own headers, such as the authorization header.
  request.headers.emplace_back("Content-Type", content_type);
  request.headers.emplace_back("Accept", "application/json");
  request.body = std::move(body);
  request.timeout = kApiTimeout;
  request.max_reply_bytes = kMaxMailApiReplyBytes;
  request.https_only = true;
  request.ca_file = ca_file;
  return request;
}

HttpRequest json_post(std::string url, HeaderList headers, const nlohmann::ordered_json& body,
                      const std::string& ca_file) {
  // Output is compact, with non-ASCII kept as UTF-8; invalid UTF-8 in the message becomes U+FFFD
  // instead of making dump throw.
  return api_post(std::move(url), std::move(headers), "application/json",
                  body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), ca_file);
}

nlohmann::ordered_json address_json(const MailAddress& address) {
  nlohmann::ordered_json out = {{"email", address.email}};
  if (!address.name.empty()) out["name"] = address.name;
  return out;
}

std::string api_url(const std::string& base_url, const std::string& path) {
  std::string base = base_url;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + path;
}

}  // namespace tw
