// The service's own facts and its monitoring endpoints: what it runs on, its
// metrics for Prometheus, and the probes of a process supervisor or load
// balancer (alive; able to reach its database).

#include <limits>
#include <set>

#include "common/app_identity.h"
#include "server/errors/domain_error.h"
#include "server/http/router.h"
#include "server/metrics/exposition.h"
#include "server/metrics/ledger_metrics.h"
#include "server/metrics/operation_metrics.h"
#include "server/routes/services.h"

namespace tw {
namespace {

using Json = nlohmann::ordered_json;

// The most distinct customData keys one scrape may ask for.
constexpr size_t kMaxCustomDataKeys = 10;

// The custom-data keys whose values the scrape asks for ("customData", repeated).
std::vector<std::string> custom_data_keys_of(const ApiRequest& req) {
  // A set drops repeats and sorts the keys, so "customData=a&customData=a" counts once and the
  // keys come out in order.
  std::set<std::string> keys;
  for (size_t i = 0; i < req.http.get_param_value_count("customData"); ++i) {
    std::string key = req.http.get_param_value("customData", i);
    // An empty value is rejected rather than skipped.
    if (key.empty()) throw invalid_input("\"customData\" must name a custom-data key.");
    keys.insert(std::move(key));
  }
  // The limit counts keys after repeats are dropped, so twelve parameters naming ten distinct keys
  // pass, while eleven distinct keys fail.
  if (keys.size() > kMaxCustomDataKeys) {
    throw invalid_input("At most " + std::to_string(kMaxCustomDataKeys) +
                        " customData keys at once.");
  }
  return {keys.begin(), keys.end()};
}

std::string metrics_text(Services& services, const std::vector<std::string>& custom_data_keys) {
  // The connection list is read once and given to both the ledger and collector metrics, so both
  // describe the same connections.
  const std::vector<StoredConnection> stored = services.connections.all();
  // Lets the ledger metrics ask the collector which workflows it knows for each connection.
  const KnownWorkflows known = [&services](const N8nConnection& connection) {
    return services.collector.known_workflows(connection);
  };
  const PriceLookup prices = services.pricing.lookup();
  std::vector<MetricFamily> families =
      ledger_metrics({services.db, stored, known, prices, custom_data_keys});
  for (auto& family : collector_metrics(services.collector.rounds(), stored)) {
    families.push_back(std::move(family));
  }
  // Trip metrics cover every stored trip from time 0 up to the largest int64.
  families.push_back(
      guard_trip_metrics(services.guard_store.trips(0, std::numeric_limits<int64_t>::max())));
  // Request durations are added last, after the ledger, collector and guard families.
  families.push_back(services.request_durations.family());
  return exposition_text(families);
}

}  // namespace

void add_service_routes(Router& router, Services& services) {
  router.add("GET", "/api/service", [&services](const ApiRequest&) {
    // Facts about the service itself: the app version, the database engine, whether the collector
    // runs, and the count of stored connections.
    return Json{{"version", kAppVersion},
                {"database", services.db.engine()},
                {"collector", services.runs_collector()},
                {"connections", services.connections.all().size()}};
  });
  router.add_text("GET", "/metrics", [&services](const ApiRequest& req) {
    return TextReply{kExpositionContentType, metrics_text(services, custom_data_keys_of(req))};
  });
  // Answers "up" without touching the database; readiness is checked separately, below.
  router.add("GET", "/healthz", [](const ApiRequest&) { return Json{{"status", "up"}}; });
  router.add("GET", "/readyz", [&services](const ApiRequest&) {
    try {
      services.db.ping();
    } catch (const std::exception& e) {
      throw DomainError(ErrorKind::kUnavailable, "database_unreachable",
                        std::string("The database does not answer: ") + e.what());
    }
    return Json{{"status", "ready"}};
  });
}

}  // namespace tw
