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

}  // namespace

Json stats_dataset(const DatasetInput& in) {
  const std::string first_month = month_of(in.window.first_day);
  std::map<std::string, PeriodTotals> days;
  std::map<std::string, PeriodTotals> months;
  for (const auto& t : in.totals) {
    if (t.period.size() == 10 && t.period >= in.window.first_day && t.period <= in.window.today) {
      days[t.period] = t;
    } else if (t.period.size() == 7 && t.period < first_month) {
      months[t.period] = t;
    }
  }
  std::map<std::string, ModelSplit> day_models;
  std::map<std::string, ModelSplit> month_models;
  ModelSplit window_models;
  for (const auto& row : in.models) {
    auto key = model_key(in.node_map, row);
    if (!key) continue;
    if (days.count(row.period)) {
      add(day_models[row.period][*key], row.tokens);
      add(window_models[*key], row.tokens);
    } else if (months.count(row.period)) {
      add(month_models[row.period][*key], row.tokens);
    }
  }

  const PeriodTotals window = sum_of(days);
  const Estimator estimate(window);
  const int64_t unread = Estimator::unread(window);

  Json series = Json::array();
  Json by_model_daily = Json::array();
  TokenCounts tokens;
  if (in.facts.oldest_started_ms) {
    const std::string last = next_day(in.window.today);
    for (std::string day = std::max(in.window.first_day, day_of(*in.facts.oldest_started_ms));
         day < last; day = next_day(day)) {
      const PeriodTotals t = days.count(day) ? days[day] : PeriodTotals{};
      const TokenCounts day_tokens = estimate.tokens(t);
      add(tokens, day_tokens);
      series.push_back({{"date", day},
                        {"runs", t.runs},
                        {"failedRuns", t.failed_runs},
                        {"failedTokens", estimate.failed_tokens(t)},
                        {"tokens", counts_json(day_tokens)}});
      ModelSplit& split = day_models[day];
      if (Estimator::unread(t) > 0) {
        TokenCounts unread_tokens = day_tokens;
        unread_tokens.prompt -= t.tokens.prompt;
        unread_tokens.completion -= t.tokens.completion;
        unread_tokens.total -= t.tokens.total;
        add_estimated_split(split, unread_tokens, window_models, window.tokens);
      }
      for (const auto& [key, counts] : split) {
        by_model_daily.push_back({{"date", day},
                                  {"model", key.second},
                                  {"providerKey", key.first},
                                  {"tokens", counts_json(counts)}});
      }
    }
  }

  Json rollups = Json::array();
  for (const auto& [month, t] : months) {
    rollups.push_back({{"month", month},
                       {"runs", t.runs},
                       {"failedRuns", t.failed_runs},
                       {"failedTokens", t.failed_tokens},
                       {"tokens", counts_json(t.tokens)},
                       {"byModel", by_model_json(month_models[month])}});
  }

  Json out = {{"series", std::move(series)},
              {"byModelDaily", std::move(by_model_daily)},
              {"monthlyRollups", std::move(rollups)}};
  if (unread == 0 || window.read_runs > 0) out["tokens"] = counts_json(tokens);
  out["cachedAt"] = in.now_ms;
  const auto& capped_at = in.listing.capped_at_ms;
  out["executionsCapped"] = capped_at.has_value() && *capped_at > in.window.start_ms;
  const std::string note = scan_note(window, unread);
  if (!note.empty()) out["tokenScan"] = note;
  out["tokensEstimated"] = unread > 0 || window.estimated_runs > 0;
  out["fetchedTotal"] = in.facts.runs;
  out["oldestFetchedAt"] = in.facts.oldest_started_ms
                               ? Json(format_iso8601_ms(*in.facts.oldest_started_ms))
                               : Json(nullptr);
  return out;
}

}  // namespace tw
