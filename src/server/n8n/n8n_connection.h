#pragma once
// The n8n server a request is for: its address and API key.

#include <string>

namespace tw {

struct N8nConnection {
  std::string base_url;  // "https://n8n.example.com", no trailing slash
  std::string api_key;
};

// From the address and key the page sent. Throws an invalid-input DomainError when either is
// missing or the URL is not http(s).
N8nConnection connection_from(const std::string& url, const std::string& api_key);

}  // namespace tw
