/*
 * Checks changelog entries sent as JSON and stores each one as its JSON text, together with a
 * shared timestamp and the author. clean_entry rebuilds each entry from a fixed set of keys, so
 * only those keys are stored. list reads the rows back newest first and adds the stored time and
 * author as keys.
 */
#include "server/storage/changelog_store.h"

#include "common/time_util.h"
#include "server/errors/domain_error.h"

namespace tw {
namespace {

nlohmann::ordered_json clean_entry(const nlohmann::ordered_json& entry, size_t index) {
  // The position is counted from one for the message, so index 0 is reported as "entry 1".
  const std::string where = "entry " + std::to_string(index + 1);
  if (!entry.is_object()) throw invalid_input(where + " must be an object");
  nlohmann::ordered_json clean = nlohmann::ordered_json::object();
  for (const char* field : {"workflowId", "nodeName", "field"}) {
    if (!entry.contains(field) || !entry[field].is_string()) {
      throw invalid_input(where + ": \"" + field + "\" must be text");
    }
    clean[field] = entry[field];
  }
  for (const char* field : {"workflowName", "from", "to"}) {
    const auto v = entry.value(field, nlohmann::ordered_json());
    if (!v.is_null() && !v.is_string())
      throw invalid_input(where + ": \"" + field + "\" must be text");
    // A missing or null optional field is stored as empty text, so readers always find all three
    // keys.
    clean[field] = v.is_null() ? "" : v;
  }
  // Saved into an n8n draft: written, but not running until someone publishes.
  const auto draft = entry.value("draft", nlohmann::ordered_json());
  if (!draft.is_null() && !draft.is_boolean())
    throw invalid_input(where + ": \"draft\" must be true or false");
  // Only true is stored; false and absent both leave the key out.
  if (draft == true) clean["draft"] = true;
  // Made by a spend guard: the rule's name.
  const auto guard = entry.value("guardRule", nlohmann::ordered_json());
  if (!guard.is_null() && !guard.is_string())
    throw invalid_input(where + ": \"guardRule\" must be text");
  // An empty rule name is dropped, just like a missing one.
  if (guard.is_string() && !guard.get<std::string>().empty()) clean["guardRule"] = guard;
  return clean;
}

}  // namespace

void ChangelogStore::append(const nlohmann::ordered_json& entries, const std::string& author) {
  if (!entries.is_array()) throw invalid_input("\"entries\" must be an array of changes.");
  std::vector<nlohmann::ordered_json> clean;
  // Every entry is cleaned before the transaction opens, so one bad entry rejects the whole batch
  // and nothing is stored; an empty array stores nothing.
  for (size_t i = 0; i < entries.size(); ++i) clean.push_back(clean_entry(entries[i], i));
  // One timestamp is taken for the whole batch, so entries appended together share the same "ts".
  const std::string ts = format_iso8601_ms(now_epoch_ms());
  db_.transaction([&](sql::Session& session) {
    auto insert = session.prepare("INSERT INTO changelog(ts, entry, author) VALUES(?, ?, ?)");
    for (const auto& entry : clean) {
      // reset clears the previous row's bindings before the statement is reused.
      insert->reset().bind(1, ts).bind(2, entry.dump()).bind(3, author).run();
    }
  });
}

nlohmann::ordered_json ChangelogStore::list() {
  return db_.read([](sql::Session& session) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    auto q = session.prepare("SELECT ts, entry, author FROM changelog ORDER BY id DESC");
    while (q->step()) {
      // Parsing does not throw; a row that is not a JSON object is skipped instead of failing the
      // whole list.
      auto entry = nlohmann::ordered_json::parse(q->text(1), nullptr, false);
      if (!entry.is_object()) continue;
      entry["ts"] = q->text(0);
      if (!q->text(2).empty()) entry["author"] = q->text(2);
      out.push_back(std::move(entry));
    }
    return out;
  });
}

}  // namespace tw
