/*
 * Prices each custom-data value's usage model by model and turns the values into ordered JSON
 * rows, with an optional last row for unread runs.
 */
#include "server/reports/custom_data_rows.h"

#include <algorithm>

#include "server/n8n/model_name.h"
#include "server/reports/report_figures.h"

namespace tw {
namespace {

using Json = nlohmann::ordered_json;

// Points into the caller's `values`, which must outlive the rows.
struct Row {
  const CustomValueUsage* usage = nullptr;
  Cost cost;
};

Cost cost_of(const CustomValueUsage& usage, const PriceLookup& prices) {
  Cost cost;
  for (const auto& part : usage.models) {
    // Each part is priced for its own day and band; the part's cost, possibly nullopt, goes to
    // `Cost::add` with the part's total tokens.
    const std::string model = normalize_model(part.provider, part.model);
    cost.add(prices.cost(part.tokens, model, part.provider, part.day, part.band),
             part.tokens.total);
  }
  return cost;
}

Json row_json(const Row& row) {
  const CustomValueUsage& u = *row.usage;
  return {{"value", u.value.value_or(kUntaggedValue)},
          {"untagged", !u.value.has_value()},
          {"runs", u.runs},
          {"failedRuns", u.failed_runs},
          {"tokens", counts_json(u.tokens)},
          {"costEst", cost_json(row.cost.value())},
          {"unpricedTokens", row.cost.unpriced_tokens},
          {"estimatedRuns", u.estimated_runs},
          {"tokensEstimated", u.estimated_runs > 0},
          {"workflows", u.workflows.size()}};
}

Json unread_row(int64_t runs) {
  return {{"value", kUnreadValue}, {"untagged", false},
          {"unread", true},        {"runs", runs},
          {"failedRuns", 0},       {"tokens", counts_json({})},
          {"costEst", nullptr},    {"unpricedTokens", 0},
          {"estimatedRuns", 0},    {"tokensEstimated", false},
          {"workflows", 0}};
}

}  // namespace

Json custom_data_rows(const std::vector<CustomValueUsage>& values, const PriceLookup& prices,
                      int64_t unread_runs) {
  std::vector<Row> rows;
  for (const auto& usage : values) rows.push_back({&usage, cost_of(usage, prices)});
  // Stable, so values tied on both cost and tokens keep the order they came in.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    const auto ca = a.cost.value(), cb = b.cost.value();
    if (ca != cb) return costs_before(ca, cb);
    // Among equal costs, more tokens first.
    return a.usage->tokens.total > b.usage->tokens.total;
  });
  Json out = Json::array();
  for (const auto& row : rows) out.push_back(row_json(row));
  // Appended after sorting, so it stays last whatever its runs.
  if (unread_runs > 0) out.push_back(unread_row(unread_runs));
  return out;
}

}  // namespace tw
