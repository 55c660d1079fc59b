/*
 * Loads a price catalogue. It holds a map from node provider keys to catalogue provider ids, and
 * for each provider an ordered list of models, each with a NameMatch, dated prices, and fallback
 * providers. price() maps the provider key to a provider and takes the first matching model there
 * or in its fallbacks. It retries with dashed dates when nothing matches, then picks the price in
 * force on the given day. JSON and regex errors during construction surface as
 * std::invalid_argument.
 */
#include "server/pricing/price_catalogue.h"

#include <regex>
#include <stdexcept>

#include "common/page_assets.h"

namespace tw {
namespace {

using Json = nlohmann::json;

std::optional<double> optional_number(const Json& entry, const char* field) {
  const auto found = entry.find(field);
  if (found == entry.end() || found->is_null()) return std::nullopt;
  // A non-number value throws a JSON error, which the constructor turns into invalid_argument.
  return found->get<double>();
}

void read_figures(const Json& entry, PriceFigures& figures) {
  // A missing input or output counts as 0; the cache figures stay absent, so PriceFigures prices
  // them as input.
  figures.in = optional_number(entry, "input").value_or(0);
  figures.out = optional_number(entry, "output").value_or(0);
  figures.cached_input = optional_number(entry, "cachedInput");
  figures.cache_write = optional_number(entry, "cacheWrite");
}

Price price_of(const Json& entry) {
  Price price;
  read_figures(entry, price);
  // A missing or non-string "from" leaves valid_from empty, in force since ever.
  if (entry.contains("from") && entry["from"].is_string()) price.valid_from = entry["from"];
  for (const auto& tier : entry.value("tiers", Json::array())) {
    PriceTier figures;
    read_figures(tier, figures);
    // "above" is required; a tier without it throws. Tiers are kept in the catalogue's order.
    figures.above = tier.at("above").get<int64_t>();
    price.tiers.push_back(figures);
  }
  return price;
}

// The price of the latest start on or before `day`, else the first, as the
// package picks it.
const Price& in_force(const std::vector<Price>& prices, const std::string& day) {
  // Returns the last price whose start is on or before the day, as YYYY-MM-DD strings order like
  // dates and "" precedes any day. For example, with starts "" and "2025-01-01", day "2024-06-01"
  // gets the first and "2025-03-01" the second.
  for (auto it = prices.rbegin(); it != prices.rend(); ++it) {
    if (it->valid_from <= day) return *it;
  }
  // A day before every start gets the first price; the constructor never keeps a model with no
  // prices.
  return prices.front();
}

// "-20250514" followed by "-", ":" or the end becomes "-2025-05-14" when it is a date.
std::string with_dashed_dates(const std::string& name) {
  // A year 20xx, a month 01–12 and a day 01–31; the lookahead leaves the following "-" or ":"
  // unconsumed.
  static const std::regex kDate("-(20\\d{2})(0[1-9]|1[0-2])(0[1-9]|[12]\\d|3[01])(?=-|:|$)");
  std::string out;
  auto last = name.cbegin();
  for (std::sregex_iterator it(name.begin(), name.end(), kDate), end; it != end; ++it) {
    const auto& m = *it;
    const int year = std::stoi(m[1].str()), month = std::stoi(m[2].str()),
              day = std::stoi(m[3].str());
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    // For example, "-20250514" becomes "-2025-05-14", while "-20250230" (30 February) and
    // "-20230229" (not a leap year) stay as written.
    const bool valid = day <= kDays[month - 1] && (month != 2 || day <= (leap ? 29 : 28));
    out.append(last, m[0].first);
    // Text between matches is copied unchanged.
    out += valid ? "-" + m[1].str() + "-" + m[2].str() + "-" + m[3].str() : m[0].str();
    last = m[0].second;
  }
  out.append(last, name.cend());
  return out;
}

}  // namespace

PriceCatalogue::PriceCatalogue(const Json& document) {
  try {
    version_ = document.at("version").get<std::string>();
    nodes_ = document.at("nodes").get<std::map<std::string, std::string>>();
    for (const auto& [id, provider] : document.at("providers").items()) {
      Provider& out = providers_[id];
      out.fallbacks = provider.value("fallbacks", std::vector<std::string>{});
      for (const auto& model : provider.at("models")) {
        Model entry{NameMatch(model.at("match")), {}};
        for (const auto& price : model.at("prices")) entry.prices.push_back(price_of(price));
        // Every kept model has at least one price, so in_force always has an entry to return.
        if (entry.prices.empty()) throw std::invalid_argument("a model without prices");
        out.models.push_back(std::move(entry));
      }
    }
  } catch (const Json::exception& error) {
    // Missing fields and wrong types anywhere in the document end here.
    throw std::invalid_argument(std::string("not a price catalogue: ") + error.what());
  } catch (const std::regex_error& error) {
    throw std::invalid_argument(std::string("a catalogue regex: ") + error.what());
  }
}

std::shared_ptr<const PriceCatalogue> PriceCatalogue::packed() {
  const PackedAsset* asset = find_page_asset("/price-catalogue.json");
  // Without the packed asset, a catalogue from the default constructor is returned.
  if (!asset) return std::make_shared<const PriceCatalogue>();
  return std::make_shared<const PriceCatalogue>(Json::parse(unpack(*asset)));
}

std::optional<std::string> PriceCatalogue::provider_of(const std::string& provider_key) const {
  const auto found = nodes_.find(provider_key);
  if (found == nodes_.end()) return std::nullopt;
  return found->second;
}

const PriceCatalogue::Model* PriceCatalogue::find_in(const Provider& provider,
                                                     const std::string& name,
                                                     bool with_fallbacks) const {
  for (const auto& model : provider.models) {
    if (model.match.matches(name)) return &model;
  }
  // Fallbacks are searched one level deep: find_in is called on them with false, so their own
  // fallbacks are not followed.
  if (!with_fallbacks) return nullptr;
  for (const auto& id : provider.fallbacks) {
    const auto fallback = providers_.find(id);
    // A fallback id naming no provider is skipped.
    if (fallback == providers_.end()) continue;
    if (const Model* model = find_in(fallback->second, name, false)) return model;
  }
  return nullptr;
}

const PriceCatalogue::Model* PriceCatalogue::find(const Provider& provider,
                                                  const std::string& name) const {
  if (const Model* model = find_in(provider, name, true)) return model;
  const std::string dashed = with_dashed_dates(name);
  // The second search runs only when dashing changed the name. For example,
  // "claude-sonnet-4-20250514" is retried as "claude-sonnet-4-2025-05-14".
  return dashed == name ? nullptr : find_in(provider, dashed, true);
}

std::optional<Price> PriceCatalogue::price(const std::string& provider_key,
                                           const std::string& lower_name,
                                           const std::string& day) const {
  const auto id = provider_of(provider_key);
  // An unknown provider key or an empty name gives no price.
  if (!id || lower_name.empty()) return std::nullopt;
  const auto provider = providers_.find(*id);
  if (provider == providers_.end()) return std::nullopt;
  const Model* model = find(provider->second, lower_name);
  if (!model) return std::nullopt;
  return in_force(model->prices, day);
}

// Every tier threshold of every price in the catalogue, duplicates included, in the order the maps
// and lists hold them.
std::vector<int64_t> PriceCatalogue::tier_sizes() const {
  std::vector<int64_t> sizes;
  for (const auto& [id, provider] : providers_) {
    for (const auto& model : provider.models) {
      for (const auto& price : model.prices) {
        for (const auto& tier : price.tiers) sizes.push_back(tier.above);
      }
    }
  }
  return sizes;
}

}  // namespace tw
