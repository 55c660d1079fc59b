#pragma once
// Outbound HTTP on libcurl, shared by the shell's proxy and the backend's n8n
// and mail calls. Thread-safe; connections are reused through a pool of handles.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tw {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  HeaderList headers;
  std::optional<std::string> body;       // nullopt: no body at all
  std::chrono::milliseconds timeout{0};  // whole transfer; 0 = none
  std::chrono::milliseconds connect_timeout{10000};
  bool https_only = false;        // refuse plain HTTP, redirects included
  bool follow_redirects = false;  // up to five
  std::string ca_file;            // when set, the only certificate authorities trusted
  // When set, the body goes here chunk by chunk instead of into HttpResponse::body;
  // false stops the transfer.
  std::function<bool(std::string_view chunk)> body_sink;
  // Called about once a second with the bytes received and expected (0: unknown);
  // false stops the transfer.
  std::function<bool(std::uint64_t received, std::uint64_t total)> progress;
  // Decoded body size past which the transfer is stopped (a compressed reply can
  // expand a thousandfold); 0 = no limit.
  size_t max_reply_bytes = 0;
};

struct HttpResponse {
  long status = 0;
  std::string body;
  HeaderList headers;      // names lower-cased
  std::string error;       // transport failure text; empty on success
  bool too_large = false;  // stopped at max_reply_bytes

  bool transport_ok() const { return error.empty(); }
  std::string header(std::string_view name) const;  // name in lower case
};

class HttpClient {
 public:
  HttpClient();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  HttpResponse send(const HttpRequest& request);

 private:
  struct Pool;
  std::unique_ptr<Pool> pool_;
};

// "a b/c" -> "a%20b%2Fc": for an identifier placed into a URL path or query; "."
// and ".." become "%2E" and "%2E%2E" so that they stay identifiers.
std::string url_encode(std::string_view text);
// The reverse of url_encode; "+" stays "+". Malformed escapes are kept as they are.
std::string url_decode(std::string_view text);

}  // namespace tw
