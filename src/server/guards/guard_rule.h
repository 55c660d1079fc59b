#pragma once
// A spend guard's rule: what it watches (one workflow, the whole instance, or
// the runs tagged with one custom-data value), what it measures (cost or
// tokens over a window, or a spike of the last hour's cost), the threshold, the
// action and the cooldown. Checked field by field, so that a bad body is
// answered with every fault at once.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace tw {

struct GuardScope {
  std::string type;  // "workflow", "instance" or "customData"
  std::string workflow_id;
  std::string key;  // customData
  std::string value;
};

struct GuardMeasure {
  std::string type;      // "cost", "tokens" or "spike"
  std::string window;    // "10m", "1h", "24h" or "month"; cost and tokens
  double factor = 0;     // spike
  double floor_usd = 0;  // spike
};

struct GuardAction {
  std::string type;  // "notify", "deactivate" or "switchModel"
  std::string model;
  std::string credential_id;  // empty: the nodes keep theirs
};

struct GuardRule {
  int64_t id = 0;
  std::string name;
  int64_t connection_id = 0;
  bool enabled = true;
  GuardScope scope;
  GuardMeasure measure;
  double threshold = 0;  // dollars or tokens; a spike's comes from its history
  GuardAction action;
  double cooldown_minutes = 0;

  int64_t cooldown_ms() const { return static_cast<int64_t>(cooldown_minutes * 60000); }
};

struct RuleCheck {
  std::optional<GuardRule> rule;      // when no problem was found
  std::vector<std::string> problems;  // one per bad field
};

// A rule as sent by the page (its "id" is ignored).
RuleCheck check_rule(const nlohmann::ordered_json& body);

nlohmann::ordered_json rule_json(const GuardRule& rule);

// A window's length; nullopt for "month", which the report settings' zone cuts.
std::optional<int64_t> window_ms(const std::string& window);

}  // namespace tw
