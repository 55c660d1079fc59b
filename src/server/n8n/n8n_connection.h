#pragma once
// The n8n server a request is for, as the page names it in its headers.

#include <string>

namespace tw {

struct ApiRequest;

struct N8nConnection {
  std::string base_url;  // "https://n8n.example.com", no trailing slash
  std::string api_key;
};

// From "x-n8n-url" and "x-n8n-api-key". Throws a 400 ApiError when either is
// missing or the URL is not http(s).
N8nConnection connection_from(const std::string& url, const std::string& api_key);
N8nConnection connection_of(const ApiRequest& request);

}  // namespace tw
