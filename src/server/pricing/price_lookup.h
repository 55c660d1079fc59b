#pragma once
// The price of a model under a price table, by the same rules as the page's
// getPrice/estimateCost, so that a report and the page never disagree: the
// exact name, then the free tag, then the first rule contained in the name,
// then Ollama's local models; anything else is unpriced. Names and keywords
// match whatever their case.

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "server/n8n/token_counts.h"

namespace tw {

// US dollars per million input (prompt) and output (completion) tokens, and
// for input read from (`cachedInput`) or written to (`cacheWrite`) a prompt
// cache where the table names them; without, those are priced as input.
struct Price {
  double in = 0;
  double out = 0;
  std::optional<double> cached_input;
  std::optional<double> cache_write;

  double cached_input_or_in() const { return cached_input.value_or(in); }
  double cache_write_or_in() const { return cache_write.value_or(in); }
};

class PriceLookup {
 public:
  // A table missing `exact` or `rules` behaves as if that part were empty.
  explicit PriceLookup(const nlohmann::ordered_json& table);

  std::optional<Price> price(const std::string& model, const std::string& provider_key) const;
  // Unrounded dollars; nullopt when the model is unpriced.
  std::optional<double> cost(const TokenCounts& tokens, const std::string& model,
                             const std::string& provider_key) const;
  // Eight hex digits that change whenever a price the lookup can give changes.
  const std::string& fingerprint() const { return fingerprint_; }

 private:
  // By lower-cased name; an exact entry that is not a price makes its model unpriced.
  std::map<std::string, std::optional<Price>> exact_;
  std::vector<std::pair<std::string, Price>> rules_;  // lower-cased keyword, price
  std::string fingerprint_;
};

}  // namespace tw
