/*
 * A single GET endpoint for custom-data usage. Without a key it returns only the custom-data keys
 * known for the connection's n8n address. With a key it checks from and to as a day range and
 * turns both days into millisecond starts in the request's time zone. It then returns the key, the
 * keys list, and the values and coverage that custom_data.usage computes.
 */
#include <date/date.h>

#include <cstdio>
#include <regex>

#include "common/time_util.h"
#include "server/errors/domain_error.h"
#include "server/http/router.h"
#include "server/ledger/calendar.h"
#include "server/reports/custom_data_service.h"
#include "server/routes/request_connection.h"
#include "server/routes/request_zone.h"
#include "server/routes/services.h"

namespace tw {
namespace {

using Json = nlohmann::ordered_json;

constexpr int kMaxDays = 400;

// A real calendar date written YYYY-MM-DD.
date::sys_days day_param(const ApiRequest& req, const char* name) {
  // The regex requires exactly four, two and two digits before sscanf runs, so "2024-2-5" is
  // refused. The static regex is compiled only once.
  static const std::regex pattern(R"(\d{4}-\d{2}-\d{2})");
  const std::string text = req.query(name);
  int y = 0;
  unsigned m = 0, d = 0;
  const bool parsed =
      std::regex_match(text, pattern) && std::sscanf(text.c_str(), "%d-%u-%u", &y, &m, &d) == 3;
  // The date is built even when parsing failed. ok() then rejects impossible dates such as
  // 2024-02-30 or month 13.
  const date::year_month_day day{date::year(y), date::month(m), date::day(d)};
  if (!parsed || !day.ok()) {
    throw invalid_input("\"" + std::string(name) + "\" must be a date written YYYY-MM-DD.");
  }
  return date::sys_days(day);
}

struct DayRange {
  std::string from;  // inclusive
  std::string to;    // exclusive
};

DayRange range_of(const ApiRequest& req) {
  const auto from = day_param(req, "from");
  const auto to = day_param(req, "to");
  // For from 2024-03-01 and to 2024-03-02 this is 1. Equal days give 0 and are refused, and so is
  // anything over 400.
  const auto days = (to - from).count();
  if (days < 1 || days > kMaxDays) {
    throw invalid_input("\"to\" must be 1 to " + std::to_string(kMaxDays) +
                        " days after \"from\" (\"to\" is the first day not counted).");
  }
  // The original query text is returned, which the checks above have shown to be in YYYY-MM-DD
  // form.
  return {req.query("from"), req.query("to")};
}

Json keys_json(const std::vector<std::string>& keys) {
  Json out = Json::array();
  for (const auto& key : keys) out.push_back(key);
  return out;
}

}  // namespace

void add_custom_data_routes(Router& router, Services& services) {
  router.add("GET", "/api/usage/custom-data", [&services](const ApiRequest& req) {
    const N8nConnection connection = connection_of(req, services.connections);
    const std::string key = req.query("key");
    Json reply;
    if (!key.empty()) {
      const DayRange range = range_of(req);
      const Calendar calendar(zone_of(req));
      // The start of the "to" day serves as the exclusive end of the range.
      Json usage = services.custom_data.usage(
          connection, key, calendar.day_start_ms(range.from), calendar.day_start_ms(range.to),
          services.collector.current(connection, now_epoch_ms()));
      reply["key"] = key;
      reply["keys"] = keys_json(services.custom_data.keys(connection.base_url));
      // Only values and coverage are taken from the usage result; its other fields are not sent.
      reply["values"] = std::move(usage["values"]);
      reply["coverage"] = std::move(usage["coverage"]);
    } else {
      reply["keys"] = keys_json(services.custom_data.keys(connection.base_url));
    }
    return reply;
  });
}

}  // namespace tw
