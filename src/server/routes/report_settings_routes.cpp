#include "common/time_util.h"
#include "server/delivery/settings_update.h"
#include "server/http/router.h"
#include "server/routes/services.h"

namespace tw {

void add_report_settings_routes(Router& router, Services& services) {
  router.add("GET", "/api/report-settings", [&services](const ApiRequest&) {
    return settings_reply(services.report_settings.load(), services.deliveries.last_sent());
  });
  router.add("PUT", "/api/report-settings", [&services](const ApiRequest& req) {
    const nlohmann::ordered_json body = req.json_body();
    const ReportSettings saved = services.report_settings.update(
        [&](ReportSettings current) { return updated_settings(current, body, now_epoch_ms()); });
    return settings_reply(saved, services.deliveries.last_sent());
  });
}

}  // namespace tw
