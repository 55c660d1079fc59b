#pragma once
// Who is asking which n8n, as a key for in-memory caches: the base URL and a
// hash of the API key (a different key may see different workflows). The key
// itself is never kept.

#include <string>

#include "server/n8n/n8n_connection.h"

namespace tw {

std::string connection_identity(const N8nConnection& connection);

}  // namespace tw
