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
  Calendar calendar;
  StatsWindow window;
  std::vector<PeriodTotals> totals;
  std::vector<ModelTotals> models;
  WindowFacts facts;
  ListingState listing;
  std::vector<Gap> gaps;
  NodeMap node_map;
  int64_t now_ms = 0;
  std::string workflow_id;
};

// Runs whose tokens were not read (not yet, or never: n8n lost their data) are
// estimated from the average of the read ones when at least five were read (and
// split over models as those were), else left unknown; the figures are exact
// once every run was read. Days and months are those of the calendar's zone.
nlohmann::ordered_json stats_dataset(const DatasetInput& input);

}  // namespace tw
