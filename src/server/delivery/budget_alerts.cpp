/*
 * Works out a month's budget alerts and their delivery-log keys from the report settings and a
 * summary JSON. The alert on the total uses the month key itself. Each per-value alert uses the
 * month key, a colon and the JSON array of the budget key and the value. budget_alert_keys lists
 * every key that budget_alerts can produce for the same settings.
 */
#include "server/delivery/budget_alerts.h"

#include "server/delivery/notice_mail.h"

namespace tw {
namespace {

using Json = nlohmann::ordered_json;

// Key and value as a JSON pair: no value can make another value's key.
std::string value_alert_key(const std::string& month_key, const std::string& key,
                            const std::string& value) {
  // Example: month key M, key "team" and value "ops" give M:["team","ops"].
  return month_key + ":" + Json::array({key, value}).dump();
}

void add_value_alerts(const ReportSettings& s, const std::string& month_key, const Json& summary,
                      std::vector<BudgetAlert>& out) {
  // Value alerts are made only when the summary is grouped by the budget's own key.
  const Json by_value = summary.value("byCustomData", Json::object());
  if (by_value.value("key", "") != s.budget_key) return;
  for (const auto& row : by_value.value("values", Json::array())) {
    const Json cost_est = row.value("costEst", Json());
    // Untagged rows and rows without a numeric cost are skipped.
    if (row.value("untagged", false) || !cost_est.is_number()) continue;
    const std::string value = row.value("value", "");
    const auto cap = s.budget_by_value.find(value);
    const double cost = cost_est.get<double>();
    // Only capped values that are strictly over their cap alert: a cost of 100 against a cap of
    // 100 does not.
    if (cap == s.budget_by_value.end() || cost <= cap->second) continue;
    out.push_back({value_alert_key(month_key, s.budget_key, value),
                   value_budget_alert_mail(summary.value("label", ""), s.budget_key, value, cost,
                                           cap->second, s.lang)});
  }
}

}  // namespace

bool has_budget(const ReportSettings& s) {
  // Per-value caps count only when there is also a budget key.
  return s.budget_monthly > 0 || (!s.budget_key.empty() && !s.budget_by_value.empty());
}

std::vector<std::string> budget_alert_keys(const ReportSettings& s, const std::string& month_key) {
  std::vector<std::string> keys;
  if (s.budget_monthly > 0) keys.push_back(month_key);
  // Without a budget key no per-value keys are listed, matching budget_alerts, which then skips
  // value alerts.
  if (s.budget_key.empty()) return keys;
  for (const auto& [value, cap] : s.budget_by_value) {
    keys.push_back(value_alert_key(month_key, s.budget_key, value));
  }
  return keys;
}

std::vector<BudgetAlert> budget_alerts(const ReportSettings& s, const std::string& month_key,
                                       const Json& summary) {
  std::vector<BudgetAlert> out;
  const Json cost = summary.value("totals", Json::object()).value("costEst", Json());
  // The total must be numeric and strictly above the budget; a budget of 0 or less turns this
  // alert off.
  if (s.budget_monthly > 0 && cost.is_number() && cost.get<double>() > s.budget_monthly) {
    out.push_back({month_key, budget_alert_mail(summary.value("label", ""), cost.get<double>(),
                                                s.budget_monthly, s.lang)});
  }
  // Per-value alerts are appended after the total alert.
  if (!s.budget_key.empty()) add_value_alerts(s, month_key, summary, out);
  return out;
}

}  // namespace tw
