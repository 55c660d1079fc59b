#pragma once
// Turns the ledger's totals of one workflow into the statistics dataset the
// page derives every range from: day entries for the window, month entries
// before it, tokens attributed to models, and the state of the token scan.

#include <nlohmann/json.hpp>
#include <vector>

#include "server/ledger/calendar.h"
#include "server/ledger/ledger_store.h"
#include "server/ledger/node_map.h"

namespace tw {

struct DatasetInput {
  StatsWindow window;
  std::vector<PeriodTotals> totals;
  std::vector<ModelTotals> models;
  WindowFacts facts;
  ListingState listing;
  NodeMap node_map;
  int64_t now_ms = 0;
};

// While some executions of the window are unread, their tokens are estimated
// from the average of the read ones (and split over models as those were);
// the figures are exact once every execution of the window was read.
nlohmann::ordered_json stats_dataset(const DatasetInput& input);

}  // namespace tw
