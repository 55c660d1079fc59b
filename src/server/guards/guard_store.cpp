/*
 * Keeps guard rules and trips as JSON text in the guard_rules and guard_trips tables, and the
 * webhook address sealed inside the settings document under guardSettings. Rules are read back
 * through check_rule, so a stored rule is parsed and checked the same way as one from the page.
 * Writes run in db_.transaction and reads in db_.read. claim_trip alone decides whether a trip may
 * happen, checking the cooldown and inserting in one transaction; update_trip then rewrites the
 * record as the service adds outcomes, notices and undoing.
 */
#include "server/guards/guard_store.h"

namespace tw {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kSettingsKey = "guardSettings";

// A row whose text no longer parses or passes the check comes back as a default GuardRule carrying
// its id, rather than being dropped.
GuardRule rule_of(int64_t id, const std::string& text) {
  RuleCheck check = check_rule(Json::parse(text, nullptr, false));
  GuardRule rule = check.rule.value_or(GuardRule{});
  rule.id = id;
  return rule;
}

Json parsed(const std::string& text) {
  // Unparseable trip text reads as an empty object instead of throwing.
  Json out = Json::parse(text, nullptr, false);
  return out.is_discarded() ? Json::object() : out;
}

}  // namespace

std::vector<GuardRule> GuardStore::rules() {
  return db_.read([](sql::Session& session) {
    std::vector<GuardRule> out;
    auto q = session.prepare("SELECT id, rule FROM guard_rules ORDER BY id");
    while (q->step()) out.push_back(rule_of(q->integer(0), q->text(1)));
    return out;
  });
}

std::string GuardStore::changed_by(int64_t id) {
  return db_.read([id](sql::Session& session) {
    auto q = session.prepare("SELECT changed_by FROM guard_rules WHERE id=?");
    q->bind(1, id);
    return q->step() ? q->text(0) : std::string();
  });
}

std::optional<GuardRule> GuardStore::rule(int64_t id) {
  return db_.read([id](sql::Session& session) -> std::optional<GuardRule> {
    auto q = session.prepare("SELECT id, rule FROM guard_rules WHERE id=?");
    q->bind(1, id);
    if (!q->step()) return std::nullopt;
    return rule_of(q->integer(0), q->text(1));
  });
}

GuardRule GuardStore::add(GuardRule rule, const std::string& author) {
  return db_.transaction([&rule, &author](sql::Session& session) {
    auto insert =
        session.prepare("INSERT INTO guard_rules(rule, changed_by) VALUES(?, ?) RETURNING id");
    insert->bind(1, rule_json(rule).dump()).bind(2, author).step();
    rule.id = insert->integer(0);
    return rule;
  });
}

std::optional<GuardRule> GuardStore::replace(int64_t id, GuardRule rule,
                                             const std::string& author) {
  rule.id = id;
  const bool found = db_.transaction([&rule, &author, id](sql::Session& session) {
    auto update = session.prepare("UPDATE guard_rules SET rule=?, changed_by=? WHERE id=?");
    update->bind(1, rule_json(rule).dump()).bind(2, author).bind(3, id);
    update->run();
    // No changed row means no rule had the id, which replace reports as nullopt.
    return session.changes() > 0;
  });
  return found ? std::optional<GuardRule>(rule) : std::nullopt;
}

bool GuardStore::remove(int64_t id) {
  return db_.transaction([id](sql::Session& session) {
    auto del = session.prepare("DELETE FROM guard_rules WHERE id=?");
    del->bind(1, id);
    del->run();
    // False when no row had that id.
    return session.changes() > 0;
  });
}

std::optional<int64_t> GuardStore::claim_trip(int64_t rule_id, int64_t at_ms, int64_t cooldown_ms,
                                              Json trip) {
  return db_.transaction([&](sql::Session& session) -> std::optional<int64_t> {
    // The blocking range is at greater than at_ms minus the cooldown: with a 30-minute cooldown
    // (1,800,000 ms) and at_ms 10,000,000, a trip at 8,500,000 blocks and one at 8,000,000 does
    // not; with cooldown 0 the bound is at_ms - 1, so only a trip at at_ms or later blocks.
    auto recent = session.prepare("SELECT 1 FROM guard_trips WHERE rule_id=? AND at>? LIMIT 1");
    // A cooldown of 0 still lets one instant trip once.
    recent->bind(1, rule_id).bind(2, at_ms - std::max<int64_t>(cooldown_ms, 1));
    if (recent->step()) return std::nullopt;
    auto insert = session.prepare(
        "INSERT INTO guard_trips(rule_id, at, trip) VALUES(?, ?, '{}') RETURNING id");
    insert->bind(1, rule_id).bind(2, at_ms).step();
    const int64_t id = insert->integer(0);
    trip["id"] = id;
    auto fill = session.prepare("UPDATE guard_trips SET trip=? WHERE id=?");
    fill->bind(1, trip.dump()).bind(2, id);
    fill->run();
    return id;
  });
}

void GuardStore::update_trip(int64_t id, const Json& trip, std::optional<int64_t> undone_at_ms) {
  db_.transaction([&](sql::Session& session) {
    auto update = session.prepare("UPDATE guard_trips SET trip=?, undone_at=? WHERE id=?");
    update->bind(1, trip.dump());
    // Passing nullopt writes NULL, so any update without an undo time clears undone_at.
    if (undone_at_ms) {
      update->bind(2, *undone_at_ms);
    } else {
      update->bind_null(2);
    }
    update->bind(3, id);
    update->run();
  });
}

std::optional<Json> GuardStore::trip(int64_t id) {
  return db_.read([id](sql::Session& session) -> std::optional<Json> {
    auto q = session.prepare("SELECT trip FROM guard_trips WHERE id=?");
    q->bind(1, id);
    if (!q->step()) return std::nullopt;
    return parsed(q->text(0));
  });
}

Json GuardStore::trips(int64_t from_ms, int64_t to_ms) {
  return db_.read([=](sql::Session& session) {
    Json out = Json::array();
    auto q = session.prepare(
        "SELECT trip FROM guard_trips WHERE at>=? AND at<? ORDER BY at DESC, id DESC");
    q->bind(1, from_ms).bind(2, to_ms);
    while (q->step()) out.push_back(parsed(q->text(0)));
    return out;
  });
}

std::map<int64_t, Json> GuardStore::last_trips() {
  return db_.read([](sql::Session& session) {
    std::map<int64_t, Json> out;
    auto q = session.prepare(
        "SELECT rule_id, trip FROM guard_trips t WHERE id=(SELECT id FROM guard_trips"
        " WHERE rule_id=t.rule_id ORDER BY at DESC, id DESC LIMIT 1)");
    while (q->step()) out[q->integer(0)] = parsed(q->text(1));
    return out;
  });
}

std::string GuardStore::webhook_url() {
  const auto document = settings_.get(kSettingsKey);
  // A missing or non-object settings document, or an empty webhookUrl, means no webhook.
  if (!document || !document->is_object()) return "";
  const std::string sealed = document->value("webhookUrl", "");
  if (sealed.empty()) return "";
  // A key that no longer opens it: as if none was set, until entered again.
  return box_.open(sealed).value_or("");
}

void GuardStore::set_webhook_url(const std::string& url, const std::string& author) {
  // An empty url is stored as an unsealed empty string, which webhook_url reads back as no
  // webhook.
  settings_.put(kSettingsKey, {{"webhookUrl", url.empty() ? "" : box_.seal(url)}}, author);
}

}  // namespace tw
