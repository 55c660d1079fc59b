#pragma once
// Runs the report schedule inside the service: at each due slot it brings the
// ledger of the stored n8n connection up to date, generates the period's
// report, mails it and records the outcome. While a budget is set, it has the
// collector follow that connection, whose rounds check the budgets. Its ticks
// run only while this service holds the background lease.

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "server/delivery/delivery_log.h"
#include "server/delivery/report_mailer.h"
#include "server/delivery/report_settings_store.h"
#include "server/lease/background_lease.h"
#include "server/ledger/ledger_collector.h"
#include "server/reports/report_service.h"

namespace tw {

struct SchedulerParts {
  ReportSettingsStore& settings;
  DeliveryLog& log;
  ReportService& reports;
  LedgerCollector& collector;
  ReportMailer& mailer;
  BackgroundLease& lease;
};

class ReportScheduler {
 public:
  static constexpr std::chrono::seconds kTick{30};

  explicit ReportScheduler(SchedulerParts parts, std::function<int64_t()> clock);

  // One look at the schedule and the budget's connection (the thread's every tick).
  void run_once();
  // Looks every tick on a thread of its own until the scheduler is dropped.
  void start(std::chrono::milliseconds tick = kTick);

 private:
  void send_slot(const ReportSettings& settings, const DueSlot& due);
  // The collector's rounds check budgets: they must follow this connection.
  void follow_budget_connection(const ReportSettings& settings);
  // The stored connection, kept current by the collector from now on, and
  // collected once now; nullopt when none is saved.
  std::optional<N8nConnection> collected_connection(const ReportSettings& settings);

  SchedulerParts parts_;
  std::function<int64_t()> clock_;
  std::jthread thread_;  // last: stops before the rest goes
};

}  // namespace tw
