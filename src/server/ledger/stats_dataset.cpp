#include "server/ledger/stats_dataset.h"

#include <cmath>
#include <map>
#include <optional>
#include <tuple>

#include "common/time_util.h"
#include "server/ledger/ledger_coverage.h"

namespace tw {
namespace {

using Json = nlohmann::ordered_json;
// Provider key, model, and the prompt band of the calls, which picks their tier.
using ModelKey = std::tuple<std::string, std::string, int64_t>;
using ModelSplit = std::map<ModelKey, TokenCounts>;
// A node's tokens per model; provider and model empty where unknown, so the
// node's own figures still hold every token it used.
using NodeKey = std::pair<std::string, ModelKey>;
using NodeSplit = std::map<NodeKey, TokenCounts>;

// The cache and reasoning parts only where a provider reported them.
Json counts_json(const TokenCounts& c) {
  Json out = {{"total", c.total}, {"prompt", c.prompt}, {"completion", c.completion}};
  if (c.cached_input != 0) out["cachedInput"] = c.cached_input;
  if (c.cache_write != 0) out["cacheWrite"] = c.cache_write;
  if (c.reasoning != 0) out["reasoning"] = c.reasoning;
  return out;
}

TokenCounts minus(const TokenCounts& a, const TokenCounts& b) {
  return TokenCounts::combine(a, b, [](int64_t x, int64_t y) { return x - y; });
}

int64_t scaled(int64_t value, double factor) {
  return std::llround(static_cast<double>(value) * factor);
}

TokenCounts scaled(TokenCounts c, double factor) {
  c.each([factor](int64_t& value) { value = scaled(value, factor); });
  return c;
}

// The model a call's tokens count for: the one the execution recorded, with the
// provider of its node's type; the node map fills in what the record lacks.
// Calls that leave either unknown count for no model.
std::optional<ModelKey> model_key(const NodeMap& map, const ModelTotals& row) {
  const auto found = map.find(row.node);
  const NodeTarget* target = found == map.end() ? nullptr : &found->second;
  const std::string provider = !row.provider.empty() ? row.provider
                               : target              ? target->provider_key
                                                     : std::string();
  const std::string model = !row.model.empty() ? normalize_model(provider, row.model)
                            : target           ? target->model
                                               : std::string();
  if (provider.empty() || model.empty()) return std::nullopt;
  return ModelKey{provider, model, row.band};
}

// `band` only where the calls' prompts reached a tier.
Json model_entry(const ModelKey& key, const TokenCounts& counts) {
  const auto& [provider, model, band] = key;
  Json entry = {{"model", model}, {"providerKey", provider}};
  if (band != 0) entry["band"] = band;
  entry["tokens"] = counts_json(counts);
  return entry;
}

Json node_entry(const NodeKey& key, const TokenCounts& counts) {
  Json entry = {{"node", key.first}};
  entry.update(model_entry(key.second, counts));
  return entry;
}

Json entry_of(const ModelKey& key, const TokenCounts& counts) { return model_entry(key, counts); }
Json entry_of(const NodeKey& key, const TokenCounts& counts) { return node_entry(key, counts); }

template <typename Split>
Json split_json(const Split& split) {
  Json out = Json::array();
  for (const auto& [key, counts] : split) out.push_back(entry_of(key, counts));
  return out;
}

// Runs whose tokens were never read (not yet, or n8n lost their data first)
// are priced at the average of the read ones, when at least kMinBasis were
// read; with fewer, their tokens are unknown rather than guessed.
class Estimator {
 public:
  static constexpr int64_t kMinBasis = 5;

  explicit Estimator(const PeriodTotals& basis) : basis_runs_(basis.read_runs) {
    if (estimates()) per_run_ = scaled(basis.tokens, 1.0 / basis.read_runs);
    per_failed_run_ = basis.read_failed_runs >= kMinBasis
                          ? std::llround(double(basis.failed_tokens) / basis.read_failed_runs)
                          : per_run_.total;
  }
  bool estimates() const { return basis_runs_ >= kMinBasis; }
  int64_t basis_runs() const { return basis_runs_; }
  static int64_t missing(const PeriodTotals& t) {
    return std::max<int64_t>(0, t.runs - t.read_runs);
  }

  TokenCounts tokens(const PeriodTotals& t) const {
    TokenCounts out = t.tokens;
    add(out, scaled(per_run_, double(missing(t))));
    return out;
  }
  int64_t failed_tokens(const PeriodTotals& t) const {
    const int64_t missing_failed = std::max<int64_t>(0, t.failed_runs - t.read_failed_runs);
    return t.failed_tokens + missing_failed * per_failed_run_;
  }

 private:
  int64_t basis_runs_;
  TokenCounts per_run_;
  int64_t per_failed_run_ = 0;
};

// An estimate split over the models (or nodes) in the shares the read tokens had.
template <typename Split>
void add_estimated_split(Split& split, const TokenCounts& estimated, const Split& basis,
                         const TokenCounts& basis_tokens) {
  auto share = [](int64_t part, int64_t whole) { return whole > 0 ? double(part) / whole : 0.0; };
  for (const auto& [key, counts] : basis) {
    TokenCounts& to = split[key];
    to.prompt += scaled(estimated.prompt, share(counts.prompt, basis_tokens.prompt));
    to.completion +=
        scaled(estimated.completion, share(counts.completion, basis_tokens.completion));
    to.total += scaled(estimated.total, share(counts.total, basis_tokens.total));
  }
}

// The ledger's rows of the window's days and of the whole months before it,
// with their sums: the estimate rests on all of them.
struct Periods {
  std::map<std::string, PeriodTotals> days;
  std::map<std::string, PeriodTotals> months;
  PeriodTotals window;  // the days together
  PeriodTotals all;     // days and months together
};

// A day's tokens that fell on another UTC day than the day's date, by that
// day: they are priced at the prices in force then.
using OtherDays = std::map<std::string, TokenCounts>;

template <typename Split>
struct Splits {
  std::map<std::string, Split> days;
  std::map<std::string, Split> months;
  // By day and model (or node).
  std::map<std::string, std::map<typename Split::key_type, OtherDays>> other_days;
  Split all;  // the shares estimates are split in
};
using ModelSplits = Splits<ModelSplit>;
using NodeSplits = Splits<NodeSplit>;

// One period's figures with its unread runs estimated.
struct Estimated {
  TokenCounts tokens;
  int64_t failed_tokens = 0;
};

struct DailySeries {
  Json series = Json::array();
  Json by_model = Json::array();
  Json by_node = Json::array();
  TokenCounts tokens;  // the window's, estimates included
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
      add(periods.window, t);
      add(periods.all, t);
    } else if (t.period.size() == 7 && t.period < first_month) {
      periods.months[t.period] = t;
      add(periods.all, t);
    }
  }
  return periods;
}

// `key_of` names the split a ledger row counts for, or nothing to leave it out.
template <typename Split, typename KeyOf>
Splits<Split> splits_of(const DatasetInput& in, const Periods& periods, KeyOf key_of) {
  Splits<Split> splits;
  for (const auto& row : in.models) {
    auto key = key_of(row);
    if (!key) continue;
    if (periods.days.count(row.period)) {
      add(splits.days[row.period][*key], row.tokens);
      if (!row.price_day.empty() && row.price_day != row.period) {
        add(splits.other_days[row.period][*key][row.price_day], row.tokens);
      }
    } else if (periods.months.count(row.period)) {
      add(splits.months[row.period][*key], row.tokens);
    } else {
      continue;
    }
    add(splits.all[*key], row.tokens);
  }
  return splits;
}

Estimated estimated(const PeriodTotals& t, const Estimator& estimator) {
  return {estimator.tokens(t), estimator.failed_tokens(t)};
}

ModelSplits model_splits_of(const DatasetInput& in, const Periods& periods) {
  return splits_of<ModelSplit>(in, periods,
                               [&](const ModelTotals& row) { return model_key(in.node_map, row); });
}

NodeSplits node_splits_of(const DatasetInput& in, const Periods& periods) {
  return splits_of<NodeSplit>(in, periods, [&](const ModelTotals& row) {
    return std::optional<NodeKey>(
        NodeKey{row.node, model_key(in.node_map, row).value_or(ModelKey{})});
  });
}

// A period's read tokens per model, plus its estimated tokens in the shares of all read ones.
template <typename Split>
Split period_split(const std::map<std::string, Split>& read, const std::string& period,
                   const PeriodTotals& t, const Estimated& e, const Splits<Split>& splits,
                   const PeriodTotals& all) {
  Split split = value_or_empty(read, period);
  if (Estimator::missing(t) > 0)
    add_estimated_split(split, minus(e.tokens, t.tokens), splits.all, all.tokens);
  return split;
}

Json day_entry(const std::string& day, const PeriodTotals& t, const Estimated& e) {
  return {{"date", day},
          {"runs", t.runs},
          {"failedRuns", t.failed_runs},
          {"failedTokens", e.failed_tokens},
          {"tokens", counts_json(e.tokens)}};
}

// `priceDays` names the parts of an entry's tokens that fell on another UTC
// day; the rest, estimates included, is priced at its date.
template <typename Split>
void append_day_entries(Json& daily, const std::string& day, const Split& split,
                        const Splits<Split>& splits) {
  const auto others = splits.other_days.find(day);
  for (const auto& [key, counts] : split) {
    Json entry = {{"date", day}};
    entry.update(entry_of(key, counts));
    if (others != splits.other_days.end()) {
      const auto found = others->second.find(key);
      if (found != others->second.end()) {
        Json& parts = entry["priceDays"] = Json::object();
        for (const auto& [utc, part] : found->second) parts[utc] = counts_json(part);
      }
    }
    daily.push_back(std::move(entry));
  }
}

// One entry a day of the calendar's zone, from the window's first day or the oldest
// execution read, whichever is later, to today; with the tokens per model and per node.
DailySeries daily_series(const DatasetInput& in, const Periods& periods, const ModelSplits& splits,
                         const NodeSplits& nodes, const Estimator& estimator) {
  DailySeries daily;
  if (!in.facts.oldest_started_ms) return daily;
  const std::string last = next_day(in.window.today);
  for (std::string day =
           std::max(in.window.first_day, in.calendar.day_of(*in.facts.oldest_started_ms));
       day < last; day = next_day(day)) {
    const PeriodTotals t = value_or_empty(periods.days, day);
    const Estimated e = estimated(t, estimator);
    add(daily.tokens, e.tokens);
    daily.series.push_back(day_entry(day, t, e));
    append_day_entries(daily.by_model, day,
                       period_split(splits.days, day, t, e, splits, periods.all), splits);
    append_day_entries(daily.by_node, day, period_split(nodes.days, day, t, e, nodes, periods.all),
                       nodes);
  }
  return daily;
}

Json monthly_rollups(const Periods& periods, const ModelSplits& splits, const NodeSplits& nodes,
                     const Estimator& estimator) {
  Json rollups = Json::array();
  for (const auto& [month, t] : periods.months) {
    const Estimated e = estimated(t, estimator);
    const ModelSplit split = period_split(splits.months, month, t, e, splits, periods.all);
    rollups.push_back(
        {{"month", month},
         {"runs", t.runs},
         {"failedRuns", t.failed_runs},
         {"failedTokens", e.failed_tokens},
         {"tokens", counts_json(e.tokens)},
         {"byModel", split_json(split)},
         {"byNode", split_json(period_split(nodes.months, month, t, e, nodes, periods.all))}});
  }
  return rollups;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& part : parts) out += (out.empty() ? "" : " · ") + part;
  return out;
}

std::string scan_note(const PeriodTotals& window, const PeriodTotals& all, int64_t unread,
                      const Estimator& estimator) {
  if (unread > 0 && window.read_runs == 0) return "pending";
  std::vector<std::string> parts;
  if (unread > 0) {
    parts.push_back("scanned " + std::to_string(window.runs - unread) + "/" +
                    std::to_string(window.runs) + " runs");
  }
  const int64_t missing = Estimator::missing(all);
  if (missing > 0 && estimator.estimates()) {
    parts.push_back(std::to_string(missing) + " runs estimated from " +
                    std::to_string(estimator.basis_runs()) + " read runs");
  } else if (missing > 0) {
    parts.push_back("tokens of " + std::to_string(missing) + " runs unknown (fewer than " +
                    std::to_string(Estimator::kMinBasis) + " runs read)");
  }
  if (all.estimated_runs > 0) {
    parts.push_back("n8n estimated " + std::to_string(all.estimated_runs) + " runs");
  }
  if (all.gone_runs > 0) {
    parts.push_back(std::to_string(all.gone_runs) + " runs without data in n8n");
  }
  return joined(parts);
}

// The gaps that reach into the window, as {from, to} time stamps.
Json gaps_json(const std::vector<Gap>& gaps, int64_t window_start_ms) {
  Json out = Json::array();
  for (const Gap& gap : gaps) {
    if (gap.to_ms <= window_start_ms) continue;
    out.push_back({{"from", format_iso8601_ms(std::max(gap.from_ms, window_start_ms))},
                   {"to", format_iso8601_ms(gap.to_ms)}});
  }
  return out;
}

// The window's totals, how far the token scan got, what is estimated and where n8n lost runs.
void add_scan_state(Json& out, const DatasetInput& in, const Periods& periods,
                    const Estimator& estimator, const TokenCounts& tokens) {
  const PeriodTotals& window = periods.window;
  const int64_t unread = std::max<int64_t>(0, window.runs - window.read_runs - window.gone_runs);
  const int64_t missing = Estimator::missing(periods.all);
  if (unread == 0 || window.read_runs > 0) out["tokens"] = counts_json(tokens);
  out["cachedAt"] = in.now_ms;
  const auto& capped_at = in.listing.capped_at_ms;
  out["executionsCapped"] = capped_at.has_value() && *capped_at > in.window.start_ms;
  const std::string note = scan_note(window, periods.all, unread, estimator);
  if (!note.empty()) out["tokenScan"] = note;
  // How far the scan has got, for a page that follows a long first scan.
  out["runsScanned"] = window.runs - unread;
  out["runsKnown"] = window.runs;
  out["tokensEstimated"] = (missing > 0 && estimator.estimates()) || periods.all.estimated_runs > 0;
  out["estimatedRuns"] = estimator.estimates() ? missing : 0;
  out["estimateBasis"] = estimator.basis_runs();
  out["unknownTokenRuns"] = estimator.estimates() ? 0 : missing;
  out["gaps"] = gaps_json(in.gaps, in.window.start_ms);
  out["fetchedTotal"] = in.facts.runs;
  out["oldestFetchedAt"] = in.facts.oldest_started_ms
                               ? Json(format_iso8601_ms(*in.facts.oldest_started_ms))
                               : Json(nullptr);
}

// What the window's figures rest on, as every usage answer says it.
Json window_coverage(const DatasetInput& in, const PeriodTotals& window) {
  Coverage coverage;
  coverage.as_of_ms = in.listing.listed_at_ms;
  if (!in.listing.listed_at_ms) {
    coverage.not_read(in.workflow_id);
  } else {
    coverage.gaps = workflow_gaps(in.workflow_id, in.listing.horizon_ms, in.gaps,
                                  in.window.start_ms, in.now_ms);
  }
  coverage.unread_runs = std::max<int64_t>(0, window.runs - window.read_runs);
  return coverage_json(coverage);
}

}  // namespace

Json stats_dataset(const DatasetInput& in) {
  const Periods periods = periods_of(in);
  const ModelSplits splits = model_splits_of(in, periods);
  const NodeSplits nodes = node_splits_of(in, periods);
  const Estimator estimator(periods.all);
  DailySeries daily = daily_series(in, periods, splits, nodes, estimator);
  Json out = {{"series", std::move(daily.series)},
              {"byModelDaily", std::move(daily.by_model)},
              {"byNodeDaily", std::move(daily.by_node)},
              {"monthlyRollups", monthly_rollups(periods, splits, nodes, estimator)}};
  add_scan_state(out, in, periods, estimator, daily.tokens);
  out["coverage"] = window_coverage(in, periods.window);
  return out;
}

}  // namespace tw
