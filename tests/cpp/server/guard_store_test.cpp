// The guards' rules and trips as stored, on each engine.

#include "server/guards/guard_store.h"

#include <gtest/gtest.h>

#include "common/time_util.h"
#include "support/engine_database.h"

namespace tw {
namespace {

using Json = nlohmann::ordered_json;

// Runs the GuardStore tests once per database engine. Each fixture gets its own database, a
// settings store, and a GuardStore whose webhook is sealed with a fresh random key. rule_named
// builds valid rules through check_rule rather than by hand. The tests cover rules added, replaced
// and removed by id, and cooldown claims that survive reopening the database. They also cover trip
// records and their listing order, and the sealed webhook. kMinute is one minute in milliseconds.
constexpr int64_t kMinute = 60 * 1000;

// If the check fails, the failure is recorded and a default GuardRule is returned so that the
// calling test can go on.
GuardRule rule_named(const std::string& name) {
  const RuleCheck check = check_rule({{"name", name},
                                      {"connectionId", 1},
                                      {"scope", {{"type", "instance"}}},
                                      {"measure", {{"type", "cost"}, {"window", "1h"}}},
                                      {"threshold", 5},
                                      {"action", {{"type", "notify"}}},
                                      {"cooldownMinutes", 60}});
  EXPECT_TRUE(check.problems.empty()) << Json(check.problems).dump();
  return check.rule.value_or(GuardRule{});
}

class GuardStoreTest : public ::testing::TestWithParam<test::Engine> {
 protected:
  // Members are built in declaration order, so db and settings exist before the store that uses
  // them.
  test::EngineDatabase db{GetParam()};
  SettingsStore settings{*db};
  // Kept as a member so a store opened later on the same database can be given the same key.
  SealingKey key = SealingKey::random();
  GuardStore store{*db, settings, SecretBox(key)};
};

TEST_P(GuardStoreTest, RulesAreAddedReplacedAndRemovedByTheirIds) {
  const GuardRule first = store.add(rule_named("first"), "");
  const GuardRule second = store.add(rule_named("second"), "");
  EXPECT_GT(second.id, first.id);

  GuardRule renamed = rule_named("renamed");
  ASSERT_TRUE(store.replace(first.id, renamed, ""));
  EXPECT_EQ(store.rule(first.id)->name, "renamed");
  // Replacing an unknown id answers false instead of adding a rule.
  EXPECT_FALSE(store.replace(second.id + 100, renamed, "")) << "no such rule";

  EXPECT_TRUE(store.remove(second.id));
  EXPECT_FALSE(store.remove(second.id));
  EXPECT_FALSE(store.rule(second.id));
  ASSERT_EQ(store.rules().size(), 1u);
  EXPECT_EQ(store.rules()[0].id, first.id);
}

TEST_P(GuardStoreTest, ACooldownHoldsAcrossARestart) {
  const int64_t at = *parse_iso8601_ms("2026-12-14T12:00:00Z");
  // claim_trip answers a trip id, or nothing while the same rule is still within its cooldown.
  ASSERT_TRUE(store.claim_trip(1, at, 60 * kMinute, Json::object()));
  // A second handle on the same database, so every refusal below must come from stored rows.
  const auto reopened = db.open();
  SettingsStore settings_again(*reopened);
  GuardStore again(*reopened, settings_again, SecretBox(key));
  EXPECT_FALSE(again.claim_trip(1, at, 60 * kMinute, Json::object()));  // the same round again
  // Trace with a 60-minute cooldown: rule 1 is refused at the same instant and 59 minutes later.
  // Rule 2 is allowed, since cooldowns are per rule. Rule 1 is allowed again exactly 60 minutes
  // on. That makes three trips.
  EXPECT_FALSE(again.claim_trip(1, at + 59 * kMinute, 60 * kMinute, Json::object()));
  EXPECT_TRUE(again.claim_trip(2, at + 59 * kMinute, 60 * kMinute, Json::object()));
  EXPECT_TRUE(again.claim_trip(1, at + 60 * kMinute, 60 * kMinute, Json::object()));
  EXPECT_EQ(again.trips(0, at + 61 * kMinute).size(), 3u);
}

TEST_P(GuardStoreTest, TripsKeepTheirIdsOutcomesAndOrder) {
  const int64_t at = *parse_iso8601_ms("2026-12-14T12:00:00Z");
  // A zero cooldown lets rule 1 claim twice, one minute apart.
  const auto one = store.claim_trip(1, at, 0, {{"rule", "one"}});
  const auto two = store.claim_trip(1, at + kMinute, 0, {{"rule", "one"}});
  const auto three = store.claim_trip(2, at, 0, {{"rule", "two"}});
  ASSERT_TRUE(one && two && three);
  EXPECT_EQ(store.trip(*one)->at("id"), *one) << "the record carries its id";

  store.update_trip(*one, {{"id", *one}, {"undone", true}}, at + 2 * kMinute);
  EXPECT_EQ(store.trip(*one)->at("undone"), true);
  EXPECT_FALSE(store.trip(*three + 100));

  // The range includes `from` but not `to`, so trip two, at at + kMinute, is left out. One and
  // three share a time, and three, with the larger id, comes first.
  const Json listed = store.trips(at, at + kMinute);
  ASSERT_EQ(listed.size(), 2u) << "from `from` to before `to`";
  EXPECT_EQ(listed[0]["id"], *three) << "newest first, the later id first at one time";
  EXPECT_EQ(listed[1]["id"], *one);

  // Keyed by rule id, each holding that rule's latest trip: two for rule 1, three for rule 2.
  const auto last = store.last_trips();
  ASSERT_EQ(last.size(), 2u);
  EXPECT_EQ(last.at(1)["id"], *two);
  EXPECT_EQ(last.at(2)["id"], *three);
}

TEST_P(GuardStoreTest, TheWebhookIsKeptSealed) {
  EXPECT_EQ(store.webhook_url(), "");
  store.set_webhook_url("https://hooks.example/T000/B000/secret", "");
  EXPECT_EQ(store.webhook_url(), "https://hooks.example/T000/B000/secret");
  // The stored settings must not contain the URL's text.
  EXPECT_EQ(settings.get("guardSettings")->dump().find("secret"), std::string::npos);
  // A store with a different key reads the webhook as empty instead of failing.
  GuardStore other(*db, settings, SecretBox(SealingKey::random()));
  EXPECT_EQ(other.webhook_url(), "") << "a key that no longer opens it";
}

// One instance per engine in test::kEngines, named by test::engine_name.
INSTANTIATE_TEST_SUITE_P(Engines, GuardStoreTest, test::kEngines, test::engine_name);

}  // namespace
}  // namespace tw
