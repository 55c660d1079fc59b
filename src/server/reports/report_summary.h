#pragma once
// Freezes the ledger's usage over a report's period into the summary the page
// shows: totals, workflows by cost, models by cost, and a note that says
// plainly what the figures leave out.

#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "server/ledger/instance_scan.h"
#include "server/ledger/ledger_coverage.h"
#include "server/ledger/range_usage.h"
#include "server/n8n/workflow_outline.h"
#include "server/pricing/price_lookup.h"
#include "server/reports/report_period.h"

namespace tw {

struct ReportInput {
  ReportPeriod period;
  RangeUsage usage;
  // The instance's workflows by id, as n8n lists them at generation time.
  const std::map<std::string, WorkflowOutline>& workflows;
  ScanCoverage coverage;
  Coverage covered;  // what the ledger holds of the period
};

// The note is written in `language` ("zh" or "en", as the report texts).
nlohmann::ordered_json report_summary(const ReportInput& input, const PriceLookup& prices,
                                      const std::string& language);

}  // namespace tw
