#pragma once
// What the service did on its own as metric families: the collector's rounds
// and each stored connection's last collection, and the guards' trips.

#include <nlohmann/json.hpp>
#include <vector>

#include "server/connections/connection_store.h"
#include "server/ledger/ledger_collector.h"
#include "server/metrics/exposition.h"

namespace tw {

std::vector<MetricFamily> collector_metrics(const CollectorRounds& rounds,
                                            const std::vector<StoredConnection>& connections);

// `trips` as the guard store lists them, newest first: counted by rule, under
// its newest name.
MetricFamily guard_trip_metrics(const nlohmann::ordered_json& trips);

}  // namespace tw
