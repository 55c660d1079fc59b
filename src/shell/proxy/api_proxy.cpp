#include "shell/proxy/api_proxy.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

#include "common/app_identity.h"
#include "shell/proxy/utf8_text.h"

namespace tw::shell {
namespace {

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// A field value may hold visible characters, spaces, tabs and non-ASCII bytes, but
// no line break or NUL, which would let it start a header of its own.
bool is_header_value(std::string_view value) {
  return std::none_of(value.begin(), value.end(),
                      [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

}  // namespace

bool is_http_token(std::string_view text) {
  constexpr std::string_view kSymbols = "!#$%&'*+-.^_`|~";
  return !text.empty() && std::all_of(text.begin(), text.end(), [&](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) ||
           kSymbols.find(c) != std::string_view::npos;
  });
}

ApiProxy::ApiProxy(std::shared_ptr<HttpClient> client, std::uint16_t port, std::string run_token)
    : client_(std::move(client)),
      base_url_("http://127.0.0.1:" + std::to_string(port)),
      run_token_(std::move(run_token)) {}

std::variant<HttpRequest, ProxyFailure> ApiProxy::to_http_request(
    const ProxyRequest& request) const {
  if (!is_http_token(request.method)) return ProxyFailure{"bad method"};
  // A path must not be able to name another host ("@host/...") and take the
  // run token there.
  if (!request.path.starts_with('/')) return ProxyFailure{"bad path"};

  HttpRequest http;
  http.method = request.method;
  http.url = base_url_ + request.path;
  http.body = request.body;
  bool has_content_type = false;
  for (const auto& [name, value] : request.headers) {
    if (!is_http_token(name)) return ProxyFailure{"invalid HTTP header name: " + name};
    if (!is_header_value(value)) return ProxyFailure{"invalid HTTP header value for " + name};
    if (same_name(name, kTokenHeader)) continue;
    has_content_type |= same_name(name, "content-type");
    http.headers.emplace_back(name, value);
  }
  http.headers.emplace_back(kTokenHeader, run_token_);
  // libcurl would label a body form-encoded; the page sends its own type or none.
  if (request.body && !has_content_type) http.headers.emplace_back("Content-Type", "");
  return http;
}

ProxyResult ApiProxy::call(const ProxyRequest& request) const {
  auto prepared = to_http_request(request);
  if (auto* failure = std::get_if<ProxyFailure>(&prepared)) return *failure;
  HttpResponse reply = client_->send(std::get<HttpRequest>(prepared));
  if (!reply.transport_ok()) return ProxyFailure{reply.error};
  return ProxyResponse{static_cast<std::uint16_t>(reply.status), valid_utf8(reply.body)};
}

std::string to_json(const ProxyResponse& response) {
  nlohmann::ordered_json json;
  json["status"] = response.status;
  json["body"] = response.body;
  return json.dump();
}

}  // namespace tw::shell
