/*
 * Stores report summaries in a `reports` table, one row each with instance, source, period type,
 * label, save time in milliseconds and the summary dumped as JSON text. Writes run inside
 * `db_.transaction`, reads inside `db_.read`. Every returned record or list entry says whether
 * another report of the same instance and label was priced by another table. Both compare the
 * summaries' `priceFingerprint` strings: a record does it with a second query, the list by
 * grouping its own entries in memory.
 */
#include "server/reports/report_store.h"

#include <charconv>
#include <map>
#include <set>

#include "common/time_util.h"

namespace tw {
namespace {

using Json = nlohmann::ordered_json;

// Gives "" when the field is absent or not a string, and callers treat "" as no fingerprint at
// all.
std::string fingerprint_of(const Json& summary) {
  const auto found = summary.find("priceFingerprint");
  return found != summary.end() && found->is_string() ? found->get<std::string>() : "";
}

// The ids of the instance's other reports of the label priced by another
// table; reports made before tables had fingerprints differ from none.
Json differing_prices(sql::Session& session, const std::string& instance, const Json& summary,
                      int64_t id) {
  Json ids = Json::array();
  const std::string fingerprint = fingerprint_of(summary);
  // Without its own fingerprint a report is compared with nothing, so the result is an empty
  // array.
  if (fingerprint.empty()) return ids;
  auto q = session.prepare(
      "SELECT id, summary FROM reports WHERE instance=? AND label=? AND id<>? ORDER BY id");
  q->bind(1, instance).bind(2, summary.value("label", "")).bind(3, id);
  while (q->step()) {
    // Parsing without exceptions turns an unreadable stored summary into a non-object, whose
    // lookup finds nothing, so that row is skipped.
    const std::string other = fingerprint_of(Json::parse(q->text(1), nullptr, false));
    // Ids come out as decimal strings in ascending id order; rows without a fingerprint never
    // count as differing.
    if (!other.empty() && other != fingerprint) ids.push_back(std::to_string(q->integer(0)));
  }
  return ids;
}

// A part of a summary shown in the list, as text; "" when it has none.
std::string text_in(const Json& summary, const char* field) {
  const auto found = summary.find(field);
  if (found == summary.end() || found->is_null()) return "";
  return found->is_string() ? found->get<std::string>() : found->dump();
}

// `row` must have been selected as id, instance, source, saved_at, summary, in that column order,
// as `get` does.
Json record_of(sql::Session& session, const sql::Statement& row) {
  // This parse throws on stored text that is not JSON.
  Json summary = Json::parse(row.text(4));
  Json differing = differing_prices(session, row.text(1), summary, row.integer(0));
  return {{"id", std::to_string(row.integer(0))},
          {"savedAt", format_iso8601_ms(row.integer(3))},
          {"source", row.text(2)},
          {"instance", row.text(1)},
          {"summary", std::move(summary)},
          {"pricesDifferFrom", std::move(differing)}};
}

Json insert(sql::Session& session, const std::string& instance, const std::string& source,
            const Json& summary, int64_t saved_ms) {
  auto put = session.prepare(
      "INSERT INTO reports (instance, source, period_type, label, saved_at, summary)"
      " VALUES (?,?,?,?,?,?) RETURNING id");
  put->bind(1, instance).bind(2, source).bind(3, summary.value("periodType", ""));
  // `step` runs the insert, and `RETURNING id` leaves one row whose column 0 is the new id.
  put->bind(4, summary.value("label", "")).bind(5, saved_ms).bind(6, summary.dump()).step();
  const int64_t id = put->integer(0);
  return {{"id", std::to_string(id)},
          {"savedAt", format_iso8601_ms(saved_ms)},
          {"source", source},
          {"instance", instance},
          {"summary", summary},
          {"pricesDifferFrom", differing_prices(session, instance, summary, id)}};
}

// Marks the entries whose instance holds another report of their label priced
// by another table.
void mark_differing_prices(Json& entries) {
  using Label = std::pair<std::string, std::string>;  // instance, label
  const auto label_of = [](const Json& e) {
    return Label{e.value("instance", ""), e.value("label", "")};
  };
  // Per instance and label, the set of distinct fingerprints among the listed entries.
  std::map<Label, std::set<std::string>> fingerprints;
  for (const auto& e : entries) {
    const std::string fingerprint = e.value("priceFingerprint", "");
    if (!fingerprint.empty()) fingerprints[label_of(e)].insert(fingerprint);
  }
  for (auto& e : entries) {
    const auto found = fingerprints.find(label_of(e));
    // Example: same instance and label, A and B priced with f1 and C with f2, give the set {f1,
    // f2}, so all three are marked; a fourth without a fingerprint stays false.
    e["pricesDiffer"] = !e.value("priceFingerprint", "").empty() && found != fingerprints.end() &&
                        found->second.size() > 1;
  }
}

// Gives no id for "", "12a" or a value that overflows `int64_t`; `from_chars` accepts a leading
// minus, so "-3" parses.
std::optional<int64_t> row_id(const std::string& id) {
  int64_t value = 0;
  auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), value);
  if (id.empty() || ec != std::errc() || end != id.data() + id.size()) return std::nullopt;
  return value;
}

}  // namespace

Json ReportStore::add(const std::string& instance, const std::string& source, const Json& summary,
                      int64_t saved_ms) {
  // Insert and fingerprint comparison share one session, so the comparison sees the new row.
  return db_.transaction(
      [&](sql::Session& session) { return insert(session, instance, source, summary, saved_ms); });
}

std::vector<Json> ReportStore::replace_months(const std::string& instance,
                                              const std::vector<Json>& summaries,
                                              int64_t saved_ms) {
  return db_.transaction([&](sql::Session& session) {
    // Only hand-made monthly reports of the label are dropped; scheduled ones of the same month
    // stay.
    auto drop = session.prepare(
        "DELETE FROM reports WHERE instance=? AND period_type='monthly' AND label=?"
        " AND source=?");
    std::vector<Json> records;
    for (const auto& summary : summaries) {
      // `reset` is needed before rebinding because one prepared statement is reused for every
      // summary. If two summaries share a label, the second delete removes the row just inserted
      // for the first, though both records are returned.
      drop->reset().bind(1, instance).bind(2, summary.value("label", "")).bind(3, kManualSource);
      drop->run();
      records.push_back(insert(session, instance, kManualSource, summary, saved_ms));
    }
    return records;
  });
}

Json ReportStore::list() {
  return db_.read([&](sql::Session& session) {
    // Rows saved in the same millisecond fall back to descending id.
    auto q = session.prepare(
        "SELECT id, label, period_type, source, saved_at, summary, instance FROM reports"
        " ORDER BY saved_at DESC, id DESC");
    Json entries = Json::array();
    while (q->step()) {
      // Only the parts a list shows are taken out of the stored summary.
      Json summary = Json::parse(q->text(5));
      // `totals` is moved out because the parsed summary is dropped after this entry; a summary
      // without it gets null here, since `operator[]` inserts it.
      entries.push_back({{"id", std::to_string(q->integer(0))},
                         {"label", q->text(1)},
                         {"periodType", q->text(2)},
                         {"source", q->text(3)},
                         {"savedAt", format_iso8601_ms(q->integer(4))},
                         {"rangeStart", text_in(summary, "rangeStart")},
                         {"totals", std::move(summary["totals"])},
                         {"instance", q->text(6)},
                         {"priceFingerprint", text_in(summary, "priceFingerprint")}});
    }
    // Marking needs every entry, so it runs only after the whole list is read.
    mark_differing_prices(entries);
    return entries;
  });
}

std::optional<Json> ReportStore::get(const std::string& id) {
  const auto key = row_id(id);
  // A malformed id returns nothing without opening a read; an id with no row does the same.
  if (!key) return std::nullopt;
  return db_.read([&](sql::Session& session) -> std::optional<Json> {
    auto q =
        session.prepare("SELECT id, instance, source, saved_at, summary FROM reports WHERE id=?");
    q->bind(1, *key);
    if (!q->step()) return std::nullopt;
    return record_of(session, *q);
  });
}

}  // namespace tw
