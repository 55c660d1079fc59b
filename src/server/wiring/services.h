#pragma once
// The service's object graph: every store and service, built in the order
// they depend on each other and destroyed in reverse. The entry point, the
// tests' in-process backend and the benchmarks all build it here, so a new
// service is added in this one place.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "common/environment.h"
#include "common/http_client.h"
#include "common/update/update_settings.h"
#include "server/activity/workflow_directory.h"
#include "server/connections/connection_store.h"
#include "server/delivery/budget_check.h"
#include "server/delivery/delivery_log.h"
#include "server/delivery/report_mailer.h"
#include "server/delivery/report_scheduler.h"
#include "server/delivery/report_settings_store.h"
#include "server/delivery/sealing_key.h"
#include "server/delivery/secret_box.h"
#include "server/guards/guard_service.h"
#include "server/guards/guard_store.h"
#include "server/lease/background_lease.h"
#include "server/ledger/ledger_collector.h"
#include "server/ledger/ledger_store.h"
#include "server/ledger/stats_service.h"
#include "server/mail/mail_transport.h"
#include "server/metrics/request_durations.h"
#include "server/n8n/n8n_version_memory.h"
#include "server/people/user_store.h"
#include "server/reports/custom_data_service.h"
#include "server/reports/report_service.h"
#include "server/reports/report_store.h"
#include "server/storage/changelog_store.h"
#include "server/storage/custom_models_store.h"
#include "server/storage/database.h"
#include "server/storage/pricing_store.h"
#include "server/storage/settings_store.h"
#include "server/update/update_status.h"

namespace tw {

// What the graph is built from.
struct ServicesConfig {
  std::filesystem::path data_dir;  // holds the database; made owner-only when missing
  std::filesystem::path custom_models_file;
  std::filesystem::path shipped_models;  // the model list beneath the custom models
  nlohmann::ordered_json price_table;    // the shipped table beneath the user's prices
  // The key secrets are sealed under; none: the data folder's own, from the
  // secret service named in `environment` or the key file beside the folder.
  std::optional<SealingKey> sealing_key;
  EnvLookup environment = [](const char*) { return std::optional<std::string>(); };
  UpdateSettings update;
  LedgerRetention retention;
  std::chrono::milliseconds collect_interval = LedgerCollector::kInterval;
  ScanLimits scan_limits;
  ReportLimits report_limits;
  MailEndpoints mail_endpoints;
  // The spend guards' clock; tests move it on.
  std::function<int64_t()> guard_clock;
  // Who runs the background work among services on one database; none: this
  // service is alone on it and always does.
  std::shared_ptr<BackgroundLease> lease;
};

class Services {
 public:
  explicit Services(const ServicesConfig& config);
  Services(const Services&) = delete;
  Services& operator=(const Services&) = delete;

  // The work that runs on its own: report schedules and the daily update check.
  void start();

  Database db;
  SettingsStore settings;
  PricingStore pricing;
  CustomModelsStore custom_models;
  ChangelogStore changelog;
  UserStore users;
  HttpClient http;
  LedgerStore ledger;
  StatsService stats;

 private:
  SealingKeySource sealing_;
  SecretBox box_;

 public:
  ConnectionStore connections;
  WorkflowDirectory workflow_directory;
  UpdateStatus update_status;
  ReportStore report_store;
  ReportService reports;
  CustomDataService custom_data;
  ReportSettingsStore report_settings;
  DeliveryLog deliveries;
  // Read by every mail sent, so tests may point them at stand-ins.
  MailEndpoints mail_endpoints;
  ReportMailer mailer;
  N8nVersionMemory n8n_versions;
  // Budgets are checked after every collector round, from the ledger the
  // round just brought up to date and the workflows it listed.
  BudgetCheck budget;
  // Spend guards act after every collector round too.
  GuardStore guard_store;
  GuardService guards;

 private:
  // Before the collector and the scheduler, which ask it each round and tick.
  std::shared_ptr<BackgroundLease> lease_;

 public:
  // After the budget check and the guards, so that its rounds stop before they go.
  LedgerCollector collector;
  ReportScheduler scheduler;
  std::optional<UpdateStatusRefresher> update_refresher;
  // Whether this service runs the collector (and what follows its rounds),
  // as its last round or tick found.
  bool runs_collector() const { return lease_->held(); }
  // How long each routed request took, for the metrics.
  RequestDurations request_durations;
};

}  // namespace tw
