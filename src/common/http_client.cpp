/*
 * Sends HTTP requests through libcurl easy handles that are taken from a mutex-guarded pool and
 * returned after each transfer, so later requests can reuse open connections. send builds the
 * header list and sets options from HttpRequest. It routes the body either into HttpResponse::body
 * through on_body, which enforces max_reply_bytes, or to the caller's body_sink. on_header splits
 * each header line and lower-cases its name. url_encode and url_decode convert identifiers for URL
 * paths and queries.
 */
#include "common/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <mutex>

namespace tw {
namespace {

// Constructed as a function-local static in ensure_curl_global, so global setup runs once,
// thread-safely, before the first handle is made.
struct CurlGlobal {
  CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

void ensure_curl_global() {
  static CurlGlobal once;
  (void)once;
}

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// Lets on_body append to the response and flag an overflow; both references point into the
// HttpResponse that send fills.
struct BodySink {
  std::string& body;
  size_t limit;  // 0: none
  bool& too_large;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  const size_t n = size * count;
  // Counts decoded bytes. With limit 1000 and 900 bytes held, a 200-byte chunk gives 1100 > 1000,
  // so too_large is set and none of that chunk is kept.
  if (sink->limit && sink->body.size() + n > sink->limit) {
    sink->too_large = true;
    return 0;  // curl aborts the transfer
  }
  sink->body.append(data, n);
  return n;
}

// A short count makes curl end the transfer with CURLE_WRITE_ERROR.
size_t on_body_to_sink(char* data, size_t size, size_t count, void* user) {
  const auto& sink = *static_cast<const std::function<bool(std::string_view)>*>(user);
  return sink(std::string_view(data, size * count)) ? size * count : 0;
}

int on_progress(void* user, curl_off_t total, curl_off_t received, curl_off_t, curl_off_t) {
  const auto& progress =
      *static_cast<const std::function<bool(std::uint64_t, std::uint64_t)>*>(user);
  // A nonzero return from the transfer-info callback makes curl abort, so a false from the caller
  // stops the transfer.
  return progress(static_cast<std::uint64_t>(received), static_cast<std::uint64_t>(total)) ? 0 : 1;
}

void set_transfer_options(CURL* h, const HttpRequest& request, BodySink& body) {
  // The same list applies to redirects, so an https_only request cannot be redirected to plain
  // http.
  const char* protocols = request.https_only ? "https" : "http,https";
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  if (request.follow_redirects) {
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
  }
  if (!request.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, request.ca_file.c_str());
  if (request.body_sink) {
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body_to_sink);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &request.body_sink);
  } else {
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
  }
  if (request.progress) {
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &request.progress);
  }
}

// Lines without a colon, such as the status line and the blank line that ends the headers, are
// skipped. When redirects are followed, the headers of each response are appended here in order.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  std::string_view line(data, size * count);
  auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    std::string name(line.substr(0, colon));
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    auto value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
      value.remove_suffix(1);
    static_cast<HeaderList*>(user)->emplace_back(std::move(name), std::string(value));
  }
  return size * count;
}

}  // namespace

// Linear search with exact comparison, so the name must be given in lower case. The first match
// wins, and an absent header gives an empty string, the same as an empty value.
std::string HttpResponse::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (k == name) return v;
  }
  return {};
}

// Idle easy handles keep their connection caches, so reusing them reuses connections.
struct HttpClient::Pool {
  std::mutex mutex;
  std::vector<EasyHandle> idle;

  EasyHandle take() {
    {
      std::lock_guard lock(mutex);
      if (!idle.empty()) {
        EasyHandle h = std::move(idle.back());
        idle.pop_back();
        // Clears the previous request's options while keeping the handle's connection cache.
        curl_easy_reset(h.get());
        return h;
      }
    }
    // curl_easy_init can return null, and send checks for that before use.
    return EasyHandle(curl_easy_init());
  }

  void give_back(EasyHandle h) {
    std::lock_guard lock(mutex);
    // At most 16 idle handles are kept. A handle beyond that is freed by EasyHandle's deleter when
    // h goes out of scope.
    if (idle.size() < 16) idle.push_back(std::move(h));
  }
};

HttpClient::HttpClient() : pool_(std::make_unique<Pool>()) { ensure_curl_global(); }
HttpClient::~HttpClient() = default;

HttpResponse HttpClient::send(const HttpRequest& request) {
  HttpResponse response;
  EasyHandle handle = pool_->take();
  CURL* h = handle.get();
  if (!h) {
    response.error = "cannot create HTTP handle";
    return response;
  }
  Slist headers;
  // curl_slist_append returns null on allocation failure and leaves the existing list intact, so
  // the owner is replaced only on success.
  auto add_header = [&headers](const std::string& line) {
    curl_slist* head = curl_slist_append(headers.get(), line.c_str());
    if (!head) return false;
    (void)headers.release();  // append keeps the same head once the list exists
    headers.reset(head);
    return true;
  };
  bool headers_ok = true;
  for (const auto& [name, value] : request.headers) headers_ok &= add_header(name + ": " + value);
  // No "Expect: 100-continue" round trip on larger bodies.
  if (request.body) headers_ok &= add_header("Expect:");
  // A failed append ends the request before any transfer. The handle is then freed instead of
  // being returned to the pool.
  if (!headers_ok) {
    response.error = "out of memory";
    return response;
  }

  // curl writes its detailed message here. The buffer is zeroed so that an empty first byte means
  // no message.
  char error_text[CURL_ERROR_SIZE] = {0};
  BodySink sink{response.body, request.max_reply_bytes, response.too_large};
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  // Keeps curl from using signals for timeouts, which matters when several threads send at once.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
  set_transfer_options(h, request, sink);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &response.headers);
  // An empty string asks curl to offer every encoding it supports and to decode the reply before
  // the write callback sees it.
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(request.connect_timeout.count()));
  // A zero timeout means no limit to curl, which matches HttpRequest's default.
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  if (request.body) {
    // curl reads the body from request's own buffer during the transfer. The size is passed
    // explicitly so a body containing NUL bytes is sent whole.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body->data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
  } else if (request.method == "HEAD") {
    // HEAD also needs NOBODY, or curl would wait for a body that the server does not send.
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  }

  CURLcode code = curl_easy_perform(h);
  if (code != CURLE_OK) {
    // The overflow message comes first because curl then reports only a generic write error. A
    // false from body_sink reaches the error text or curl's generic message instead.
    response.error = response.too_large
                         ? "the reply is larger than " + std::to_string(request.max_reply_bytes) +
                               " bytes; its transfer was stopped"
                     : error_text[0] ? error_text
                                     : curl_easy_strerror(code);
    // Status is zero on any transport failure, even when a status line had already arrived.
    response.status = 0;
  } else {
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  }
  // The header list and error buffer are local to this call, so the handle must drop its pointers
  // to them before it goes back to the pool.
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
  pool_->give_back(std::move(handle));
  return response;
}

// Keeps letters, digits and -_.~ and percent-encodes every other byte in upper-case hex: "a b"
// becomes "a%20b" and byte 0xE9 becomes "%E9".
std::string url_encode(std::string_view text) {
  // "." and ".." alone are path steps that curl and servers resolve away.
  if (text == ".") return "%2E";
  if (text == "..") return "%2E%2E";
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string url_decode(std::string_view text) {
  auto hex_value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // i + 2 < size requires both hex digits to lie inside the text, so "a%2" stays "a%2" while
    // "a%2F" gives "a/".
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        // Digits of either case are accepted: "%2f" and "%2F" both give "/".
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

}  // namespace tw
