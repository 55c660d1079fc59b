/*
 * Serves the stats dataset for one id named in the path, on the request's n8n server. Query
 * parameters give the window, sample size, freshness and time zone, and the JSON body gives the
 * node map. Every parameter is parsed and bounded before the connection is resolved. The collector
 * is then asked how current its data is. A connection that is not stored and has no current data
 * is handed to the collector to keep current.
 */
#include <charconv>

#include "common/time_util.h"
#include "server/errors/domain_error.h"
#include "server/http/router.h"
#include "server/ledger/calendar.h"
#include "server/ledger/stats_service.h"
#include "server/routes/request_connection.h"
#include "server/routes/request_zone.h"
#include "server/routes/services.h"

namespace tw {
namespace {

constexpr int kMaxDays = 400;
constexpr int kMaxSample = 5000;

// Rejects an empty text and any trailing characters ("5x"); a leading "-" parses ("-3" gives -3),
// so callers check the range.
std::optional<int> whole_number(std::string_view text) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "180d": the days of the window.
int days_of(const ApiRequest& req) {
  const std::string range = req.query("range");
  // With no range, the window is 180 days.
  if (range.empty()) return 180;
  // "30d" gives 30. "30" without the suffix, and "d" alone (whose number part is empty), are both
  // rejected.
  auto days = range.back() == 'd'
                  ? whole_number(std::string_view(range).substr(0, range.size() - 1))
                  : std::nullopt;
  if (!days || *days < 1 || *days > kMaxDays) {
    throw invalid_input("\"range\" must be a number of days such as 180d (at most " +
                        std::to_string(kMaxDays) + "d).");
  }
  return *days;
}

int sample_of(const ApiRequest& req) {
  const std::string text = req.query("sample");
  // With no sample given, the sample is 0.
  if (text.empty()) return 0;
  auto sample = whole_number(text);
  if (!sample || *sample < 0 || *sample > kMaxSample) {
    throw invalid_input("\"sample\" must be a whole number from 0 to " +
                        std::to_string(kMaxSample) + ".");
  }
  return *sample;
}

}  // namespace

void add_stats_routes(Router& router, Services& services) {
  router.add("POST", "/api/stats/([^/]+)", [&services](const ApiRequest& req) {
    StatsQuery query;
    query.days = days_of(req);
    query.sample = sample_of(req);
    // Only "1" or "true" turns fresh on.
    query.fresh = req.query("fresh") == "1" || req.query("fresh") == "true";
    query.node_map = node_map_from(req.json_body());
    query.zone = zone_of(req);
    const N8nConnection connection = connection_of(req, services.connections);
    query.collected_at_ms =
        services.collector.current_as_of(connection, req.params[0], now_epoch_ms());
    // Stored connections are followed anyway; others while the service runs.
    if (!query.collected_at_ms && !services.connections.find(connection)) {
      services.collector.keep_current(connection);
    }
    return services.stats.dataset(connection, req.params[0], query);
  });
}

}  // namespace tw
