/*
 * Routes for guard rules, the guard webhook setting, trips with their undo, and backtests of a
 * rule over a past window. Every rule body goes through valid_rule, which gathers check_rule's
 * problems plus an unknown connection id into one invalid_input. Path ids are parsed by id_of. The
 * settings reply masks the webhook URL and accepts that masked form back as meaning no change.
 * Writes pass the caller's name on to the store.
 */
#include <charconv>

#include "common/time_util.h"
#include "server/delivery/field_syntax.h"
#include "server/delivery/report_settings.h"
#include "server/errors/domain_error.h"
#include "server/guards/guard_service.h"
#include "server/http/router.h"
#include "server/routes/services.h"

namespace tw {
namespace {

using Json = nlohmann::ordered_json;

// 190 days is 16,416,000,000 ms, which is larger than int. Starting from int64_t{190} keeps the
// whole product in 64 bits.
constexpr int64_t kMaxBacktestMs = int64_t{190} * 24 * 60 * 60 * 1000;

// The id must be a positive decimal that fits in int64_t, else not_found naming what and the raw
// text. A [0-9]+ route still gets "0" and overflow refused here.
int64_t id_of(const ApiRequest& req, const char* what) {
  const std::string& text = req.params[0];
  int64_t id = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (ec != std::errc() || end != text.data() + text.size() || id < 1) {
    throw not_found(std::string("No ") + what + " " + text + ".");
  }
  return id;
}

// Every fault of the body at once, in one 400.
GuardRule valid_rule(Services& services, const Json& body) {
  // The connection is checked only when check_rule produced a rule, and its problem is added to
  // the same list.
  RuleCheck check = check_rule(body);
  if (check.rule && !services.connections.find(check.rule->connection_id)) {
    check.problems.push_back("\"connectionId\": no stored n8n connection has id " +
                             std::to_string(check.rule->connection_id) + ".");
  }
  if (!check.problems.empty()) {
    std::string message;
    // The problems are joined with single spaces into one message.
    for (const auto& problem : check.problems) message += (message.empty() ? "" : " ") + problem;
    throw invalid_input(message);
  }
  return *check.rule;
}

// A time stamp of the query or body; `fallback` when absent.
int64_t instant_of(const std::string& text, const char* name, std::optional<int64_t> fallback) {
  if (text.empty() && fallback) return *fallback;
  const auto ms = parse_iso8601_ms(text);
  if (!ms) {
    throw invalid_input(std::string("\"") + name +
                        "\" must be a time stamp such as 2026-12-01T00:00:00Z.");
  }
  return *ms;
}

std::string text_of(const Json& body, const char* name) {
  const auto found = body.find(name);
  // A missing or non-text field gives "", which instant_of then refuses when there is no fallback.
  return found != body.end() && found->is_string() ? found->get<std::string>() : "";
}

// Only the masked URL goes out. hasWebhook tells whether any URL is set.
Json settings_reply(const std::string& webhook_url) {
  return {{"webhookUrl", masked(webhook_url)}, {"hasWebhook", !webhook_url.empty()}};
}

std::string webhook_of(const Json& body, const std::string& current) {
  if (!body.is_object() || !body.contains("webhookUrl") || !body["webhookUrl"].is_string()) {
    throw invalid_input("\"webhookUrl\" must be a text (empty: none).");
  }
  const std::string url = body["webhookUrl"].get<std::string>();
  // An empty URL clears the webhook. Any other URL must be an http or https address within
  // kMaxSettingsTextBytes.
  if (url == masked(current)) return current;  // the masked form sent back unchanged
  if (!url.empty() && (url.size() > kMaxSettingsTextBytes || !is_web_url(url))) {
    throw invalid_input("\"webhookUrl\" must be an http:// or https:// address.");
  }
  return url;
}

// not_found gives not_found. already_undone and incomplete both give conflicts, the latter with
// n8n's detail. Only undone returns the trip.
Json undo_reply(const UndoOutcome& outcome) {
  switch (outcome.status) {
    case UndoStatus::not_found:
      throw not_found("No such trip.");
    case UndoStatus::already_undone:
      throw DomainError(ErrorKind::kConflict, "guard_trip_undone",
                        "This trip has already been undone.");
    case UndoStatus::incomplete:
      throw DomainError(ErrorKind::kConflict, "guard_undo_incomplete",
                        "Not everything was undone: " + outcome.detail);
    case UndoStatus::undone:
      break;
  }
  return outcome.trip;
}

// The function holds services by reference, so it must not be kept beyond the services' lifetime.
KnownWorkflows known_of(Services& services) {
  return [&services](const N8nConnection& c) { return services.collector.known_workflows(c); };
}

void add_trip_routes(Router& router, Services& services) {
  router.add("GET", "/api/guards/trips", [&services](const ApiRequest& req) {
    // from defaults to 0. to defaults to one millisecond after now, so trips stamped up to this
    // moment fall before it.
    const int64_t from = instant_of(req.query("from"), "from", 0);
    const int64_t to = instant_of(req.query("to"), "to", now_epoch_ms() + 1);
    return services.guards.store().trips(from, to);
  });
  router.add("POST", "/api/guards/trips/([^/]+)/undo", [&services](const ApiRequest& req) {
    return undo_reply(services.guards.undo(id_of(req, "trip"), req.caller.name));
  });
  router.add("POST", "/api/guards/backtest", [&services](const ApiRequest& req) {
    const Json body = req.json_body();
    if (!body.is_object()) throw invalid_input("The backtest must be a JSON object.");
    // A missing rule becomes null, which check_rule then reports as a problem with the rule.
    const GuardRule rule = valid_rule(services, body.value("rule", Json()));
    const int64_t from = instant_of(text_of(body, "from"), "from", std::nullopt);
    const int64_t to = instant_of(text_of(body, "to"), "to", std::nullopt);
    // For example, from 2026-01-01 to 2026-08-01 is 212 days and is refused.
    if (to <= from || to - from > kMaxBacktestMs) {
      throw invalid_input("\"to\" must be after \"from\", at most 190 days later.");
    }
    const Json trips = services.guards.backtest(rule, from, to, known_of(services));
    return Json{{"trips", trips}, {"count", trips.size()}};
  });
}

}  // namespace

void add_guard_routes(Router& router, Services& services) {
  // The routes below hold this store by reference, so services.guards must outlive the router.
  GuardStore& store = services.guards.store();
  router.add("GET", "/api/guards",
             [&services](const ApiRequest&) { return services.guards.rules_with_state(); });
  router.add("POST", "/api/guards", [&services, &store](const ApiRequest& req) {
    return rule_json(store.add(valid_rule(services, req.json_body()), req.caller.name));
  });
  router.add("GET", "/api/guards/settings",
             [&store](const ApiRequest&) { return settings_reply(store.webhook_url()); });
  router.add("PUT", "/api/guards/settings", [&store](const ApiRequest& req) {
    store.set_webhook_url(webhook_of(req.json_body(), store.webhook_url()), req.caller.name);
    return settings_reply(store.webhook_url());
  });
  add_trip_routes(router, services);
  // The [0-9]+ pattern keeps "settings" and "trips" from being taken as a guard id.
  router.add("PUT", "/api/guards/([0-9]+)", [&services, &store](const ApiRequest& req) {
    const int64_t id = id_of(req, "guard");
    // replace gives nothing for an unknown id, and that becomes not_found.
    const auto saved = store.replace(id, valid_rule(services, req.json_body()), req.caller.name);
    if (!saved) throw not_found("No guard " + std::to_string(id) + ".");
    return rule_json(*saved);
  });
  router.add("DELETE", "/api/guards/([0-9]+)", [&store](const ApiRequest& req) {
    const int64_t id = id_of(req, "guard");
    if (!store.remove(id)) throw not_found("No guard " + std::to_string(id) + ".");
    return Json{{"ok", true}};
  });
}

}  // namespace tw
