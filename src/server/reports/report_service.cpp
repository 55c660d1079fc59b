#include "server/reports/report_service.h"

#include <algorithm>

#include "common/time_util.h"
#include "server/api_error.h"
#include "server/ledger/custom_data_usage.h"
#include "server/ledger/range_usage.h"
#include "server/n8n/n8n_client.h"
#include "server/reports/custom_data_rows.h"

namespace tw {
namespace {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

std::string id_of(const Json& workflow) {
  const auto id = workflow.value("id", Json());
  return id.is_string() ? id.get<std::string>() : id.is_number() ? id.dump() : "";
}

// Workflows with LLM nodes carry the costs, so they are scanned first.
std::vector<std::string> scan_order(const std::map<std::string, WorkflowOutline>& workflows) {
  std::vector<std::string> order;
  for (const auto& [id, outline] : workflows) order.push_back(id);
  std::stable_partition(order.begin(), order.end(),
                        [&](const std::string& id) { return workflows.at(id).has_llm_nodes(); });
  return order;
}

}  // namespace

ReportService::Scanned ReportService::list_instance(const N8nConnection& connection) {
  Scanned listed;
  for (const auto& workflow :
       N8nClient(http_, connection).list_workflows(/*include_inactive=*/true)) {
    const std::string id = id_of(workflow);
    if (!id.empty()) listed.workflows[id] = workflow_outline(workflow);
  }
  listed.coverage.workflows = static_cast<int>(listed.workflows.size());
  return listed;
}

ReportService::Scanned ReportService::scan_instance(const N8nConnection& connection,
                                                    int64_t from_ms) {
  Scanned scanned = list_instance(connection);
  const auto deadline = Clock::now() + limits_.scan_budget;
  for (const auto& id : scan_order(scanned.workflows)) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      ++scanned.coverage.not_scanned;
      continue;
    }
    ScanLimits limits = stats_.limits();
    limits.budget = std::min(limits.budget, left);
    limits.hard_limit = std::min(limits.hard_limit, left);
    try {
      stats_.scan(connection, id, from_ms, limits);
    } catch (const ApiError&) {
      ++scanned.coverage.failed;
    }
  }
  return scanned;
}

Json ReportService::summary_of(const N8nConnection& connection, const ReportPeriod& period,
                               const Scanned& scanned, const PriceLookup& prices) {
  ReportInput input{period,
                    range_usage(ledger_, connection.base_url, period.start_ms, period.end_ms),
                    scanned.workflows, scanned.coverage};
  return report_summary(input, prices);
}

Json ReportService::generate(const N8nConnection& connection, const ReportPeriod& period,
                             const std::string& group_by, const std::string& source) {
  return store_.add(connection.base_url, source, summarize(connection, period, group_by),
                    now_epoch_ms());
}

Json ReportService::summarize(const N8nConnection& connection, const ReportPeriod& period,
                              const std::string& group_by) {
  return summary_by(connection, period, scan_instance(connection, period.start_ms), group_by);
}

Json ReportService::summarize_ledger(const N8nConnection& connection, const ReportPeriod& period,
                                     const std::string& group_by) {
  return summary_by(connection, period, list_instance(connection), group_by);
}

Json ReportService::summary_by(const N8nConnection& connection, const ReportPeriod& period,
                               const Scanned& scanned, const std::string& group_by) {
  const PriceLookup prices(pricing_.in_force());
  Json summary = summary_of(connection, period, scanned, prices);
  if (!group_by.empty()) {
    const auto values =
        custom_data_usage(ledger_, connection.base_url, group_by, period.start_ms, period.end_ms);
    summary["byCustomData"] = {{"key", group_by}, {"values", custom_data_rows(values, prices)}};
  }
  return summary;
}

std::vector<Json> ReportService::generate_year(const N8nConnection& connection,
                                               const std::vector<ReportPeriod>& months) {
  if (months.empty()) return {};
  const Scanned scanned = scan_instance(connection, months.front().start_ms);
  const PriceLookup prices(pricing_.in_force());
  std::vector<Json> summaries;
  for (const auto& month : months)
    summaries.push_back(summary_of(connection, month, scanned, prices));
  return store_.replace_months(connection.base_url, summaries, now_epoch_ms());
}

}  // namespace tw
