/*
 * Reads the ledger's slot totals for one custom-data key and turns them into usage per value.
 * figures_of sums runs and model tokens per value and workflow over a span, the tokens also per
 * UTC day and band; custom_data_usage calls it for the key and for kEveryRead within one read.
 * values_of builds the tagged values, untagged_of subtracts the tagged figures from every read's
 * figures per workflow, and values_of then folds that remainder into one untagged group appended
 * last.
 */
#include "server/ledger/custom_data_usage.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "common/utc_day.h"
#include "server/ledger/custom_data_totals.h"

namespace tw {
namespace {

struct Runs {
  int64_t runs = 0;
  int64_t failed_runs = 0;
  int64_t estimated_runs = 0;
};

// One key's figures per value and workflow; the value '' of kEveryRead holds
// every read execution.
struct KeyFigures {
  using ValueWorkflow = std::pair<std::string, std::string>;
  // Provider, model, day, band.
  using ModelKey = std::tuple<std::string, std::string, std::string, int64_t>;
  std::map<ValueWorkflow, Runs> runs;
  std::map<ValueWorkflow, std::map<ModelKey, TokenCounts>> models;
};

KeyFigures figures_of(sql::Session& session, const std::string& instance, const std::string& key,
                      int64_t from_ms, int64_t to_ms) {
  KeyFigures figures;
  const auto runs = session.prepare(
      "SELECT value, workflow_id, SUM(runs), SUM(failed_runs), SUM(estimated_runs)"
      " FROM ledger_slot_custom_totals WHERE instance=? AND key=? AND slot>=?"
      " AND slot<? GROUP BY value, workflow_id");
  runs->bind(1, instance).bind(2, key).bind(3, from_ms).bind(4, to_ms);
  while (runs->step()) {
    // The query groups by value and workflow, so each map entry is set once.
    figures.runs[{runs->text(0), runs->text(1)}] = {runs->integer(2), runs->integer(3),
                                                    runs->integer(4)};
  }
  const auto models = session.prepare(
      "SELECT value, workflow_id, provider, model, SUM(prompt), SUM(completion),"
      " SUM(total), SUM(cached_input), SUM(cache_write), slot - slot % 86400000 AS day,"
      " band FROM ledger_slot_custom_model_totals WHERE instance=? AND key=?"
      " AND slot>=? AND slot<? GROUP BY value, workflow_id, provider, model, day, band");
  models->bind(1, instance).bind(2, key).bind(3, from_ms).bind(4, to_ms);
  while (models->step()) {
    const KeyFigures::ModelKey model{models->text(2), models->text(3), utc_day(models->integer(9)),
                                     models->integer(10)};
    // The trailing 0 fills the one TokenCounts field these totals do not store.
    figures.models[{models->text(0), models->text(1)}][model] = {
        models->integer(4), models->integer(5), models->integer(6),
        models->integer(7), models->integer(8), 0};
  }
  return figures;
}

void subtract(TokenCounts& from, const TokenCounts& what) {
  from = TokenCounts::combine(from, what, [](int64_t a, int64_t b) { return a - b; });
}

// Every read execution less the tagged ones, per workflow and model.
KeyFigures untagged_of(KeyFigures every, const KeyFigures& tagged) {
  KeyFigures untagged;
  // Entries are rekeyed to value "" per workflow; kEveryRead rows already carry "", so each
  // workflow keeps one entry.
  for (auto& [where, r] : every.runs) untagged.runs[{"", where.second}] = r;
  for (auto& [where, m] : every.models) untagged.models[{"", where.second}] = std::move(m);
  // A workflow's tagged runs come off its every-read runs, e.g. 10 read and 7 tagged leave 3
  // untagged.
  for (const auto& [where, r] : tagged.runs) {
    Runs& left = untagged.runs[{"", where.second}];
    left.runs -= r.runs;
    left.failed_runs -= r.failed_runs;
    left.estimated_runs -= r.estimated_runs;
  }
  for (const auto& [where, models] : tagged.models) {
    auto& left = untagged.models[{"", where.second}];
    for (const auto& [model, counts] : models) subtract(left[model], counts);
  }
  return untagged;
}

std::vector<CustomValueUsage> values_of(const KeyFigures& figures, bool untagged) {
  std::map<std::string, CustomValueUsage> values;
  for (const auto& [where, r] : figures.runs) {
    // Values without positive runs are dropped, and with them their tokens, since models are only
    // kept for values present in `values`.
    if (r.runs <= 0) continue;
    CustomValueUsage& v = values[where.first];
    // For the untagged group every entry is keyed "" and value stays nullopt, which marks the
    // group.
    if (!untagged) v.value = where.first;
    v.runs += r.runs;
    v.failed_runs += r.failed_runs;
    v.estimated_runs += r.estimated_runs;
    v.workflows.insert(where.second);
  }
  std::map<std::string, std::map<KeyFigures::ModelKey, TokenCounts>> models;
  for (const auto& [where, per_model] : figures.models) {
    if (!values.count(where.first)) continue;
    for (const auto& [model, counts] : per_model) add(models[where.first][model], counts);
  }
  std::vector<CustomValueUsage> out;
  for (auto& [value, usage] : values) {
    for (const auto& [model, counts] : models[value]) {
      // Models whose total, prompt and completion are all zero, such as after subtraction cancels
      // them, stay out of both the list and the value's tokens.
      if (counts.total == 0 && counts.prompt == 0 && counts.completion == 0) continue;
      const auto& [provider, name, day, band] = model;
      usage.models.push_back({provider, name, counts, day, band});
      add(usage.tokens, counts);
    }
    out.push_back(std::move(usage));
  }
  return out;
}

}  // namespace

std::vector<std::string> custom_data_keys(sql::Database& db, const std::string& instance) {
  std::vector<std::string> keys = db.read([&](sql::Session& session) {
    const auto q = session.prepare("SELECT key FROM ledger_custom_keys WHERE instance=?");
    q->bind(1, instance);
    std::vector<std::string> found;
    while (q->step()) found.push_back(q->text(0));
    return found;
  });
  // In byte order on every engine, whatever the database's collation.
  std::sort(keys.begin(), keys.end());
  return keys;
}

std::vector<CustomValueUsage> custom_data_usage(sql::Database& db, const std::string& instance,
                                                const std::string& key, int64_t from_ms,
                                                int64_t to_ms) {
  return db.read([&](sql::Session& session) {
    const KeyFigures tagged = figures_of(session, instance, key, from_ms, to_ms);
    const KeyFigures every = figures_of(session, instance, kEveryRead, from_ms, to_ms);
    std::vector<CustomValueUsage> out = values_of(tagged, /*untagged=*/false);
    // untagged_of yields at most the one value "", so at most one untagged group follows the
    // tagged values, which come in the map's text order.
    for (auto& rest : values_of(untagged_of(every, tagged), /*untagged=*/true)) {
      out.push_back(std::move(rest));
    }
    return out;
  });
}

}  // namespace tw
