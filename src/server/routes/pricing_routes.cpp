/*
 * Adds four pricing endpoints: read the prices in force, replace them under the caller's name,
 * read the base catalogue, and look up one model's price on one day. The lookup route checks its
 * query in lookup_reply. lookup_answer then asks the PriceLookup and shapes the result as a JSON
 * object whose keys are always present, even when no price is found.
 */
#include "common/time_util.h"
#include "common/utc_day.h"
#include "server/errors/domain_error.h"
#include "server/http/router.h"
#include "server/routes/services.h"

namespace tw {
namespace {

using Json = nlohmann::ordered_json;

// Bounds both the provider and the model length; the model error text spells out 256, so that text
// must change with this value.
constexpr size_t kLongestName = 256;

// An absent figure becomes JSON null rather than a missing key, which keeps the answer's shape
// fixed.
Json optional_number(const std::optional<double>& value) { return value ? Json(*value) : Json(); }

// The price of one model on one day and where it came from; figures are US
// dollars per million tokens, null where unknown.
Json lookup_answer(const PriceLookup& prices, const std::string& provider_key,
                   const std::string& model, const std::string& day) {
  const auto found = prices.find(model, provider_key, day);
  // Starts as the "nothing found" answer (source "none", null figures, no tiers), but the
  // catalogue version is filled in even then.
  Json answer = {{"source", "none"},      {"input", nullptr},
                 {"output", nullptr},     {"cachedInput", nullptr},
                 {"cacheWrite", nullptr}, {"tiers", Json::array()},
                 {"validFrom", nullptr},  {"catalogueVersion", prices.catalogue_version()}};
  if (!found) return answer;
  const Price& price = found->price;
  // Any source other than the catalogue is reported as "yours".
  answer["source"] = found->source == PriceSource::catalogue ? "catalogue" : "yours";
  answer["input"] = price.in;
  answer["output"] = price.out;
  answer["cachedInput"] = optional_number(price.cached_input);
  answer["cacheWrite"] = optional_number(price.cache_write);
  // Tiers keep their stored order, each with its threshold as "above" and its own input and output
  // prices.
  for (const auto& tier : price.tiers) {
    answer["tiers"].push_back({{"above", tier.above}, {"input", tier.in}, {"output", tier.out}});
  }
  // An empty valid_from leaves validFrom as null.
  if (!price.valid_from.empty()) answer["validFrom"] = price.valid_from;
  return answer;
}

Json lookup_reply(Services& services, const ApiRequest& req) {
  const std::string provider = req.query("provider");
  const std::string model = req.query("model");
  // A present but empty "at" gives "", which then fails the day check rather than falling back to
  // today's UTC day.
  const std::string day = req.http.has_param("at") ? req.query("at") : utc_day(now_epoch_ms());
  if (provider.empty() || provider.size() > kLongestName) {
    throw invalid_input("\"provider\" must be a provider key such as lmChatOpenAi.");
  }
  if (model.empty() || model.size() > kLongestName) {
    throw invalid_input("\"model\" must be a model name of at most 256 characters.");
  }
  if (!is_calendar_day(day)) throw invalid_input("\"at\" must be a day written YYYY-MM-DD.");
  return lookup_answer(services.pricing.lookup(), provider, model, day);
}

}  // namespace

void add_pricing_routes(Router& router, Services& services) {
  router.add("GET", "/api/pricing",
             [&services](const ApiRequest&) { return services.pricing.in_force(); });
  router.add("PUT", "/api/pricing", [&services](const ApiRequest& req) {
    return services.pricing.replace(req.json_body(), req.caller.name);
  });
  router.add("GET", "/api/pricing/base",
             [&services](const ApiRequest&) { return services.pricing.base(); });
  router.add("GET", "/api/pricing/lookup",
             [&services](const ApiRequest& req) { return lookup_reply(services, req); });
}

}  // namespace tw
