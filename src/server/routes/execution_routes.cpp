/*
 * Registers GET /api/workflow-executions/<id>, which reads up to limit executions of one workflow,
 * with their data, from n8n and returns summarize_executions of that page.
 */
#include <algorithm>

#include "server/errors/domain_error.h"
#include "server/http/router.h"
#include "server/n8n/execution_summary.h"
#include "server/n8n/n8n_client.h"
#include "server/routes/request_connection.h"
#include "server/routes/services.h"

namespace tw {
namespace {

// Absent gives 10. "250" is clamped to 100 and "-5" to 1. "10x", "abc" and out-of-range text,
// which makes stoi throw, all end in invalid_input.
int limit_of(const ApiRequest& req) {
  const std::string text = req.query("limit");
  if (text.empty()) return 10;
  try {
    size_t used = 0;
    int limit = std::stoi(text, &used);
    if (used == text.size()) return std::clamp(limit, 1, 100);
  } catch (const std::exception&) {
  }
  throw invalid_input("\"limit\" must be a whole number.");
}

}  // namespace

void add_execution_routes(Router& router, Services& services) {
  router.add("GET", "/api/workflow-executions/([^/]+)", [&services](const ApiRequest& req) {
    N8nClient n8n(services.http, connection_of(req, services.connections));
    ExecutionQuery query;
    // The path segment is passed on as the workflow id unchanged.
    query.workflow_id = req.params[0];
    query.limit = limit_of(req);
    query.include_data = true;
    return summarize_executions(n8n.executions_page(query));
  });
}

}  // namespace tw
