#pragma once
// Runs the report schedule inside the service: at each due slot it brings the
// ledger of the stored n8n connection up to date, generates the period's
// report, mails it and records the outcome; and once a month it sends a budget
// alert when the month's cost so far passes the budget, and one for each value
// of the budget's custom-data key that passes its own cap.

#include <chrono>
#include <functional>
#include <thread>

#include "server/delivery/budget_alerts.h"
#include "server/delivery/delivery_log.h"
#include "server/delivery/report_mailer.h"
#include "server/delivery/report_settings_store.h"
#include "server/ledger/ledger_collector.h"
#include "server/reports/report_service.h"

namespace tw {

struct SchedulerParts {
  ReportSettingsStore& settings;
  DeliveryLog& log;
  ReportService& reports;
  LedgerCollector& collector;
  ReportMailer& mailer;
};

class ReportScheduler {
 public:
  static constexpr std::chrono::seconds kTick{30};
  static constexpr int64_t kBudgetCheckMs = 60 * 60 * 1000;

  explicit ReportScheduler(SchedulerParts parts, std::function<int64_t()> clock);

  // One look at the schedule and the budget (the thread's every tick).
  void run_once();
  // Looks every tick on a thread of its own until the scheduler is dropped.
  void start(std::chrono::milliseconds tick = kTick);

 private:
  void send_slot(const ReportSettings& settings, const DueSlot& due);
  void check_budget(const ReportSettings& settings, const ReportSchedule& schedule);
  void send_alert(const ReportSettings& settings, const BudgetAlert& alert);
  // The stored connection, kept current by the collector from now on, and
  // collected once now.
  N8nConnection collected_connection(const ReportSettings& settings);

  SchedulerParts parts_;
  std::function<int64_t()> clock_;
  int64_t budget_checked_ms_ = 0;
  std::jthread thread_;  // last: stops before the rest goes
};

}  // namespace tw
