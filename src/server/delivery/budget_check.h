#pragma once
// Checks the budgets of the report settings: the month so far in the
// settings' time zone, and once more a month that has just ended, so that an
// overrun in its last hour is alerted after it ends. Each alert goes once a
// month and value, across restarts, as the delivery log allows.

#include <cstdint>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "server/delivery/budget_alerts.h"
#include "server/delivery/delivery_log.h"
#include "server/delivery/report_mailer.h"
#include "server/delivery/report_settings_store.h"
#include "server/ledger/known_workflows.h"
#include "server/n8n/n8n_connection.h"
#include "server/reports/report_period.h"

namespace tw {

// A period's summary as a report would freeze it, with its usage per value of
// `group_by` when that is not empty; `workflows` as the collector listed them
// (nullopt: not known).
using BudgetSummary = std::function<nlohmann::ordered_json(
    const N8nConnection& connection, const ReportPeriod& period, const std::string& group_by,
    const std::optional<WorkflowOutlines>& workflows)>;

struct BudgetCheckParts {
  ReportSettingsStore& settings;
  DeliveryLog& log;
  ReportMailer& mailer;
  BudgetSummary summarize;
};

class BudgetCheck {
 public:
  // A month counts as just ended for this long after its end.
  static constexpr int64_t kEndedMonthMs = 24 * 60 * 60 * 1000;

  BudgetCheck(BudgetCheckParts parts, std::function<int64_t()> clock);

  // One check now; after every collector round, with the workflows it knows.
  void run(const KnownWorkflows& known);

 private:
  struct Target {
    const ReportSettings& settings;
    const N8nConnection& connection;
    const std::optional<WorkflowOutlines>& workflows;
  };
  // False when the month's figures could not be had.
  bool check_month(const Target& target, const ReportPeriod& period, const std::string& month_key);
  void send_alert(const ReportSettings& settings, const BudgetAlert& alert);

  BudgetCheckParts parts_;
  std::function<int64_t()> clock_;
  std::mutex running_;
  std::string ended_month_checked_;  // the month key of the ended month checked once more
};

}  // namespace tw
