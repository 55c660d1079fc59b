#include "server/http/router.h"
#include "server/routes/services.h"

namespace tw {

void add_pricing_routes(Router& router, Services& services) {
  router.add("GET", "/api/pricing",
             [&services](const ApiRequest&) { return services.pricing.in_force(); });
  router.add("PUT", "/api/pricing", [&services](const ApiRequest& req) {
    return services.pricing.replace(req.json_body());
  });
  router.add("GET", "/api/pricing/base",
             [&services](const ApiRequest&) { return services.pricing.base(); });
}

}  // namespace tw
