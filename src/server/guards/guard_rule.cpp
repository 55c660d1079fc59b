/*
 * Checks a guard rule sent as JSON and turns it into a GuardRule, collecting every problem found
 * instead of stopping at the first one. A Reader appends a message for each bad field and returns
 * a neutral value, so the reading goes on. The scope, the measure and the action are each read by
 * their "type", which decides which other fields are required. `rule_json` writes a rule back in
 * the same shape, and `window_ms` gives the length of a fixed window.
 */
#include "server/guards/guard_rule.h"

#include <cmath>

namespace tw {
namespace {

using Json = nlohmann::ordered_json;

constexpr size_t kMaxText = 512;
constexpr double kMaxCooldownMinutes = 525600;  // a year

// Each reader reports a problem under its dotted path and returns "", 0 or an empty object, so the
// following checks still run and every fault is listed.
class Reader {
 public:
  explicit Reader(std::vector<std::string>& problems) : problems_(problems) {}

  // A field set to null counts as missing.
  const Json* field(const Json& object, const std::string& path, const std::string& name) {
    const auto found = object.find(name);
    if (found == object.end() || found->is_null()) {
      problems_.push_back("\"" + path + "\" is missing.");
      return nullptr;
    }
    return &*found;
  }

  // A text must be a string of 1 to 512 bytes; any other type fails the same way.
  std::string text(const Json& object, const std::string& path, const std::string& name) {
    const Json* value = field(object, path, name);
    if (!value) return "";
    if (!value->is_string() || value->get_ref<const std::string&>().empty() ||
        value->get_ref<const std::string&>().size() > kMaxText) {
      problems_.push_back("\"" + path + "\" must be a text of 1 to " + std::to_string(kMaxText) +
                          " bytes.");
      return "";
    }
    return value->get<std::string>();
  }

  // A value that is not a string never matches. The message lists the options, for example:
  // "measure.window" must be one of 10m, 1h, 24h, month.
  std::string choice(const Json& object, const std::string& path, const std::string& name,
                     const std::vector<std::string>& allowed) {
    const Json* value = field(object, path, name);
    if (!value) return "";
    for (const auto& option : allowed) {
      if (value->is_string() && value->get<std::string>() == option) return option;
    }
    std::string list;
    for (const auto& option : allowed) list += (list.empty() ? "" : ", ") + option;
    problems_.push_back("\"" + path + "\" must be one of " + list + ".");
    return "";
  }

  // The bounds are inclusive, and integers are read as doubles. NaN and infinities are refused,
  // and the bounds in the message are written as JSON numbers.
  double number(const Json& object, const std::string& path, const std::string& name, double low,
                double high) {
    const Json* value = field(object, path, name);
    if (!value) return 0;
    if (!value->is_number() || !std::isfinite(value->get<double>()) || value->get<double>() < low ||
        value->get<double>() > high) {
      problems_.push_back("\"" + path + "\" must be a number from " + fmt(low) + " to " +
                          fmt(high) + ".");
      return 0;
    }
    return value->get<double>();
  }

  // Only top-level parts are read here, so the name also serves as the path.
  const Json& object(const Json& parent, const std::string& name) {
    // A static empty object is returned by reference, so the reference stays valid after the call.
    static const Json kEmpty = Json::object();
    const Json* value = field(parent, name, name);
    if (!value) return kEmpty;
    if (!value->is_object()) {
      problems_.push_back("\"" + name + "\" must be an object.");
      return kEmpty;
    }
    return *value;
  }

  void fault(std::string problem) { problems_.push_back(std::move(problem)); }

 private:
  static std::string fmt(double value) { return Json(value).dump(); }
  std::vector<std::string>& problems_;
};

// One of the rule's typed parts ("scope", "measure", "action"): its object
// and its "type", empty when either is missing or bad.
struct Part {
  const Json& json;
  std::string type;
};

// A missing or non-object part gets one message from object(); its type is then left empty, and no
// typed fields are read for it.
Part typed_part(Reader& r, const Json& body, const std::string& name,
                const std::vector<std::string>& types) {
  const Json& part = r.object(body, name);
  // A missing or bad part is told once, not once more for its type.
  const auto given = body.find(name);
  if (given == body.end() || !given->is_object()) return {part, ""};
  return {part, r.choice(part, name + ".type", "type", types)};
}

GuardScope read_scope(Reader& r, const Json& body) {
  const auto [scope, type] = typed_part(r, body, "scope", {"workflow", "instance", "customData"});
  GuardScope out;
  out.type = type;
  if (out.type == "workflow") out.workflow_id = r.text(scope, "scope.workflowId", "workflowId");
  if (out.type == "customData") {
    out.key = r.text(scope, "scope.key", "key");
    out.value = r.text(scope, "scope.value", "value");
  }
  return out;
}

GuardMeasure read_measure(Reader& r, const Json& body) {
  const auto [measure, type] = typed_part(r, body, "measure", {"cost", "tokens", "spike"});
  GuardMeasure out;
  out.type = type;
  if (out.type == "cost" || out.type == "tokens") {
    out.window = r.choice(measure, "measure.window", "window", {"10m", "1h", "24h", "month"});
  } else if (out.type == "spike") {
    out.factor = r.number(measure, "measure.factor", "factor", 1, 1000);
    out.floor_usd = r.number(measure, "measure.floorUsd", "floorUsd", 0, 1e9);
  }
  return out;
}

GuardAction read_action(Reader& r, const Json& body) {
  const auto [action, type] =
      typed_part(r, body, "action", {"notify", "deactivate", "switchModel"});
  GuardAction out;
  out.type = type;
  if (out.type != "switchModel") return out;
  out.model = r.text(action, "action.model", "model");
  // A model starting with '=' is refused, because it would be an n8n expression.
  if (!out.model.empty() && out.model.front() == '=') {
    r.fault("\"action.model\" must be a model name, not an n8n expression.");
  }
  // credentialId is optional: absent and null both leave it empty, and rule_json then leaves it
  // out.
  if (action.contains("credentialId") && !action["credentialId"].is_null()) {
    out.credential_id = r.text(action, "action.credentialId", "credentialId");
  }
  return out;
}

}  // namespace

RuleCheck check_rule(const Json& body) {
  RuleCheck check;
  if (!body.is_object()) {
    check.problems.push_back("The rule must be a JSON object.");
    return check;
  }
  Reader r(check.problems);
  GuardRule rule;
  rule.name = r.text(body, "name", "name");
  rule.connection_id =
      static_cast<int64_t>(r.number(body, "connectionId", "connectionId", 1, 9e15));
  if (body.contains("connectionId") && body["connectionId"].is_number_float() &&
      std::trunc(body["connectionId"].get<double>()) != body["connectionId"].get<double>()) {
    r.fault("\"connectionId\" must be a whole number.");
  }
  // An absent or null "enabled" means enabled.
  if (!body.contains("enabled") || body["enabled"].is_null()) {
    rule.enabled = true;
  } else if (body["enabled"].is_boolean()) {
    rule.enabled = body["enabled"].get<bool>();
  } else {
    r.fault("\"enabled\" must be true or false.");
  }
  rule.scope = read_scope(r, body);
  rule.measure = read_measure(r, body);
  // A spike's threshold comes from the hours before it.
  if (rule.measure.type == "cost" || rule.measure.type == "tokens") {
    // A spike rule reads no threshold, so its threshold keeps the type's default.
    rule.threshold = r.number(body, "threshold", "threshold", 0, 1e15);
  }
  rule.action = read_action(r, body);
  rule.cooldown_minutes =
      r.number(body, "cooldownMinutes", "cooldownMinutes", 0, kMaxCooldownMinutes);
  // The rule is filled in only when no problem was found.
  if (check.problems.empty()) check.rule = std::move(rule);
  return check;
}

// Writes back the fields that check_rule reads, in the same shape and types, plus "id", which
// check_rule ignores. The threshold is left out for spike rules.
Json rule_json(const GuardRule& rule) {
  Json scope = {{"type", rule.scope.type}};
  if (rule.scope.type == "workflow") scope["workflowId"] = rule.scope.workflow_id;
  if (rule.scope.type == "customData") {
    scope["key"] = rule.scope.key;
    scope["value"] = rule.scope.value;
  }
  Json measure = {{"type", rule.measure.type}};
  if (rule.measure.type == "spike") {
    measure["factor"] = rule.measure.factor;
    measure["floorUsd"] = rule.measure.floor_usd;
  } else {
    measure["window"] = rule.measure.window;
  }
  Json action = {{"type", rule.action.type}};
  if (rule.action.type == "switchModel") {
    action["model"] = rule.action.model;
    if (!rule.action.credential_id.empty()) action["credentialId"] = rule.action.credential_id;
  }
  Json out = {{"id", rule.id},           {"name", rule.name}, {"connectionId", rule.connection_id},
              {"enabled", rule.enabled}, {"scope", scope},    {"measure", measure}};
  if (rule.measure.type != "spike") out["threshold"] = rule.threshold;
  out["action"] = action;
  out["cooldownMinutes"] = rule.cooldown_minutes;
  return out;
}

// "month" and any unknown window give nullopt; measure_start then begins at the start of the
// calendar month.
std::optional<int64_t> window_ms(const std::string& window) {
  if (window == "10m") return 10 * 60 * 1000;
  if (window == "1h") return 60 * 60 * 1000;
  if (window == "24h") return 24 * 60 * 60 * 1000;
  return std::nullopt;
}

}  // namespace tw
