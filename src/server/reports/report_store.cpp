#include "server/reports/report_store.h"

#include <charconv>

#include "common/time_util.h"

namespace tw {
namespace {

using Json = nlohmann::ordered_json;

Json record_of(const Statement& row) {
  return {{"id", std::to_string(row.integer(0))},
          {"savedAt", format_iso8601_ms(row.integer(3))},
          {"source", row.text(2)},
          {"instance", row.text(1)},
          {"summary", Json::parse(row.text(4))}};
}

Json insert(sqlite3* db, const std::string& instance, const std::string& source,
            const Json& summary, int64_t saved_ms) {
  Statement put(db,
                "INSERT INTO reports (instance, source, period_type, label, saved_at, summary)"
                " VALUES (?,?,?,?,?,?)");
  put.bind(1, instance).bind(2, source).bind(3, summary.value("periodType", ""));
  put.bind(4, summary.value("label", "")).bind(5, saved_ms).bind(6, summary.dump()).run();
  return {{"id", std::to_string(sqlite3_last_insert_rowid(db))},
          {"savedAt", format_iso8601_ms(saved_ms)},
          {"source", source},
          {"instance", instance},
          {"summary", summary}};
}

std::optional<int64_t> row_id(const std::string& id) {
  int64_t value = 0;
  auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), value);
  if (id.empty() || ec != std::errc() || end != id.data() + id.size()) return std::nullopt;
  return value;
}

}  // namespace

Json ReportStore::add(const std::string& instance, const std::string& source, const Json& summary,
                      int64_t saved_ms) {
  return db_.transaction(
      [&](sqlite3* db) { return insert(db, instance, source, summary, saved_ms); });
}

std::vector<Json> ReportStore::replace_months(const std::string& instance,
                                              const std::vector<Json>& summaries,
                                              int64_t saved_ms) {
  return db_.transaction([&](sqlite3* db) {
    Statement drop(db,
                   "DELETE FROM reports WHERE instance=? AND period_type='monthly' AND label=?"
                   " AND source=?");
    std::vector<Json> records;
    for (const auto& summary : summaries) {
      drop.reset().bind(1, instance).bind(2, summary.value("label", "")).bind(3, kManualSource);
      drop.run();
      records.push_back(insert(db, instance, kManualSource, summary, saved_ms));
    }
    return records;
  });
}

Json ReportStore::list() {
  return db_.read([&](sqlite3* db) {
    // Only the parts a list shows are taken out of the stored summaries.
    Statement q(db,
                "SELECT id, label, period_type, source, saved_at,"
                " json_extract(summary, '$.rangeStart'), json_extract(summary, '$.totals'),"
                " instance FROM reports ORDER BY saved_at DESC, id DESC");
    Json entries = Json::array();
    while (q.step()) {
      entries.push_back({{"id", std::to_string(q.integer(0))},
                         {"label", q.text(1)},
                         {"periodType", q.text(2)},
                         {"source", q.text(3)},
                         {"savedAt", format_iso8601_ms(q.integer(4))},
                         {"rangeStart", q.text(5)},
                         {"totals", Json::parse(q.text(6))},
                         {"instance", q.text(7)}});
    }
    return entries;
  });
}

std::optional<Json> ReportStore::get(const std::string& id) {
  const auto key = row_id(id);
  if (!key) return std::nullopt;
  return db_.read([&](sqlite3* db) -> std::optional<Json> {
    Statement q(db, "SELECT id, instance, source, saved_at, summary FROM reports WHERE id=?");
    q.bind(1, *key);
    if (!q.step()) return std::nullopt;
    return record_of(q);
  });
}

}  // namespace tw
