#pragma once
// The real backend service in-process on a free port, with its stores in a
// temporary folder, plus a client that talks to it as the page would.

#include <httplib.h>

#include <atomic>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "common/app_identity.h"
#include "common/time_util.h"
#include "server/http/backend_server.h"
#include "server/routes/services.h"
#include "server/storage/database.h"
#include "support/temp_dir.h"

namespace tw::test {

class BackendFixture {
 public:
  explicit BackendFixture(std::string token = "", size_t max_body = BackendServer::kDefaultMaxBody,
                          ScanLimits scan_limits = {}, ReportLimits report_limits = {})
      : db_(dir_.path() / "tokenwarden.db"),
        settings_(db_),
        pricing_(settings_, base_table()),
        custom_models_(dir_.path() / "custom_models" / "models.json", dir_.path() / "none.json"),
        changelog_(db_),
        ledger_(db_),
        stats_(ledger_, http_, scan_limits),
        connections_(db_, SecretBox(SealingKey::random())),
        collector_(stats_, ledger_, connections_, http_),
        update_status_(UpdateSettings{}, *parse_semantic_version(kAppVersion)),
        report_store_(db_),
        reports_(report_store_, db_, stats_, http_, pricing_, report_limits),
        custom_data_(db_, pricing_, stats_, http_),
        report_settings_(settings_, SecretBox(SealingKey::random())),
        deliveries_(db_),
        mailer_([this](const MailSettings& mail) {
          return make_mail_transport(mail, mail_endpoints, http_);
        }),
        guard_store_(db_, settings_, SecretBox(SealingKey::random())),
        guards_({guard_store_,
                 db_,
                 connections_,
                 pricing_,
                 report_settings_,
                 mailer_,
                 {http_, n8n_versions_, changelog_}},
                [this] { return clock_ms ? clock_ms.load() : now_epoch_ms(); }),
        services_{http_,         pricing_,   custom_models_,      changelog_,
                  stats_,        collector_, workflow_directory_, update_status_,
                  report_store_, reports_,   custom_data_,        report_settings_,
                  deliveries_,   mailer_,    n8n_versions_,       connections_,
                  guards_},
        server_(api_router(services_), std::move(token), max_body) {
    port_ = server_.bind(0);
    thread_ = std::thread([this] { server_.run(); });
    for (int i = 0; i < 1000; ++i) {
      httplib::Client probe("127.0.0.1", port_);
      if (probe.Get("/api/pricing/base")) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  ~BackendFixture() {
    server_.stop();
    thread_.join();
  }

  static nlohmann::ordered_json base_table() {
    return {{"version", 3},
            {"exact", {{"gpt-4o", {{"in", 2.5}, {"out", 10}}}}},
            {"rules", {{{"match", "mini"}, {"in", 0.25}, {"out", 2}}}}};
  }

  // Where the mail APIs are reached; tests may point them at stand-ins.
  MailEndpoints mail_endpoints;
  // The guards' clock; 0: the real one.
  std::atomic<int64_t> clock_ms{0};

  int port() const { return port_; }
  // Generous: a scan's time budget alone is five seconds on a loaded machine.
  httplib::Client client() const {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(30, 0);
    return c;
  }
  const TempDir& dir() const { return dir_; }
  LedgerStore& ledger() { return ledger_; }
  LedgerCollector& collector() { return collector_; }
  ConnectionStore& connections() { return connections_; }
  GuardService& guards() { return guards_; }
  ReportSettingsStore& report_settings() { return report_settings_; }

 private:
  TempDir dir_;
  Database db_;
  SettingsStore settings_;
  PricingStore pricing_;
  CustomModelsStore custom_models_;
  ChangelogStore changelog_;
  HttpClient http_;
  LedgerStore ledger_;
  StatsService stats_;
  ConnectionStore connections_;
  LedgerCollector collector_;
  WorkflowDirectory workflow_directory_;
  UpdateStatus update_status_;
  ReportStore report_store_;
  ReportService reports_;
  CustomDataService custom_data_;
  ReportSettingsStore report_settings_;
  DeliveryLog deliveries_;
  ReportMailer mailer_;
  N8nVersionMemory n8n_versions_;
  GuardStore guard_store_;
  GuardService guards_;
  Services services_;
  BackendServer server_;
  int port_ = 0;
  std::thread thread_;
};

// Headers that point the backend at an n8n.
inline httplib::Headers n8n_headers(const std::string& url, const std::string& key = "test-key") {
  return {{"x-n8n-url", url}, {"x-n8n-api-key", key}};
}

inline nlohmann::json body_of(const httplib::Result& res) {
  return res ? nlohmann::json::parse(res->body, nullptr, false) : nlohmann::json();
}

}  // namespace tw::test
