#pragma once
// The rows of one custom-data key's values, as the usage endpoint and reports
// show them: runs, tokens and the cost of each call priced by the model it
// recorded, costliest first, then by tokens.

#include <nlohmann/json.hpp>
#include <vector>

#include "server/ledger/custom_data_usage.h"
#include "server/pricing/price_lookup.h"

namespace tw {

// The value the runs without the key are shown under.
inline constexpr const char* kUntaggedValue = "(untagged)";

// The value runs whose data was not read are shown under, so that the rows
// add up to every run.
inline constexpr const char* kUnreadValue = "(unread)";

// With `unread_runs`, a last row of them (tokens and cost unknown).
nlohmann::ordered_json custom_data_rows(const std::vector<CustomValueUsage>& values,
                                        const PriceLookup& prices, int64_t unread_runs = 0);

}  // namespace tw
