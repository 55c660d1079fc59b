#include "server/routes/route_roles.h"

namespace tw {

// A viewer reads figures, reports, live activity, guards and trips; an editor
// also changes what they depend on (workflows, prices, models, guard rules,
// trips undone, reports made and sent); an admin also manages connections,
// report and alert delivery, and people. A route left out needs an admin.
const RouteRoles& route_roles() {
  static const RouteRoles table = {
      {{"GET", "/api/me"}, Role::kViewer},
      {{"GET", "/api/workflows"}, Role::kViewer},
      {{"GET", "/api/workflows/([^/]+)"}, Role::kViewer},
      {{"PUT", "/api/workflows/([^/]+)"}, Role::kEditor},
      {{"GET", "/api/n8n/version"}, Role::kViewer},
      {{"GET", "/api/credentials"}, Role::kViewer},
      {{"GET", "/api/workflow-executions/([^/]+)"}, Role::kViewer},
      {{"GET", "/api/recent-executions"}, Role::kViewer},
      {{"GET", "/api/timeline"}, Role::kViewer},
      {{"GET", "/api/running"}, Role::kViewer},
      {{"POST", "/api/stats/([^/]+)"}, Role::kViewer},
      {{"GET", "/api/usage/custom-data"}, Role::kViewer},
      {{"GET", "/api/pricing"}, Role::kViewer},
      {{"GET", "/api/pricing/base"}, Role::kViewer},
      {{"GET", "/api/pricing/lookup"}, Role::kViewer},
      {{"PUT", "/api/pricing"}, Role::kEditor},
      {{"GET", "/api/custom-models"}, Role::kViewer},
      {{"POST", "/api/custom-models"}, Role::kEditor},
      {{"GET", "/api/changelog"}, Role::kViewer},
      {{"GET", "/api/update/status"}, Role::kViewer},
      {{"GET", "/api/reports"}, Role::kViewer},
      {{"GET", "/api/reports/([^/]+)"}, Role::kViewer},
      {{"GET", "/api/reports/([^/]+)/xlsx"}, Role::kViewer},
      {{"POST", "/api/reports/generate"}, Role::kEditor},
      {{"POST", "/api/reports/generate-year"}, Role::kEditor},
      {{"POST", "/api/reports/([^/]+)/email"}, Role::kEditor},
      {{"GET", "/api/report-settings"}, Role::kViewer},
      {{"PUT", "/api/report-settings"}, Role::kAdmin},
      {{"POST", "/api/reports/test-email"}, Role::kAdmin},
      {{"POST", "/api/reports/n8n-email-setup"}, Role::kAdmin},
      {{"GET", "/api/connections"}, Role::kViewer},
      {{"POST", "/api/connections"}, Role::kAdmin},
      {{"PUT", "/api/connections/([^/]+)"}, Role::kAdmin},
      {{"DELETE", "/api/connections/([^/]+)"}, Role::kAdmin},
      {{"GET", "/api/guards"}, Role::kViewer},
      {{"GET", "/api/guards/trips"}, Role::kViewer},
      {{"POST", "/api/guards/backtest"}, Role::kViewer},
      {{"POST", "/api/guards"}, Role::kEditor},
      {{"PUT", "/api/guards/([0-9]+)"}, Role::kEditor},
      {{"DELETE", "/api/guards/([0-9]+)"}, Role::kEditor},
      {{"POST", "/api/guards/trips/([^/]+)/undo"}, Role::kEditor},
      {{"GET", "/api/guards/settings"}, Role::kViewer},
      {{"PUT", "/api/guards/settings"}, Role::kAdmin},
      {{"GET", "/api/service"}, Role::kViewer},
      {{"GET", "/metrics"}, Role::kViewer},
      // Anyone reaches the probes (the server hands them a viewer without a token).
      {{"GET", "/healthz"}, Role::kViewer},
      {{"GET", "/readyz"}, Role::kViewer},
  };
  return table;
}

}  // namespace tw
