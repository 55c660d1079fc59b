#pragma once
// The price table in force: the user's own table when there is one, else the
// shipped base table. Prices are US dollars per million input/output tokens.

#include <nlohmann/json.hpp>

#include "server/storage/settings_store.h"

namespace tw {

// Checks a table sent by the page and returns its clean form {exact, rules};
// throws an invalid-input DomainError naming the first fault.
nlohmann::ordered_json validate_price_table(const nlohmann::ordered_json& table);

class PricingStore {
 public:
  PricingStore(SettingsStore& settings, nlohmann::ordered_json base_table);

  const nlohmann::ordered_json& base() const { return base_; }
  nlohmann::ordered_json in_force();
  // Makes `table` the user's prices (an empty table clears them) and returns the
  // table now in force.
  nlohmann::ordered_json replace(const nlohmann::ordered_json& table);

 private:
  SettingsStore& settings_;
  nlohmann::ordered_json base_;
};

}  // namespace tw
