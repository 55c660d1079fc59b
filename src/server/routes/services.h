#pragma once
// The routes of every /api/ endpoint, each given the service's object graph,
// which all threads share.

#include "server/http/authenticator.h"
#include "server/wiring/services.h"

namespace tw {

class Router;

// A router holding every /api/ endpoint, each behind its least role, and the
// service's monitoring ones.
Router api_router(Services& services);
// The people whose tokens the service takes besides its own.
PeopleLookup people_lookup(Services& services);

void add_workflow_routes(Router& router, Services& services);
void add_credential_routes(Router& router, Services& services);
void add_execution_routes(Router& router, Services& services);
void add_pricing_routes(Router& router, Services& services);
void add_custom_model_routes(Router& router, Services& services);
void add_changelog_routes(Router& router, Services& services);
void add_stats_routes(Router& router, Services& services);
void add_activity_routes(Router& router, Services& services);
void add_update_routes(Router& router, Services& services);
void add_report_routes(Router& router, Services& services);
void add_custom_data_routes(Router& router, Services& services);
void add_report_settings_routes(Router& router, Services& services);
void add_report_mail_routes(Router& router, Services& services);
void add_connection_routes(Router& router, Services& services);
void add_guard_routes(Router& router, Services& services);
void add_people_routes(Router& router, Services& services);
// With the metrics and probes outside /api/.
void add_service_routes(Router& router, Services& services);

}  // namespace tw
