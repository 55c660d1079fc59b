/*
 * Registers GET /api/credentials, which returns the credential list that N8nClient reads from the
 * connection the request chooses.
 */
#include "server/http/router.h"
#include "server/n8n/n8n_client.h"
#include "server/routes/request_connection.h"
#include "server/routes/services.h"

namespace tw {

void add_credential_routes(Router& router, Services& services) {
  router.add("GET", "/api/credentials", [&services](const ApiRequest& req) {
    N8nClient n8n(services.http, connection_of(req, services.connections));
    return n8n.list_credentials();
  });
}

}  // namespace tw
