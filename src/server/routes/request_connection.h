#pragma once
// The n8n server a request is for, as the page names it in its headers.

#include "server/http/router.h"
#include "server/n8n/n8n_connection.h"

namespace tw {

// From "x-n8n-url" and "x-n8n-api-key"; throws as connection_from does.
inline N8nConnection connection_of(const ApiRequest& request) {
  return connection_from(request.header("x-n8n-url"), request.header("x-n8n-api-key"));
}

}  // namespace tw
