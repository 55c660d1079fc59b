// A guard rule checked field by field: each bad field named in its own
// problem, all of them at once, and a good rule kept as sent.

#include "server/guards/guard_rule.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

using Json = nlohmann::ordered_json;

// Tests check_rule, which turns a JSON guard rule into a RuleCheck holding either a parsed rule or
// a list of problems. good_rule supplies a rule that passes. with() derives a copy that differs at
// exactly one JSON pointer, so each bad case should give one problem. The last test checks that
// several faults are reported together rather than stopping at the first. It also checks that
// rule_json rebuilds JSON from a checked rule and leaves out what the rule does not need.
Json good_rule() {
  return Json::parse(R"({"name": "Runaway", "connectionId": 1, "enabled": true,
    "scope": {"type": "workflow", "workflowId": "w1"},
    "measure": {"type": "cost", "window": "10m"}, "threshold": 5,
    "action": {"type": "deactivate"}, "cooldownMinutes": 60})");
}

// A discarded value, which parsing never produces, marks a deletion: the pointer's last token is
// erased from its parent, e.g. "/scope/workflowId" erases "workflowId" from rule["scope"]. Any
// other value is written at the pointer, and operator[] creates the path if it is absent.
Json with(const std::string& pointer, const Json& value) {
  Json rule = good_rule();
  const Json::json_pointer at(pointer);
  if (value.is_discarded()) {
    rule[at.parent_pointer()].erase(at.back());
  } else {
    rule[at] = value;
  }
  return rule;
}

TEST(GuardRuleTest, AGoodRuleIsKeptAsSent) {
  const RuleCheck check = check_rule(good_rule());
  ASSERT_TRUE(check.rule) << check.problems.front();
  Json expected = good_rule();
  expected["id"] = 0;
  Json kept = rule_json(*check.rule);
  EXPECT_EQ(kept["scope"], expected["scope"]);
  EXPECT_EQ(kept["measure"], expected["measure"]);
  // nlohmann compares numbers by value across integer and float types, so these hold whether
  // rule_json writes 5 or 5.0.
  EXPECT_EQ(kept["threshold"], 5.0);
  EXPECT_EQ(kept["cooldownMinutes"], 60.0);
}

TEST(GuardRuleTest, EachBadFieldIsNamed) {
  struct Case {
    Json rule;
    std::string problem;
  };
  // A default discarded value; passed to with(), it removes the field instead of setting it.
  const Json missing = Json::value_t::discarded;
  // Expected problems are matched as substrings, so a case like the model expression checks only
  // that its phrase appears somewhere in the message.
  const std::vector<Case> cases = {
      {with("/name", ""), "\"name\" must be a text"},
      {with("/name", missing), "\"name\" is missing"},
      {with("/connectionId", "1"), "\"connectionId\" must be a number"},
      {with("/connectionId", 1.5), "\"connectionId\" must be a whole number"},
      {with("/enabled", "yes"), "\"enabled\" must be true or false"},
      {with("/scope", "w1"), "\"scope\" must be an object"},
      {with("/scope", Json::object()), "\"scope.type\" is missing"},
      {with("/scope/type", "folder"),
       "\"scope.type\" must be one of workflow, instance, customData"},
      {with("/scope/workflowId", missing), "\"scope.workflowId\" is missing"},
      {with("/scope", Json{{"type", "customData"}, {"key", "customer"}}),
       "\"scope.value\" is missing"},
      {with("/measure/window", "5m"), "\"measure.window\" must be one of 10m, 1h, 24h, month"},
      {with("/measure", Json{{"type", "spike"}, {"factor", 0.5}, {"floorUsd", 1}}),
       "\"measure.factor\" must be a number from 1"},
      {with("/measure", Json{{"type", "spike"}, {"factor", 3}}), "\"measure.floorUsd\" is missing"},
      {with("/threshold", -1), "\"threshold\" must be a number from 0"},
      {with("/threshold", missing), "\"threshold\" is missing"},
      {with("/action/type", "delete"),
       "\"action.type\" must be one of notify, deactivate, switchModel"},
      {with("/action", Json{{"type", "switchModel"}}), "\"action.model\" is missing"},
      {with("/action", Json{{"type", "switchModel"}, {"model", "={{ $json.m }}"}}),
       "not an n8n expression"},
      {with("/action",
            Json{{"type", "switchModel"}, {"model", "gpt-4o-mini"}, {"credentialId", 7}}),
       "\"action.credentialId\" must be a text"},
      {with("/cooldownMinutes", "1h"), "\"cooldownMinutes\" must be a number"},
      {Json::array(), "The rule must be a JSON object"},
  };
  // Every case must fail with exactly one problem; ASSERT_EQ ends the test at the first case that
  // breaks this, leaving the later cases unchecked.
  for (const auto& c : cases) {
    const RuleCheck check = check_rule(c.rule);
    EXPECT_FALSE(check.rule) << c.rule.dump();
    ASSERT_EQ(check.problems.size(), 1u) << c.rule.dump();
    EXPECT_NE(check.problems[0].find(c.problem), std::string::npos)
        << check.problems[0] << " / " << c.problem;
  }
}

TEST(GuardRuleTest, AllFaultsAreToldAtOnceAndASpikeNeedsNoThreshold) {
  Json rule = good_rule();
  rule["name"] = 3;
  rule["threshold"] = "five";
  // A null cooldown counts as a fault, making three problems with the bad name and threshold.
  rule["cooldownMinutes"] = nullptr;
  EXPECT_EQ(check_rule(rule).problems.size(), 3u);

  Json spike = good_rule();
  // A spike measure needs no threshold, so removing it still leaves a valid rule, and rule_json
  // then omits the key.
  spike.erase("threshold");
  spike["measure"] = {{"type", "spike"}, {"factor", 3}, {"floorUsd", 2}};
  const RuleCheck check = check_rule(spike);
  ASSERT_TRUE(check.rule);
  EXPECT_FALSE(rule_json(*check.rule).contains("threshold"));
}

}  // namespace
}  // namespace tw
