/*
 * Runs the spend guards against the ledger and n8n. run takes the acting_ lock and passes every
 * enabled rule to evaluate, which loads the scope's priced calls, asks crossing_at for a crossing,
 * claims a trip in the store (where the cooldown is checked), lets act switch or deactivate
 * workflows through GuardActions, and has tell send the mail and the webhook post. undo takes the
 * same lock and reverses each done workflow outcome of a stored trip, while backtest replays a
 * rule over past calls without claiming or acting. A trip moves between these steps as one JSON
 * record that each step extends and the store keeps.
 */
#include "server/guards/guard_service.h"

#include <date/tz.h>

#include "common/time_util.h"
#include "server/delivery/notice_mail.h"
#include "server/guards/guard_calls.h"
#include "server/guards/guard_measure.h"
#include "server/guards/guard_notice.h"
#include "server/pricing/price_lookup.h"
#include "server/reports/report_period.h"

namespace tw {
namespace {

using Json = nlohmann::ordered_json;

// An unknown or unset zone name falls back to whatever report_zone gives for an empty name.
const date::time_zone& zone_of(const ReportSettings& settings) {
  const date::time_zone* zone = report_zone(settings.timezone);
  return zone ? *zone : *report_zone("");
}

// A spike is reported over the last hour whatever its measure.window holds; cost and tokens report
// their own window.
std::string window_of(const GuardRule& rule) {
  return rule.measure.type == "spike" ? "1h" : rule.measure.window;
}

// The unit is tokens only for token rules; cost and spike rules both measure dollars.
Json crossing_json(const GuardRule& rule, const Crossing& crossing) {
  return {{"ruleId", rule.id},
          {"ruleName", rule.name},
          {"connectionId", rule.connection_id},
          {"at", format_iso8601_ms(crossing.at_ms)},
          {"measured", crossing.measured},
          {"threshold", crossing.threshold},
          {"unit", rule.measure.type == "tokens" ? "tokens" : "usd"},
          {"window", window_of(rule)},
          {"workflowIds", crossing.workflow_ids}};
}

// The trip's result from its workflows': failed when any failed, skipped when
// any was skipped, else done; the detail names each workflow that was not done.
void sum_up(Json& trip) {
  const Json& outcomes = trip["workflows"];
  std::string result = "done";
  std::string detail;
  for (const auto& outcome : outcomes) {
    const std::string r = outcome.value("result", "");
    if (r == "done") continue;
    // Worked order: outcomes done, skipped, failed give skipped and then failed; failed followed
    // by skipped stays failed, because skipped only replaces done.
    if (r == "failed" || result == "done") result = r;
    detail += (detail.empty() ? "" : " ") + outcome.value("workflowId", "") + ": " +
              outcome.value("detail", "");
  }
  // A notify trip has no workflow outcomes and stays done with an empty detail; any other action
  // with no outcomes is skipped.
  if (outcomes.empty() && trip["action"].value("type", "") != "notify") {
    result = "skipped";
    detail = "No workflow of the scope had calls in the window.";
  }
  trip["result"] = result;
  trip["detail"] = detail;
}

}  // namespace

GuardService::GuardService(GuardServiceParts parts, std::function<int64_t()> clock)
    : parts_(std::move(parts)), clock_(std::move(clock)) {}

void GuardService::run(const KnownWorkflows& known) {
  std::lock_guard lock(acting_);
  // One time is taken for the whole round, so every rule is measured at the same instant.
  const int64_t now = clock_();
  for (const auto& rule : parts_.store.rules()) {
    if (!rule.enabled) continue;
    try {
      // A throw from one rule is swallowed so the remaining rules still run this round; a throw
      // after claim_trip leaves the stored trip as claimed, failed.
      evaluate(rule, known, now);
    } catch (const std::exception&) {
      // A busy database or an unreachable n8n: the next round measures again.
    }
  }
}

void GuardService::evaluate(const GuardRule& rule, const KnownWorkflows& known, int64_t now_ms) {
  const auto stored = parts_.connections.find(rule.connection_id);
  // A rule whose connection was removed is passed over without a trip.
  if (!stored) return;
  const N8nConnection& connection = stored->connection;
  const date::time_zone& zone = zone_of(parts_.report_settings.load());
  const PriceLookup prices = parts_.pricing.lookup();
  // The end is now_ms + 1 so that, with an end-exclusive range, a call stamped exactly now still
  // counts.
  const CallSeries calls(guard_calls(parts_.ledger, connection.base_url, rule.scope,
                                     measure_start(rule, now_ms, zone), now_ms + 1, prices,
                                     known(connection)));
  const auto crossing = crossing_at(rule, calls, now_ms, zone);
  if (!crossing) return;
  Json trip = crossing_json(rule, *crossing);
  trip["action"] = rule_json(rule)["action"];
  // Claimed as failed: a stop before the action ends leaves it said so, not repeated.
  trip["result"] = "failed";
  trip["detail"] = "The service stopped before the action ended.";
  trip["undoneAt"] = nullptr;
  // Nullopt means the rule tripped within its cooldown, or at this same instant when the cooldown
  // is 0; nothing is acted on or told.
  const auto id = parts_.store.claim_trip(rule.id, now_ms, rule.cooldown_ms(), trip);
  if (!id) return;
  trip["id"] = *id;
  trip = act(rule, connection, std::move(trip));
  // Stored before telling, so a failure inside tell still leaves the action's real outcome instead
  // of the claimed failure; the second update adds what tell recorded under notified.
  parts_.store.update_trip(*id, trip, std::nullopt);
  tell(trip);
  parts_.store.update_trip(*id, trip, std::nullopt);
}

Json GuardService::act(const GuardRule& rule, const N8nConnection& connection, Json trip) {
  GuardActions actions(parts_.actions, connection);
  Json outcomes = Json::array();
  if (rule.action.type != "notify") {
    // A workflow scope always acts on its own workflow; instance and customData scopes act on each
    // workflow the crossing named.
    const std::vector<std::string> targets =
        rule.scope.type == "workflow" ? std::vector<std::string>{rule.scope.workflow_id}
                                      : trip["workflowIds"].get<std::vector<std::string>>();
    for (const auto& id : targets) outcomes.push_back(actions.act(rule, id));
  }
  trip["workflows"] = outcomes;
  sum_up(trip);
  return trip;
}

void GuardService::tell(Json& trip) {
  const ReportSettings settings = parts_.report_settings.load();
  const std::string line = trip_line(trip, settings.lang);
  Json told = Json::object();
  try {
    // A failed send is kept as its error text, so the webhook is still tried.
    const MailResult sent = parts_.mailer.send(
        settings, guard_trip_mail(trip.value("ruleName", ""), line, settings.lang), "");
    told["mail"] = sent.ok ? "sent" : sent.error;
  } catch (const std::exception& e) {
    told["mail"] = e.what();  // no recipient or no transport set up
  }
  const std::string webhook = parts_.store.webhook_url();
  // With no webhook set, notified holds only the mail result.
  if (!webhook.empty()) {
    const std::string error = post_trip(parts_.actions.http, webhook, line, trip);
    told["webhook"] = error.empty() ? "sent" : error;
  }
  trip["notified"] = told;
}

UndoOutcome GuardService::undo(int64_t trip_id, const std::string& author) {
  std::lock_guard lock(acting_);
  auto trip = parts_.store.trip(trip_id);
  if (!trip) return {UndoStatus::not_found, Json(), ""};
  // An undone trip is returned as stored and not touched again.
  if (!trip->value("undoneAt", Json()).is_null()) return {UndoStatus::already_undone, *trip, ""};
  // The trip keeps its connection, so that it is undone after its rule is gone.
  const auto stored = parts_.connections.find(trip->value("connectionId", int64_t{0}));
  Json outcomes = trip->value("workflows", Json::array());
  std::string detail;
  for (auto& outcome : outcomes) {
    // Only outcomes that succeeded and are not yet undone are reversed, so a second undo after an
    // incomplete one retries just the rest.
    if (outcome.value("result", "") != "done" || outcome.value("undone", false)) continue;
    if (!stored) {
      detail += "The trip's n8n connection was removed; undo it in n8n. ";
      // One message covers every remaining outcome, since none of them can be reached.
      break;
    }
    GuardActions actions(parts_.actions, stored->connection);
    outcome = actions.undo(outcome, trip->value("ruleName", ""), author);
    if (!outcome.value("undone", false)) {
      detail += outcome.value("workflowId", "") + ": " + outcome.value("undoDetail", "") + " ";
    }
  }
  (*trip)["workflows"] = outcomes;
  std::optional<int64_t> undone_at;
  // undoneAt and undoneBy are set only when nothing was left undone; an incomplete undo stores the
  // updated outcomes with undone_at null, so the trip can be undone again.
  if (detail.empty()) {
    undone_at = clock_();
    (*trip)["undoneAt"] = format_iso8601_ms(*undone_at);
    (*trip)["undoneBy"] = author;
  }
  parts_.store.update_trip(trip_id, *trip, undone_at);
  // Drops the trailing space that each detail part ends with.
  if (!detail.empty()) detail.pop_back();
  return {detail.empty() ? UndoStatus::undone : UndoStatus::incomplete, *trip, detail};
}

Json GuardService::backtest(const GuardRule& rule, int64_t from_ms, int64_t to_ms,
                            const KnownWorkflows& known) {
  Json out = Json::array();
  const auto stored = parts_.connections.find(rule.connection_id);
  if (!stored) return out;
  const date::time_zone& zone = zone_of(parts_.report_settings.load());
  const PriceLookup prices = parts_.pricing.lookup();
  const CallSeries calls(guard_calls(parts_.ledger, stored->connection.base_url, rule.scope,
                                     measure_start(rule, from_ms, zone), to_ms, prices,
                                     known(stored->connection)));
  // Only crossings come back; nothing is claimed, acted on or sent.
  for (const auto& crossing : tw::backtest(rule, calls, from_ms, to_ms, zone)) {
    out.push_back(crossing_json(rule, crossing));
  }
  return out;
}

Json GuardService::rules_with_state() {
  // Last trips are read in one query and matched by rule id, so a rule that never tripped gets
  // null.
  const auto last = parts_.store.last_trips();
  Json out = Json::array();
  for (const auto& rule : parts_.store.rules()) {
    Json entry = rule_json(rule);
    const auto found = last.find(rule.id);
    entry["lastTrip"] = found == last.end() ? Json() : found->second;
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace tw
