#pragma once
// The budget alerts of one month: the total against the monthly budget, and
// each value of the budget's custom-data key against its own cap. Each alert
// has its own key in the delivery log, so that it goes once a month.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "server/delivery/report_settings.h"
#include "server/mail/mail_message.h"

namespace tw {

struct BudgetAlert {
  std::string key;  // the delivery log's key
  MailMessage mail;
};

// Whether the settings ask for any budget alert.
bool has_budget(const ReportSettings& settings);

// The delivery log keys of every alert the settings may send in the month
// whose own key is `month_key` ("budget-2026-03").
std::vector<std::string> budget_alert_keys(const ReportSettings& settings,
                                           const std::string& month_key);

// The alerts that the month's summary so far calls for; `summary` as a
// report's, with its usage per value of the budget key when there is one.
std::vector<BudgetAlert> budget_alerts(const ReportSettings& settings, const std::string& month_key,
                                       const nlohmann::ordered_json& summary);

}  // namespace tw
