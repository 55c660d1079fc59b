#pragma once
// Generates billing reports: brings the ledger of every workflow of the n8n
// instance up to date (the statistics' scan, within one time budget for the
// whole instance), freezes the period's usage into a summary priced by the
// table in force, and stores it.

#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/http_client.h"
#include "server/ledger/instance_scan.h"
#include "server/ledger/stats_service.h"
#include "server/n8n/n8n_connection.h"
#include "server/reports/report_period.h"
#include "server/reports/report_store.h"
#include "server/reports/report_summary.h"
#include "server/storage/database.h"
#include "server/storage/pricing_store.h"

namespace tw {

struct ReportLimits {
  // For scanning all workflows before a report; what is left unread is said in
  // the report's note.
  std::chrono::milliseconds scan_budget{30000};
};

class ReportService {
 public:
  ReportService(ReportStore& store, Database& ledger, StatsService& stats, HttpClient& http,
                PricingStore& pricing, ReportLimits limits = {})
      : store_(store),
        ledger_(ledger),
        stats_(stats),
        http_(http),
        pricing_(pricing),
        limits_(limits) {}

  // The stored record of a report, its note in `language` ("zh" or "en"),
  // made by hand unless `source` says otherwise; with `group_by`, a
  // custom-data key, it also holds the period's usage per value of that key.
  nlohmann::ordered_json generate(const N8nConnection& connection, const ReportPeriod& period,
                                  const std::string& language, const std::string& group_by = "",
                                  const std::string& source = kManualSource);
  // The summary of a period as a report would freeze it (with `group_by`,
  // its usage per value of that key too), not stored; for its figures, so
  // its note is English.
  nlohmann::ordered_json summarize(const N8nConnection& connection, const ReportPeriod& period,
                                   const std::string& group_by = "");
  // The same from the ledger as it stands, without bringing it up to date
  // first (after a collector round, which just did), with the workflows as the
  // collector listed them; n8n lists them where they are not known.
  nlohmann::ordered_json summarize_ledger(const N8nConnection& connection,
                                          const ReportPeriod& period, const std::string& group_by,
                                          const std::optional<WorkflowOutlines>& workflows);
  // One hand-made monthly report per month, each replacing the earlier
  // hand-made one of its month; the stored records, notes in `language`.
  std::vector<nlohmann::ordered_json> generate_year(const N8nConnection& connection,
                                                    const std::vector<ReportPeriod>& months,
                                                    const std::string& language);

 private:
  ScannedInstance scan(const N8nConnection& connection, int64_t from_ms);
  static std::vector<std::string> covered_workflows(const ScannedInstance& scanned,
                                                    const RangeUsage& usage);
  nlohmann::ordered_json summary_of(const N8nConnection& connection, const ReportPeriod& period,
                                    const ScannedInstance& scanned, const PriceLookup& prices,
                                    const std::string& language);
  nlohmann::ordered_json summary_by(const N8nConnection& connection, const ReportPeriod& period,
                                    const ScannedInstance& scanned, const std::string& group_by,
                                    const std::string& language);

  ReportStore& store_;
  Database& ledger_;
  StatsService& stats_;
  HttpClient& http_;
  PricingStore& pricing_;
  ReportLimits limits_;
};

}  // namespace tw
