#pragma once
// Whether n8n takes a connection's key, before the connection is stored.

#include "common/http_client.h"
#include "server/n8n/n8n_connection.h"

namespace tw {

// One short listing of executions (what the collector will read). Throws a
// 400 ApiError when n8n refuses the key, a 502 when it cannot be reached or
// answers with a failure.
void check_with_n8n(HttpClient& http, const N8nConnection& connection);

}  // namespace tw
