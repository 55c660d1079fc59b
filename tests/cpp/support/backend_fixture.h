/*
 * Runs a BackendServer on a background thread, with Services keeping every store under a TempDir.
 * The constructor polls a pricing route until it answers, so requests can be sent once it returns;
 * the destructor stops the server and joins the thread. Tests reach stores through the accessors
 * or HTTP through client.
 */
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
#include "support/temp_dir.h"

namespace tw::test {

class BackendFixture {
 public:
  // Initializers run in member declaration order, so the folder exists before the config points
  // into it, and services_ is built before the router that refers to it.
  explicit BackendFixture(std::string token = "", size_t max_body = BackendServer::kDefaultMaxBody,
                          ScanLimits scan_limits = {}, ReportLimits report_limits = {})
      : services_(with_clock(config_in(dir_, scan_limits, report_limits))),
        server_(api_router(services_), std::move(token), max_body, people_lookup(services_)) {
    // Port 0 lets the system pick a free port; port_ keeps the one bind returns.
    port_ = server_.bind(0);
    thread_ = std::thread([this] { server_.run(); });
    // Up to 1000 probes 2 ms apart, at least two seconds of sleeping; if none answers the
    // constructor returns anyway.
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

  static ServicesConfig config_in(const TempDir& dir, ScanLimits scan_limits,
                                  ReportLimits report_limits) {
    ServicesConfig config;
    config.data_dir = dir.path();
    config.custom_models_file = dir.path() / "custom_models" / "models.json";
    config.shipped_models = dir.path() / "none.json";
    config.price_table = base_table();
    config.sealing_key = SealingKey::random();
    config.scan_limits = scan_limits;
    config.report_limits = report_limits;
    return config;
  }

  ServicesConfig with_clock(ServicesConfig config) {
    // The lambda captures this and reads clock_ms on every call, so a test can move the guards'
    // time while the server runs.
    config.guard_clock = [this] { return clock_ms ? clock_ms.load() : now_epoch_ms(); };
    return config;
  }

  static nlohmann::ordered_json base_table() {
    return {{"version", 3},
            {"exact", {{"gpt-4o", {{"in", 2.5}, {"out", 10}}}}},
            {"rules", {{{"match", "mini"}, {"in", 0.25}, {"out", 2}}}}};
  }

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
  Services& services() { return services_; }
  LedgerStore& ledger() { return services_.ledger; }
  LedgerCollector& collector() { return services_.collector; }
  ConnectionStore& connections() { return services_.connections; }
  GuardService& guards() { return services_.guards; }
  ReportSettingsStore& report_settings() { return services_.report_settings; }

 private:
  TempDir dir_;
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
  // A missing result gives a null value, and a body that is not JSON gives a discarded value
  // instead of throwing.
  return res ? nlohmann::json::parse(res->body, nullptr, false) : nlohmann::json();
}

}  // namespace tw::test
