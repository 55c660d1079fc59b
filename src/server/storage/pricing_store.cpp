#include "server/storage/pricing_store.h"

#include <cmath>

#include "common/utc_day.h"
#include "server/errors/domain_error.h"
#include "server/pricing/price_catalogue.h"

namespace tw {
namespace {

constexpr const char* kUserPricingKey = "pricing.user";

double price_field(const nlohmann::ordered_json& entry, const char* field,
                   const std::string& where) {
  if (!entry.contains(field) || entry[field].is_null()) return 0;
  const auto& v = entry[field];
  if (!v.is_number() || !std::isfinite(v.get<double>()) || v.get<double>() < 0) {
    throw invalid_input(where + ": \"" + field + "\" must be a number >= 0");
  }
  return v.get<double>();
}

// Cache prices are optional: without them, cached input is priced as input.
// `from`, a day, limits the entry to calls on or after it.
nlohmann::ordered_json clean_price(const nlohmann::ordered_json& entry, const std::string& where) {
  if (!entry.is_object()) throw invalid_input(where + " must be an object with \"in\" and \"out\"");
  nlohmann::ordered_json clean = {{"in", price_field(entry, "in", where)},
                                  {"out", price_field(entry, "out", where)}};
  for (const char* field : {"cachedInput", "cacheWrite"}) {
    if (entry.contains(field) && !entry[field].is_null()) {
      clean[field] = price_field(entry, field, where);
    }
  }
  if (entry.contains("from") && !entry["from"].is_null()) {
    const auto& from = entry["from"];
    if (!from.is_string() || !is_calendar_day(from.get<std::string>())) {
      throw invalid_input(where + ": \"from\" must be a day written YYYY-MM-DD");
    }
    clean["from"] = from;
  }
  return clean;
}

}  // namespace

nlohmann::ordered_json validate_price_table(const nlohmann::ordered_json& table) {
  if (!table.is_object()) throw invalid_input("The price table must be a JSON object.");
  const auto exact = table.value("exact", nlohmann::ordered_json());
  const auto rules = table.value("rules", nlohmann::ordered_json());
  if (!exact.is_object()) throw invalid_input("\"exact\" must be an object of model prices.");
  if (!rules.is_array()) throw invalid_input("\"rules\" must be an array of match rules.");

  nlohmann::ordered_json clean = {{"exact", nlohmann::ordered_json::object()},
                                  {"rules", nlohmann::ordered_json::array()}};
  for (const auto& [model, entry] : exact.items()) {
    if (model.empty()) throw invalid_input("An exact price has an empty model name.");
    clean["exact"][model] = clean_price(entry, "price of \"" + model + "\"");
  }
  for (size_t i = 0; i < rules.size(); ++i) {
    const auto& rule = rules[i];
    const std::string where = "rule " + std::to_string(i + 1);
    if (!rule.is_object() || !rule.contains("match") || !rule["match"].is_string() ||
        rule["match"].get<std::string>().empty()) {
      throw invalid_input(where + ": \"match\" must be non-empty text");
    }
    nlohmann::ordered_json entry = {{"match", rule["match"]}};
    entry.update(clean_price(rule, where));
    clean["rules"].push_back(std::move(entry));
  }
  return clean;
}

PricingStore::PricingStore(SettingsStore& settings, nlohmann::ordered_json base_table)
    : PricingStore(settings, std::move(base_table), PriceCatalogue::packed()) {}

PricingStore::PricingStore(SettingsStore& settings, nlohmann::ordered_json base_table,
                           std::shared_ptr<const PriceCatalogue> catalogue)
    : settings_(settings), base_(std::move(base_table)), catalogue_(std::move(catalogue)) {}

PriceLookup PricingStore::lookup() { return PriceLookup(in_force(), base_, catalogue_); }

PromptBands PricingStore::prompt_bands() const { return PromptBands(catalogue_->tier_sizes()); }

nlohmann::ordered_json PricingStore::in_force() {
  auto user = settings_.get(kUserPricingKey);
  if (!user || !user->is_object()) return base_;
  nlohmann::ordered_json table = base_;
  table["exact"] = user->value("exact", nlohmann::ordered_json::object());
  table["rules"] = user->value("rules", nlohmann::ordered_json::array());
  return table;
}

nlohmann::ordered_json PricingStore::replace(const nlohmann::ordered_json& table,
                                             const std::string& author) {
  auto clean = validate_price_table(table);
  if (clean["exact"].empty() && clean["rules"].empty()) {
    settings_.erase(kUserPricingKey);
  } else {
    settings_.put(kUserPricingKey, clean, author);
  }
  return in_force();
}

}  // namespace tw
