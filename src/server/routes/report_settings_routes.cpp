#include <chrono>

#include "common/time_util.h"
#include "server/delivery/settings_update.h"
#include "server/http/router.h"
#include "server/routes/services.h"

namespace tw {
namespace {

// The reply, with `sealingProblem` while stored secrets cannot be opened, and
// how often the budgets are checked (after each collector round), so that the
// page can say when a cap just set is looked at.
nlohmann::ordered_json reply_of(const ReportSettings& settings, Services& services) {
  nlohmann::ordered_json reply = settings_reply(settings, services.deliveries.last_sent());
  if (auto problem = services.report_settings.sealing_problem()) reply["sealingProblem"] = *problem;
  reply["budgetCheckEverySeconds"] =
      std::chrono::duration_cast<std::chrono::seconds>(services.collector.interval()).count();
  return reply;
}

}  // namespace

void add_report_settings_routes(Router& router, Services& services) {
  router.add("GET", "/api/report-settings", [&services](const ApiRequest&) {
    return reply_of(services.report_settings.load(), services);
  });
  router.add("PUT", "/api/report-settings", [&services](const ApiRequest& req) {
    const nlohmann::ordered_json body = req.json_body();
    const ReportSettings saved = services.report_settings.update(
        [&](ReportSettings current) { return updated_settings(current, body, now_epoch_ms()); },
        req.caller.name);
    return reply_of(saved, services);
  });
}

}  // namespace tw
