/*
 * Produces report summaries for an n8n connection by combining a scan of the instance with the
 * ledger's stored usage for the period. Every path ends in summary_of, which reads range usage and
 * ledger coverage, marks the scan's unread workflows as not read and hands all of it to
 * report_summary with a price lookup. summary_by can add a section per custom-data value. generate
 * and generate_year also store what they build, through store_.add and store_.replace_months,
 * while summarize and summarize_ledger only return English summaries.
 */
#include "server/reports/report_service.h"

#include "common/time_util.h"
#include "server/ledger/custom_data_usage.h"
#include "server/ledger/ledger_coverage.h"
#include "server/ledger/range_usage.h"
#include "server/reports/custom_data_rows.h"

namespace tw {

using Json = nlohmann::ordered_json;

ScannedInstance ReportService::scan(const N8nConnection& connection, int64_t from_ms) {
  // The scan starts at the period's start and is bounded by the configured scan budget.
  return scan_instance(stats_, http_, connection, from_ms, limits_.scan_budget);
}

// The workflows n8n lists and those with runs in the period, which n8n may
// have deleted since.
std::vector<std::string> ReportService::covered_workflows(const ScannedInstance& scanned,
                                                          const RangeUsage& usage) {
  std::vector<std::string> ids;
  for (const auto& [id, outline] : scanned.workflows) ids.push_back(id);
  for (const auto& workflow : usage.workflows) {
    // A workflow with runs in the period but missing from the scan is added, so coverage still
    // counts it.
    if (!scanned.workflows.count(workflow.workflow_id)) ids.push_back(workflow.workflow_id);
  }
  return ids;
}

Json ReportService::summary_of(const N8nConnection& connection, const ReportPeriod& period,
                               const ScannedInstance& scanned, const PriceLookup& prices,
                               const std::string& language) {
  RangeUsage usage = range_usage(ledger_, connection.base_url, period.start_ms, period.end_ms);
  Coverage covered =
      ledger_coverage(ledger_, connection.base_url, covered_workflows(scanned, usage),
                      period.start_ms, period.end_ms);
  // Workflows the scan could not read are also marked not read in the ledger coverage, so the
  // summary's coverage reflects both sources.
  for (const auto& id : scanned.coverage.not_read) covered.not_read(id);
  // Usage and coverage are moved in, as nothing here uses them afterwards.
  ReportInput input{period, std::move(usage), scanned.workflows, scanned.coverage,
                    std::move(covered)};
  return report_summary(input, prices, language);
}

Json ReportService::generate(const N8nConnection& connection, const ReportPeriod& period,
                             const std::string& language, const std::string& group_by,
                             const std::string& source) {
  const Json summary =
      summary_by(connection, period, scan(connection, period.start_ms), group_by, language);
  return store_.add(connection.base_url, source, summary, now_epoch_ms());
}

Json ReportService::summarize(const N8nConnection& connection, const ReportPeriod& period,
                              const std::string& group_by) {
  return summary_by(connection, period, scan(connection, period.start_ms), group_by, "en");
}

Json ReportService::summarize_ledger(const N8nConnection& connection, const ReportPeriod& period,
                                     const std::string& group_by,
                                     const std::optional<WorkflowOutlines>& workflows) {
  // No execution scan here: the given workflow outlines, or a fresh listing of the instance,
  // supply the workflows, so the figures come from the ledger alone.
  return summary_by(connection, period,
                    workflows ? listed_instance(*workflows) : list_instance(http_, connection),
                    group_by, "en");
}

Json ReportService::summary_by(const N8nConnection& connection, const ReportPeriod& period,
                               const ScannedInstance& scanned, const std::string& group_by,
                               const std::string& language) {
  // One price lookup serves both the summary and the custom-data rows, so their costs come from
  // the same prices.
  const PriceLookup prices = pricing_.lookup();
  Json summary = summary_of(connection, period, scanned, prices, language);
  if (!group_by.empty()) {
    const auto values =
        custom_data_usage(ledger_, connection.base_url, group_by, period.start_ms, period.end_ms);
    // The summary's unread-run count is handed to custom_data_rows.
    const int64_t unread = summary["coverage"]["unreadRuns"].get<int64_t>();
    summary["byCustomData"] = {{"key", group_by},
                               {"values", custom_data_rows(values, prices, unread)}};
  }
  return summary;
}

std::vector<Json> ReportService::generate_year(const N8nConnection& connection,
                                               const std::vector<ReportPeriod>& months,
                                               const std::string& language) {
  // With no months nothing is scanned or stored, and the result is empty.
  if (months.empty()) return {};
  // A single scan from the first month's start serves every month, which assumes the months are in
  // order, as year_periods returns them; the single price lookup prices them all alike.
  const ScannedInstance scanned = scan(connection, months.front().start_ms);
  const PriceLookup prices = pricing_.lookup();
  std::vector<Json> summaries;
  for (const auto& month : months)
    summaries.push_back(summary_of(connection, month, scanned, prices, language));
  return store_.replace_months(connection.base_url, summaries, now_epoch_ms());
}

}  // namespace tw
