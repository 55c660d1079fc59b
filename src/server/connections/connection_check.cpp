/*
 * Probes a connection by asking n8n for a single execution, then restates n8n's refusals with the
 * connection's address.
 */
#include "server/connections/connection_check.h"

#include "server/errors/domain_error.h"
#include "server/n8n/n8n_client.h"
#include "server/n8n/n8n_failure.h"

namespace tw {

void check_with_n8n(HttpClient& http, const N8nConnection& connection) {
  ExecutionQuery query;
  query.limit = 1;
  try {
    // The temporary client is used only for this one page request.
    N8nClient(http, connection).executions_page(query);
  } catch (const DomainError& e) {
    // A refused key becomes invalid input, so it is reported against the fields the user entered.
    if (refused_key(e)) {
      throw DomainError(ErrorKind::kInvalidInput, "n8n_refused_key",
                        "n8n at " + connection.base_url + " refused the API key (" +
                            std::to_string(e.n8n_status) + "): " + e.what());
    }
    // Other refusals by n8n stay n8n failures, with n8n's status in the message.
    if (refused_request(e)) {
      throw DomainError(ErrorKind::kN8nFailed, "n8n_error",
                        "n8n at " + connection.base_url + " answered " +
                            std::to_string(e.n8n_status) + ": " + e.what());
    }
    // Any other failure, such as n8n being unreachable, is rethrown unchanged.
    throw;
  }
}

}  // namespace tw
