#pragma once
// The ledger's totals to date as metric families: runs by connection and
// workflow; tokens and estimated cost by connection, workflow and model; and
// for each custom-data key asked for (its values are unbounded, so only on
// request) the same by that key's values. Read from the quarter-hour totals,
// never from the executions or their calls.

#include <string>
#include <vector>

#include "server/connections/connection_store.h"
#include "server/ledger/known_workflows.h"
#include "server/metrics/exposition.h"
#include "server/pricing/price_lookup.h"
#include "server/storage/database.h"

namespace tw {

struct LedgerMetricsInput {
  Database& db;
  // Labelled by id and name; two stored connections to the same n8n count its
  // ledger once, under the older.
  const std::vector<StoredConnection>& connections;
  // Names the workflows, and the models of calls that recorded none.
  const KnownWorkflows& known;
  const PriceLookup& prices;
  const std::vector<std::string>& custom_data_keys;
};

std::vector<MetricFamily> ledger_metrics(const LedgerMetricsInput& input);

}  // namespace tw
