/*
 * Replies with the stored update status plus the version of the prices in force as pricingVersion,
 * which is null when those prices carry no version.
 */
#include "server/http/router.h"
#include "server/routes/services.h"

namespace tw {

void add_update_routes(Router& router, Services& services) {
  router.add("GET", "/api/update/status", [&services](const ApiRequest&) {
    nlohmann::ordered_json record = services.update_status.record();
    const auto prices = services.pricing.in_force();
    record["pricingVersion"] = prices.contains("version") ? prices["version"] : nullptr;
    return record;
  });
}

}  // namespace tw
