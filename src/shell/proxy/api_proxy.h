#pragma once
// api_proxy: one page request sent to the backend on the reserved loopback port.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "common/http_client.h"

namespace tw::shell {

struct ProxyRequest {
  std::string method;
  std::string path;                 // path and query, appended to the base address
  std::optional<std::string> body;  // nothing: no body at all
  std::vector<std::pair<std::string, std::string>> headers;
};

struct ProxyResponse {
  std::uint16_t status = 0;
  std::string body;  // valid UTF-8
};

struct ProxyFailure {
  std::string message;
};

using ProxyResult = std::variant<ProxyResponse, ProxyFailure>;

// RFC 9110 token: one or more of ALPHA, DIGIT and !#$%&'*+-.^_`|~
bool is_http_token(std::string_view text);

class ApiProxy {
 public:
  // One client for every call, so connections to the backend stay open.
  ApiProxy(std::shared_ptr<HttpClient> client, std::uint16_t port, std::string run_token);

  // Blocks until the backend has answered; run it off the UI thread.
  ProxyResult call(const ProxyRequest& request) const;

  // The HTTP request a proxy request becomes, or the reason it cannot be sent.
  std::variant<HttpRequest, ProxyFailure> to_http_request(const ProxyRequest& request) const;

 private:
  std::shared_ptr<HttpClient> client_;
  std::string base_url_;
  std::string run_token_;
};

// {"status":...,"body":...}, keys in that order.
std::string to_json(const ProxyResponse& response);

}  // namespace tw::shell
