#pragma once
// Outbound HTTP on libcurl, shared by the shell's proxy and the backend's n8n
// and mail calls. Thread-safe; connections are reused through a pool of handles.

#include <chrono>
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
  std::optional<std::string> body;  // nullopt: no body at all
  std::chrono::milliseconds timeout{0};  // whole transfer; 0 = none
  std::chrono::milliseconds connect_timeout{10000};
};

struct HttpResponse {
  long status = 0;
  std::string body;
  HeaderList headers;  // names lower-cased
  std::string error;   // transport failure text; empty on success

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

// "a b/c" -> "a%20b%2Fc": for an identifier placed into a URL path or query.
std::string url_encode(std::string_view text);
// The reverse of url_encode; "+" stays "+". Malformed escapes are kept as they are.
std::string url_decode(std::string_view text);

}  // namespace tw
