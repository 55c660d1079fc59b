#pragma once
// What the route handlers work with; owned by the service, shared by all threads.

#include "common/http_client.h"
#include "server/activity/workflow_directory.h"
#include "server/connections/connection_store.h"
#include "server/delivery/delivery_log.h"
#include "server/delivery/report_mailer.h"
#include "server/delivery/report_settings_store.h"
#include "server/guards/guard_service.h"
#include "server/ledger/ledger_collector.h"
#include "server/ledger/stats_service.h"
#include "server/n8n/n8n_version_memory.h"
#include "server/reports/custom_data_service.h"
#include "server/reports/report_service.h"
#include "server/reports/report_store.h"
#include "server/storage/changelog_store.h"
#include "server/storage/custom_models_store.h"
#include "server/storage/pricing_store.h"
#include "server/update/update_status.h"

namespace tw {

class Router;

struct Services {
  HttpClient& http;
  PricingStore& pricing;
  CustomModelsStore& custom_models;
  ChangelogStore& changelog;
  StatsService& stats;
  LedgerCollector& collector;
  WorkflowDirectory& workflow_directory;
  UpdateStatus& update_status;
  ReportStore& report_store;
  ReportService& reports;
  CustomDataService& custom_data;
  ReportSettingsStore& report_settings;
  DeliveryLog& deliveries;
  ReportMailer& mailer;
  N8nVersionMemory& n8n_versions;
  ConnectionStore& connections;
  GuardService& guards;
};

// A router holding every /api/ endpoint.
Router api_router(Services& services);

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

}  // namespace tw
