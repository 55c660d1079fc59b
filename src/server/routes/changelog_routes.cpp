#include "server/http/router.h"
#include "server/routes/services.h"

namespace tw {

void add_changelog_routes(Router& router, Services& services) {
  router.add("GET", "/api/changelog",
             [&services](const ApiRequest&) { return services.changelog.list(); });
  router.add("POST", "/api/changelog", [&services](const ApiRequest& req) {
    auto body = req.json_body();
    services.changelog.append(body.is_object() ? body.value("entries", nlohmann::ordered_json())
                                               : nlohmann::ordered_json());
    return nlohmann::ordered_json{{"ok", true}};
  });
}

}  // namespace tw
