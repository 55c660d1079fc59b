#pragma once
// Whether n8n takes a connection's key, before the connection is stored.

#include "common/http_client.h"
#include "server/n8n/n8n_connection.h"

namespace tw {

// One short listing of executions (what the collector will read). Throws an
// invalid-input DomainError when n8n refuses the key, and n8n's failure when it
// cannot be reached or answers with one.
void check_with_n8n(HttpClient& http, const N8nConnection& connection);

}  // namespace tw
