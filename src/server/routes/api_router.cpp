/*
 * Builds the API router with the role table from route_roles and registers every area's routes on
 * it. It then installs an answer timer, so each answer's route, status and duration in seconds are
 * recorded in request_durations.
 */
#include "server/http/router.h"
#include "server/routes/route_roles.h"
#include "server/routes/services.h"

namespace tw {

Router api_router(Services& services) {
  Router router(route_roles());
  add_workflow_routes(router, services);
  add_credential_routes(router, services);
  add_execution_routes(router, services);
  add_pricing_routes(router, services);
  add_custom_model_routes(router, services);
  add_changelog_routes(router, services);
  add_stats_routes(router, services);
  add_activity_routes(router, services);
  add_update_routes(router, services);
  add_report_routes(router, services);
  add_custom_data_routes(router, services);
  add_report_settings_routes(router, services);
  add_report_mail_routes(router, services);
  add_connection_routes(router, services);
  add_guard_routes(router, services);
  add_people_routes(router, services);
  add_service_routes(router, services);
  // The callback holds services by reference, so Services must outlive the returned router.
  router.time_answers([&services](const std::string& route, int status, double seconds) {
    services.request_durations.observe(route, status, seconds);
  });
  return router;
}

}  // namespace tw
