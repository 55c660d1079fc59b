#pragma once
// The maintained price catalogue packed with the page (built from the
// @pydantic/genai-prices package): models per provider, each with its match
// rule and its prices by start date. A model is found as the package finds
// it: the provider's models in order, then its fallback providers, then the
// same with a "-YYYYMMDD" date in the name written "-YYYY-MM-DD".

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "server/pricing/name_match.h"
#include "server/pricing/price.h"

namespace tw {

class PriceCatalogue {
 public:
  // Throws std::invalid_argument when the document is not a catalogue.
  explicit PriceCatalogue(const nlohmann::json& document);
  // No models: every name is unknown to it.
  PriceCatalogue() = default;

  // The catalogue packed with the page.
  static std::shared_ptr<const PriceCatalogue> packed();

  const std::string& version() const { return version_; }
  // The catalogue provider an n8n provider key maps to, if any.
  std::optional<std::string> provider_of(const std::string& provider_key) const;
  // The price in force on `day` ("YYYY-MM-DD") of a model of the provider
  // behind `provider_key`; `lower_name` is lower-cased and stripped of what
  // n8n adds to it.
  std::optional<Price> price(const std::string& provider_key, const std::string& lower_name,
                             const std::string& day) const;
  // Every prompt size above which one of its prices changes tier.
  std::vector<int64_t> tier_sizes() const;

 private:
  struct Model {
    NameMatch match;
    std::vector<Price> prices;  // oldest first
  };
  struct Provider {
    std::vector<std::string> fallbacks;
    std::vector<Model> models;
  };
  const Model* find_in(const Provider& provider, const std::string& name,
                       bool with_fallbacks) const;
  const Model* find(const Provider& provider, const std::string& name) const;

  std::string version_;
  std::map<std::string, std::string> nodes_;  // provider key -> catalogue provider
  std::map<std::string, Provider> providers_;
};

}  // namespace tw
