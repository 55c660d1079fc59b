#pragma once
// The n8n server a request is for, as the page names it in its headers: a
// connection the service stores, by its id in "x-tokenwarden-connection" (team
// mode: the page holds no key), else "x-n8n-url" and "x-n8n-api-key".

#include <charconv>

#include "server/connections/connection_store.h"
#include "server/errors/domain_error.h"
#include "server/http/router.h"
#include "server/n8n/n8n_connection.h"

namespace tw {

inline constexpr const char* kConnectionHeader = "x-tokenwarden-connection";

// Throws a not-found DomainError for an id no stored connection has, and as
// connection_from does for the two other headers.
inline N8nConnection connection_of(const ApiRequest& request, ConnectionStore& connections) {
  const std::string id_text = request.header(kConnectionHeader);
  if (id_text.empty()) {
    return connection_from(request.header("x-n8n-url"), request.header("x-n8n-api-key"));
  }
  int64_t id = 0;
  const auto [end, ec] = std::from_chars(id_text.data(), id_text.data() + id_text.size(), id);
  const auto stored = ec == std::errc() && end == id_text.data() + id_text.size()
                          ? connections.find(id)
                          : std::nullopt;
  if (!stored) throw not_found("No stored n8n connection " + id_text + ".");
  return stored->connection;
}

}  // namespace tw
