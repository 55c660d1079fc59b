#include "server/connections/connection_check.h"

#include "server/api_error.h"
#include "server/n8n/n8n_client.h"

namespace tw {

void check_with_n8n(HttpClient& http, const N8nConnection& connection) {
  ExecutionQuery query;
  query.limit = 1;
  try {
    N8nClient(http, connection).executions_page(query);
  } catch (const ApiError& e) {
    if (e.status == 401 || e.status == 403) {
      throw ApiError(400, "n8n_refused_key",
                     "n8n at " + connection.base_url + " refused the API key (" +
                         std::to_string(e.status) + "): " + e.what());
    }
    if (e.status >= 400 && e.status < 500) {
      throw ApiError(502, "n8n_error",
                     "n8n at " + connection.base_url + " answered " + std::to_string(e.status) +
                         ": " + e.what());
    }
    throw;
  }
}

}  // namespace tw
