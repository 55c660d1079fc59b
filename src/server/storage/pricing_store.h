#pragma once
// The price table in force: the user's own table when there is one, else the
// shipped base table, over the maintained catalogue packed with the page.
// Prices are US dollars per million input/output tokens.

#include <memory>
#include <nlohmann/json.hpp>

#include "server/pricing/price_lookup.h"
#include "server/pricing/prompt_bands.h"
#include "server/storage/settings_store.h"

namespace tw {

// Checks a table sent by the page and returns its clean form {exact, rules};
// throws an invalid-input DomainError naming the first fault.
nlohmann::ordered_json validate_price_table(const nlohmann::ordered_json& table);

class PricingStore {
 public:
  // Over the catalogue packed with the page.
  PricingStore(SettingsStore& settings, nlohmann::ordered_json base_table);
  PricingStore(SettingsStore& settings, nlohmann::ordered_json base_table,
               std::shared_ptr<const PriceCatalogue> catalogue);

  const nlohmann::ordered_json& base() const { return base_; }
  nlohmann::ordered_json in_force();
  // The one lookup every view prices by: the table in force over the catalogue.
  PriceLookup lookup();
  // The bands the ledger sums calls in, so that the catalogue's tiers price them.
  PromptBands prompt_bands() const;
  // Makes `table` the user's prices (an empty table clears them) for `author`
  // (empty when nobody was named) and returns the table now in force.
  nlohmann::ordered_json replace(const nlohmann::ordered_json& table, const std::string& author);

 private:
  SettingsStore& settings_;
  nlohmann::ordered_json base_;
  std::shared_ptr<const PriceCatalogue> catalogue_;
};

}  // namespace tw
