#pragma once
// The price of a model on a day, by one order for the page and every view of
// the backend: the user's exact entry, the free tag, the user's rules, then
// the maintained catalogue by provider and model, then the shipped default
// table's own entries (which the catalogue overrides), then Ollama's local
// models; anything else is unpriced. Names and keywords match whatever their
// case. An entry with a `from` date prices calls on or after that day only.

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "server/n8n/token_counts.h"
#include "server/pricing/price.h"

namespace tw {

class PriceCatalogue;

enum class PriceSource { yours, catalogue };

struct FoundPrice {
  Price price;
  PriceSource source;
};

class PriceLookup {
 public:
  // `table` is the table in force; those of its entries that equal an entry
  // of `defaults` (the shipped table) rank below the catalogue. A table
  // missing `exact` or `rules` behaves as if that part were empty.
  PriceLookup(const nlohmann::ordered_json& table, const nlohmann::ordered_json& defaults,
              std::shared_ptr<const PriceCatalogue> catalogue);
  // The table alone, without defaults or catalogue.
  explicit PriceLookup(const nlohmann::ordered_json& table);

  // `day` is the UTC day ("YYYY-MM-DD") the priced calls started.
  std::optional<FoundPrice> find(const std::string& model, const std::string& provider_key,
                                 const std::string& day) const;
  std::optional<Price> price(const std::string& model, const std::string& provider_key,
                             const std::string& day) const;
  // Unrounded dollars; nullopt when the model is unpriced. `band`: the counts
  // are those of calls whose prompts each had more than `band` tokens, which
  // picks the price's prompt-size tier (0: the base figures, whatever the sum).
  std::optional<double> cost(const TokenCounts& tokens, const std::string& model,
                             const std::string& provider_key, const std::string& day,
                             int64_t band = 0) const;
  // The counts of one call, whose prompt is above every size below its own.
  std::optional<double> call_cost(const TokenCounts& tokens, const std::string& model,
                                  const std::string& provider_key, const std::string& day) const {
    return cost(tokens, model, provider_key, day, tokens.prompt - 1);
  }
  // Eight hex digits that change whenever a price the lookup can give changes.
  const std::string& fingerprint() const { return fingerprint_; }
  const std::string& catalogue_version() const;

 private:
  struct Entry {
    std::string name;            // lower-cased model name or keyword
    std::optional<Price> price;  // nullopt: an exact entry that makes its model unpriced
  };
  struct Entries {
    std::vector<Entry> exact;  // of two names that differ only in case the first counts
    std::vector<Entry> rules;
  };
  static const Entry* exact_for(const std::vector<Entry>& exact, const std::string& name,
                                const std::string& day);
  static const Entry* rule_for(const std::vector<Entry>& rules, const std::string& name,
                               const std::string& day);

  Entries yours_;
  Entries defaults_;
  std::shared_ptr<const PriceCatalogue> catalogue_;
  std::string fingerprint_;
};

}  // namespace tw
