#include "server/ledger/stats_dataset.h"

#include <cmath>
#include <map>
#include <optional>

#include "common/time_util.h"

namespace tw {
namespace {

using Json = nlohmann::ordered_json;
using ModelKey = std::pair<std::string, std::string>;  // provider key, model
using ModelSplit = std::map<ModelKey, TokenCounts>;

Json counts_json(const TokenCounts& c) {
  return {{"total", c.total}, {"prompt", c.prompt}, {"completion", c.completion}};
}

void add(TokenCounts& to, const TokenCounts& from) {
  to.prompt += from.prompt;
  to.completion += from.completion;
  to.total += from.total;
}

int64_t scaled(int64_t value, double factor) { return std::llround(value * factor); }

TokenCounts scaled(const TokenCounts& c, double factor) {
  return {scaled(c.prompt, factor), scaled(c.completion, factor), scaled(c.total, factor)};
}

// The model a node's tokens count for: the one the execution recorded, else the
// node map's; nodes outside the map count for no model.
std::optional<ModelKey> model_key(const NodeMap& map, const ModelTotals& row) {
  auto found = map.find(row.node);
  if (found == map.end()) return std::nullopt;
  const NodeTarget& target = found->second;
  const std::string model =
      row.model.empty() ? target.model : normalize_model(target.provider_key, row.model);
  if (model.empty()) return std::nullopt;
  return ModelKey{target.provider_key, model};
}

Json by_model_json(const ModelSplit& split) {
  Json out = Json::array();
  for (const auto& [key, counts] : split) {
    out.push_back(
        {{"model", key.second}, {"providerKey", key.first}, {"tokens", counts_json(counts)}});
  }
  return out;
}

// Unread runs are priced at the average of the read ones.
class Estimator {
 public:
  explicit Estimator(const PeriodTotals& window) {
    if (window.read_runs > 0) per_run_ = scaled(window.tokens, 1.0 / window.read_runs);
    const int64_t read_failed = window.read_failed_runs;
    per_failed_run_ =
        read_failed > 0 ? std::llround(double(window.failed_tokens) / read_failed) : per_run_.total;
  }
  static int64_t unread(const PeriodTotals& t) {
    return std::max<int64_t>(0, t.runs - t.read_runs - t.gone_runs);
  }
  TokenCounts tokens(const PeriodTotals& t) const {
    TokenCounts out = t.tokens;
    add(out, scaled(per_run_, double(unread(t))));
    return out;
  }
  int64_t failed_tokens(const PeriodTotals& t) const {
    const int64_t unread_failed = std::max<int64_t>(0, t.failed_runs - t.read_failed_runs);
    return t.failed_tokens + unread_failed * per_failed_run_;
  }

 private:
  TokenCounts per_run_;
  int64_t per_failed_run_ = 0;
};

PeriodTotals sum_of(const std::map<std::string, PeriodTotals>& days) {
  PeriodTotals sum;
  for (const auto& [day, t] : days) {
    sum.runs += t.runs;
    sum.failed_runs += t.failed_runs;
    sum.read_runs += t.read_runs;
    sum.read_failed_runs += t.read_failed_runs;
    sum.gone_runs += t.gone_runs;
    sum.estimated_runs += t.estimated_runs;
    add(sum.tokens, t.tokens);
    sum.failed_tokens += t.failed_tokens;
  }
  return sum;
}

// A day's unread tokens split over the models in the shares the read ones had.
void add_estimated_split(ModelSplit& day_split, const TokenCounts& unread_tokens,
                         const ModelSplit& window_split, const TokenCounts& window_read) {
  auto share = [](int64_t part, int64_t whole) { return whole > 0 ? double(part) / whole : 0.0; };
  for (const auto& [key, counts] : window_split) {
    TokenCounts& to = day_split[key];
    to.prompt += scaled(unread_tokens.prompt, share(counts.prompt, window_read.prompt));
    to.completion +=
        scaled(unread_tokens.completion, share(counts.completion, window_read.completion));
    to.total += scaled(unread_tokens.total, share(counts.total, window_read.total));
  }
}

std::string scan_note(const PeriodTotals& window, int64_t unread) {
  if (unread > 0 && window.read_runs == 0) return "pending";
  std::vector<std::string> parts;
  if (unread > 0) {
    parts.push_back("scanned " + std::to_string(window.runs - unread) + "/" +
                    std::to_string(window.runs) + " runs, rest estimated");
  }
  if (window.estimated_runs > 0) {
    parts.push_back("n8n estimated " + std::to_string(window.estimated_runs) + " runs");
  }
  if (window.gone_runs > 0) {
    parts.push_back(std::to_string(window.gone_runs) + " runs without data in n8n");
  }
  std::string note;
  for (const auto& part : parts) note += (note.empty() ? "" : " · ") + part;
  return note;
}

// The ledger's rows of the window's days, and of the whole months before it.
struct Periods {
  std::map<std::string, PeriodTotals> days;
  std::map<std::string, PeriodTotals> months;
};

struct ModelSplits {
  std::map<std::string, ModelSplit> days;
  std::map<std::string, ModelSplit> months;
  ModelSplit window;
};

struct DailySeries {
  Json series = Json::array();
  Json by_model = Json::array();
  TokenCounts tokens;  // the window's, unread runs estimated
};

template <typename Value>
Value value_or_empty(const std::map<std::string, Value>& map, const std::string& key) {
  auto found = map.find(key);
  return found == map.end() ? Value{} : found->second;
}

Periods periods_of(const DatasetInput& in) {
  const std::string first_month = month_of(in.window.first_day);
  Periods periods;
  for (const auto& t : in.totals) {
    if (t.period.size() == 10 && t.period >= in.window.first_day && t.period <= in.window.today) {
      periods.days[t.period] = t;
    } else if (t.period.size() == 7 && t.period < first_month) {
      periods.months[t.period] = t;
    }
  }
  return periods;
}

ModelSplits model_splits_of(const DatasetInput& in, const Periods& periods) {
  ModelSplits splits;
  for (const auto& row : in.models) {
    auto key = model_key(in.node_map, row);
    if (!key) continue;
    if (periods.days.count(row.period)) {
      add(splits.days[row.period][*key], row.tokens);
      add(splits.window[*key], row.tokens);
    } else if (periods.months.count(row.period)) {
      add(splits.months[row.period][*key], row.tokens);
    }
  }
  return splits;
}

Json day_entry(const std::string& day, const PeriodTotals& t, const TokenCounts& tokens,
               int64_t failed_tokens) {
  return {{"date", day},
          {"runs", t.runs},
          {"failedRuns", t.failed_runs},
          {"failedTokens", failed_tokens},
          {"tokens", counts_json(tokens)}};
}

// A day's read tokens per model, plus its estimated tokens in the window's shares.
ModelSplit day_split(const ModelSplits& splits, const std::string& day, const PeriodTotals& t,
                     const TokenCounts& day_tokens, const TokenCounts& window_read) {
  ModelSplit split = value_or_empty(splits.days, day);
  if (Estimator::unread(t) > 0) {
    TokenCounts unread_tokens = day_tokens;
    unread_tokens.prompt -= t.tokens.prompt;
    unread_tokens.completion -= t.tokens.completion;
    unread_tokens.total -= t.tokens.total;
    add_estimated_split(split, unread_tokens, splits.window, window_read);
  }
  return split;
}

void append_day_models(Json& by_model_daily, const std::string& day, const ModelSplit& split) {
  for (const auto& [key, counts] : split) {
    by_model_daily.push_back({{"date", day},
                              {"model", key.second},
                              {"providerKey", key.first},
                              {"tokens", counts_json(counts)}});
  }
}

// One entry a day, from the window's first day or the oldest execution read, whichever is
// later, to today.
DailySeries daily_series(const DatasetInput& in, const Periods& periods, const ModelSplits& splits,
                         const PeriodTotals& window) {
  DailySeries daily;
  if (!in.facts.oldest_started_ms) return daily;
  const Estimator estimate(window);
  const std::string last = next_day(in.window.today);
  for (std::string day = std::max(in.window.first_day, day_of(*in.facts.oldest_started_ms));
       day < last; day = next_day(day)) {
    const PeriodTotals t = value_or_empty(periods.days, day);
    const TokenCounts day_tokens = estimate.tokens(t);
    add(daily.tokens, day_tokens);
    daily.series.push_back(day_entry(day, t, day_tokens, estimate.failed_tokens(t)));
    append_day_models(daily.by_model, day, day_split(splits, day, t, day_tokens, window.tokens));
  }
  return daily;
}

Json monthly_rollups(const Periods& periods, const ModelSplits& splits) {
  Json rollups = Json::array();
  for (const auto& [month, t] : periods.months) {
    rollups.push_back({{"month", month},
                       {"runs", t.runs},
                       {"failedRuns", t.failed_runs},
                       {"failedTokens", t.failed_tokens},
                       {"tokens", counts_json(t.tokens)},
                       {"byModel", by_model_json(value_or_empty(splits.months, month))}});
  }
  return rollups;
}

// The window's totals and how far the token scan got.
void add_scan_state(Json& out, const DatasetInput& in, const PeriodTotals& window,
                    const TokenCounts& tokens) {
  const int64_t unread = Estimator::unread(window);
  if (unread == 0 || window.read_runs > 0) out["tokens"] = counts_json(tokens);
  out["cachedAt"] = in.now_ms;
  const auto& capped_at = in.listing.capped_at_ms;
  out["executionsCapped"] = capped_at.has_value() && *capped_at > in.window.start_ms;
  const std::string note = scan_note(window, unread);
  if (!note.empty()) out["tokenScan"] = note;
  // How far the scan has got, for a page that follows a long first scan.
  out["runsScanned"] = window.runs - unread;
  out["runsKnown"] = window.runs;
  out["tokensEstimated"] = unread > 0 || window.estimated_runs > 0;
  out["fetchedTotal"] = in.facts.runs;
  out["oldestFetchedAt"] = in.facts.oldest_started_ms
                               ? Json(format_iso8601_ms(*in.facts.oldest_started_ms))
                               : Json(nullptr);
}

}  // namespace

Json stats_dataset(const DatasetInput& in) {
  const Periods periods = periods_of(in);
  const ModelSplits splits = model_splits_of(in, periods);
  const PeriodTotals window = sum_of(periods.days);
  DailySeries daily = daily_series(in, periods, splits, window);
  Json out = {{"series", std::move(daily.series)},
              {"byModelDaily", std::move(daily.by_model)},
              {"monthlyRollups", monthly_rollups(periods, splits)}};
  add_scan_state(out, in, window, daily.tokens);
  return out;
}

}  // namespace tw
