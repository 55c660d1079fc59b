#pragma once
// The figures every report table shares: token counts and estimated costs as
// JSON, and costs summed from priced and unpriced parts.

#include <nlohmann/json.hpp>
#include <optional>

#include "server/ledger/ledger_store.h"

namespace tw {

inline nlohmann::ordered_json counts_json(const TokenCounts& c) {
  return {{"total", c.total}, {"prompt", c.prompt}, {"completion", c.completion}};
}

inline nlohmann::ordered_json cost_json(const std::optional<double>& cost) {
  return cost ? nlohmann::ordered_json(*cost) : nlohmann::ordered_json(nullptr);
}

// Null costs sort below every priced one.
inline bool costs_before(const std::optional<double>& a, const std::optional<double>& b) {
  return a.value_or(-1) > b.value_or(-1);
}

// Priced parts are summed; unpriced tokens are counted apart. A figure with
// tokens and no priced part has no cost at all.
struct Cost {
  double priced = 0;
  bool any_priced = false;
  int64_t unpriced_tokens = 0;

  void add(const std::optional<double>& cost, int64_t tokens) {
    if (cost) {
      priced += *cost;
      any_priced = true;
    } else {
      unpriced_tokens += tokens;
    }
  }
  void add(const Cost& other) {
    priced += other.priced;
    any_priced = any_priced || other.any_priced;
    unpriced_tokens += other.unpriced_tokens;
  }
  std::optional<double> value() const {
    if (!any_priced && unpriced_tokens > 0) return std::nullopt;
    return priced;
  }
};

}  // namespace tw
