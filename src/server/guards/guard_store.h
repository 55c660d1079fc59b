#pragma once
// The guards' rules, their trips and their settings in the database. A trip is
// claimed before its action runs, in the same transaction that checks the
// rule's cooldown, so that neither two rounds nor a restart repeat it.

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "server/delivery/secret_box.h"
#include "server/guards/guard_rule.h"
#include "server/storage/settings_store.h"
#include "server/storage/sql/database.h"

namespace tw {

class GuardStore {
 public:
  GuardStore(sql::Database& db, SettingsStore& settings, SecretBox box)
      : db_(db), settings_(settings), box_(std::move(box)) {}

  // Oldest first.
  std::vector<GuardRule> rules();
  std::optional<GuardRule> rule(int64_t id);
  // `author`: who wrote the rule; empty when nobody was named.
  GuardRule add(GuardRule rule, const std::string& author);
  // Nullopt when no rule has that id.
  std::optional<GuardRule> replace(int64_t id, GuardRule rule, const std::string& author);
  // Who wrote the rule last; empty when nobody was named or it is gone.
  std::string changed_by(int64_t id);
  // Its trips stay.
  bool remove(int64_t id);

  // Stores `trip` (its "id" set to the new one) unless the rule tripped within
  // `cooldown_ms` before `at_ms`; the trip's id, or nullopt.
  std::optional<int64_t> claim_trip(int64_t rule_id, int64_t at_ms, int64_t cooldown_ms,
                                    nlohmann::ordered_json trip);
  // Replaces a stored trip's record (its action's outcome, its undoing).
  void update_trip(int64_t id, const nlohmann::ordered_json& trip,
                   std::optional<int64_t> undone_at_ms);
  std::optional<nlohmann::ordered_json> trip(int64_t id);
  // Trips from `from_ms` to before `to_ms`, newest first.
  nlohmann::ordered_json trips(int64_t from_ms, int64_t to_ms);
  // The newest trip of each rule, by rule id.
  std::map<int64_t, nlohmann::ordered_json> last_trips();

  // Where every trip is posted besides the mail; empty when nowhere. Kept
  // sealed: a chat tool's webhook address is its key.
  std::string webhook_url();
  // `author`: who set it; empty when nobody was named.
  void set_webhook_url(const std::string& url, const std::string& author);

 private:
  sql::Database& db_;
  SettingsStore& settings_;
  SecretBox box_;
};

}  // namespace tw
