/*
 * Turns a period's ledger usage into the summary a report stores. `report_summary` walks each
 * workflow's usage, prices every model part by its own day and band, and folds the results into
 * workflow rows, model rows keyed by provider and model, and instance totals. Rows are then sorted
 * by cost, and the note is built from the totals and the scan and ledger coverage in the chosen
 * language. `is_exact` tests nearly the same conditions as the note. The summary also carries
 * every price used and the table's fingerprint, which the report store compares between reports.
 */
#include "server/reports/report_summary.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <tuple>

#include "common/time_util.h"
#include "server/n8n/model_name.h"
#include "server/pricing/call_attribution.h"
#include "server/reports/report_figures.h"
#include "server/reports/report_texts.h"

namespace tw {
namespace {

using Json = nlohmann::ordered_json;

// Most names or ids one note sentence lists before it ends with an ellipsis.
constexpr size_t kUnpricedNamesShown = 5;

// `usage` points into the input's usage list, so a row must not outlive that `ReportInput`.
// `in_n8n` is false when the listing lacks the id, and `name` is then the id.
struct WorkflowRow {
  const WorkflowRangeUsage* usage = nullptr;
  std::string name;
  bool in_n8n = true;
  Cost cost;
  bool without_llm = false;  // n8n lists it with no LLM node, and none of its runs called one
};

struct ModelRow {
  TokenCounts tokens;
  // Stays empty until at least one part of the model is priced; unpriced parts add tokens but no
  // cost.
  std::optional<double> cost;
  // The same agent node name in two workflows counts as two agents.
  std::set<std::pair<std::string, std::string>> agents;  // workflow id, agent node
  std::set<std::string> workflows;
  std::set<std::string> days;  // on which its calls started
};

struct Totals {
  int64_t runs = 0;
  int64_t failed_runs = 0;
  TokenCounts tokens;
  int64_t unread_runs = 0;
  int64_t no_data_runs = 0;
  int64_t estimated_runs = 0;
  Cost cost;
  // The latest cutoff among workflows whose older runs were never listed.
  std::optional<int64_t> unlisted_before_ms;
  int unlisted_workflows = 0;
  int missing_workflows = 0;
  int64_t runs_without_llm = 0;  // of workflows without LLM nodes, which the dashboard leaves out
  std::set<std::string> unpriced_models;

  // Called once per workflow with runs; workflows without runs only go through `add_gap`.
  void add(const WorkflowRow& row) {
    const WorkflowRangeUsage& u = *row.usage;
    runs += u.runs;
    failed_runs += u.failed_runs;
    tw::add(tokens, u.tokens);
    unread_runs += u.unread_runs;
    no_data_runs += u.no_data_runs;
    estimated_runs += u.estimated_runs;
    cost.add(row.cost);
    missing_workflows += row.in_n8n ? 0 : 1;
    if (row.without_llm) runs_without_llm += u.runs;
  }
  // A workflow may have a gap in the period without any run counted in it.
  void add_gap(const WorkflowRangeUsage& u) {
    // Example: cutoffs t1 and t3 with t3 later give two unlisted workflows and t3 as the date;
    // `value_or(0)` lets the first cutoff stand on its own.
    if (!u.unlisted_before_ms) return;
    unlisted_workflows += 1;
    unlisted_before_ms = std::max(unlisted_before_ms.value_or(0), *u.unlisted_before_ms);
  }
};

// The date part, the first ten characters of the ISO 8601 timestamp.
std::string day_text(int64_t ms) { return format_iso8601_ms(ms).substr(0, 10); }

// At most a few of a list, then an ellipsis.
template <typename List, typename Text>
std::string shortened(const List& list, const ReportTexts& texts, Text text_of) {
  std::string text;
  size_t shown = 0;
  for (const auto& item : list) {
    if (shown++ > 0) text += texts.list_separator;
    if (shown > kUnpricedNamesShown) return text + "…";
    text += text_of(item);
  }
  return text;
}

template <typename... Args>
std::string sentence(const char* text, Args&&... args) {
  // Formats at run time, so a placeholder in a text that no argument names throws
  // `fmt::format_error` only when that sentence is written.
  return fmt::format(fmt::runtime(text), std::forward<Args>(args)...);
}

// Runs n8n deleted before they were read, or that no listing reached.
std::string gaps_text(const std::vector<WorkflowGap>& gaps, const ReportTexts& texts) {
  std::set<std::string> workflows;
  // Seeded from the first gap, so `gaps` must be non-empty; the caller only comes here when it is.
  int64_t from = gaps.front().from_ms, to = gaps.front().to_ms;
  for (const auto& gap : gaps) {
    workflows.insert(gap.workflow_id);
    from = std::min(from, gap.from_ms);
    to = std::max(to, gap.to_ms);
  }
  // Counts distinct workflow ids, not gaps, and spans from the earliest start to the latest end of
  // all gaps.
  return sentence(texts.note_gaps, fmt::arg("workflows", workflows.size()),
                  fmt::arg("from", format_iso8601_ms(from)), fmt::arg("to", format_iso8601_ms(to)));
}

std::vector<std::string> note_parts(const ReportInput& in, const Totals& t,
                                    const ReportTexts& texts) {
  std::vector<std::string> parts;
  const auto say = [&parts](const char* text, auto&&... args) {
    parts.push_back(sentence(text, std::forward<decltype(args)>(args)...));
  };
  const auto& oldest = in.usage.oldest_execution_ms;
  // No oldest execution means the ledger has nothing, so that sentence replaces the earlier-data
  // check.
  if (!oldest) {
    say(texts.note_no_executions);
  } else if (*oldest > in.period.start_ms && !in.covered.older_runs_seen) {
    say(texts.note_before_oldest, fmt::arg("date", day_text(*oldest)));
  }
  // Runs too big to fetch get their own sentence, so they are taken off the unread count: 7 unread
  // with 2 too big gives "5 of N runs" plus a two-id sentence.
  const auto too_big = static_cast<int64_t>(in.usage.too_big_ids.size());
  if (t.unread_runs > too_big) {
    say(texts.note_unread_runs, fmt::arg("n", t.unread_runs - too_big), fmt::arg("runs", t.runs));
  }
  if (too_big > 0) {
    const auto ids =
        shortened(in.usage.too_big_ids, texts, [](int64_t id) { return std::to_string(id); });
    say(texts.note_too_big, fmt::arg("n", too_big), fmt::arg("ids", ids));
  }
  if (!in.covered.gaps.empty()) parts.push_back(gaps_text(in.covered.gaps, texts));
  // Workflows that were not scanned or whose scan failed have sentences of their own; this one
  // appears only when more are unread, e.g. 3 unread against 1 not scanned and 1 failed.
  if (in.covered.workflows_not_read.size() >
      static_cast<size_t>(in.coverage.not_scanned + in.coverage.failed)) {
    say(texts.note_never_read);
  }
  if (t.no_data_runs > 0) say(texts.note_no_data_runs, fmt::arg("n", t.no_data_runs));
  if (t.estimated_runs > 0) say(texts.note_estimated_runs, fmt::arg("n", t.estimated_runs));
  // `add_gap` sets the count and the date together, so the date is present whenever the count is
  // positive.
  if (t.unlisted_workflows > 0) {
    say(texts.note_unlisted, fmt::arg("n", t.unlisted_workflows),
        fmt::arg("date", day_text(*t.unlisted_before_ms)));
  }
  if (t.cost.unpriced_tokens > 0) {
    const auto models = shortened(t.unpriced_models, texts, [&texts](const std::string& name) {
      // A part whose model has no name is listed under the texts' word for an unnamed model.
      return name.empty() ? std::string(texts.note_unnamed_model) : name;
    });
    say(texts.note_unpriced, fmt::arg("n", t.cost.unpriced_tokens), fmt::arg("models", models));
  }
  if (in.coverage.not_scanned > 0) {
    say(texts.note_not_scanned, fmt::arg("n", in.coverage.not_scanned),
        fmt::arg("workflows", in.coverage.workflows));
  }
  if (in.coverage.failed > 0) say(texts.note_scan_failed, fmt::arg("n", in.coverage.failed));
  if (t.runs_without_llm > 0) say(texts.note_without_llm, fmt::arg("n", t.runs_without_llm));
  if (t.missing_workflows > 0) say(texts.note_missing, fmt::arg("n", t.missing_workflows));
  // The order of the sentences in the note is the order of the checks above.
  return parts;
}

// Every run of the period counted with the tokens its provider reported, and
// every token priced.
bool is_exact(const ReportInput& in, const Totals& t) {
  // Runs of workflows without LLM nodes and workflows missing from the listing get note sentences
  // but do not make the summary inexact.
  const auto& oldest = in.usage.oldest_execution_ms;
  return oldest && (*oldest <= in.period.start_ms || in.covered.older_runs_seen) &&
         t.unread_runs == 0 && t.no_data_runs == 0 && t.estimated_runs == 0 &&
         t.unlisted_workflows == 0 && t.cost.unpriced_tokens == 0 && in.coverage.not_scanned == 0 &&
         in.coverage.failed == 0 && in.covered.complete();
}

Json workflow_json(const WorkflowRow& row) {
  const WorkflowRangeUsage& u = *row.usage;
  return {{"workflowId", u.workflow_id},
          {"name", row.name},
          {"inN8n", row.in_n8n},
          {"runs", u.runs},
          {"failedRuns", u.failed_runs},
          {"tokens", counts_json(u.tokens)},
          {"costEst", cost_json(row.cost.value())},
          {"unpricedTokens", row.cost.unpriced_tokens}};
}

// The prices each priced model of the report was costed at, and where each
// came from: every price in force on a day of its calls, oldest first.
Json prices_json(const std::map<ModelKey, ModelRow>& models, const PriceLookup& prices) {
  // Models follow map key order and days ascend, since ISO day strings sort by date.
  Json out = Json::array();
  for (const auto& [key, row] : models) {
    std::optional<FoundPrice> last;
    for (const auto& day : row.days) {
      auto found = prices.find(key.second, key.first, day);
      if (!found) continue;
      const Price& p = found->price;
      // Consecutive days that resolve to the same source and `valid_from` add nothing. Example: d1
      // and d2 on one catalogue price and d3 on the user's own give two entries; a price that
      // returns after another is listed again.
      if (last && last->source == found->source && last->price.valid_from == p.valid_from) {
        continue;
      }
      out.push_back({{"model", key.second},
                     {"providerKey", key.first},
                     {"in", p.in},
                     {"out", p.out},
                     {"cachedInput", p.cached_input_or_in()},
                     {"cacheWrite", p.cache_write_or_in()},
                     {"source", found->source == PriceSource::catalogue ? "catalogue" : "yours"},
                     {"validFrom", p.valid_from.empty() ? Json() : Json(p.valid_from)}});
      last = std::move(found);
    }
  }
  return out;
}

Json models_json(const std::map<ModelKey, ModelRow>& models) {
  std::vector<std::pair<const ModelKey*, const ModelRow*>> order;
  for (const auto& [key, row] : models) order.emplace_back(&key, &row);
  // `costs_before` decides when costs differ, then more total tokens come first; the stable sort
  // keeps key order for full ties.
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
    if (a.second->cost != b.second->cost) return costs_before(a.second->cost, b.second->cost);
    return a.second->tokens.total > b.second->tokens.total;
  });
  Json out = Json::array();
  for (const auto& [key, row] : order) {
    out.push_back({{"model", key->second},
                   {"providerKey", key->first},
                   {"agents", row->agents.size()},
                   {"workflows", row->workflows.size()},
                   {"tokens", counts_json(row->tokens)},
                   {"costEst", cost_json(row->cost)}});
  }
  return out;
}

}  // namespace

Json report_summary(const ReportInput& in, const PriceLookup& prices, const std::string& language) {
  const ReportTexts& texts = report_texts(language);
  std::vector<WorkflowRow> rows;
  std::map<ModelKey, ModelRow> models;
  Totals totals;
  for (const auto& usage : in.usage.workflows) {
    // Taken before the zero-run skip, so a gap in a workflow with no counted run still reaches the
    // note.
    totals.add_gap(usage);
    if (usage.runs == 0) continue;
    const auto found = in.workflows.find(usage.workflow_id);
    const WorkflowOutline* outline = found == in.workflows.end() ? nullptr : &found->second;
    WorkflowRow row{&usage,
                    outline ? outline->name : usage.workflow_id,
                    outline != nullptr,
                    {},
                    outline && !outline->has_llm_nodes() && usage.models.empty()};
    for (const auto& part : usage.models) {
      const Attribution at = attribution_of(outline, part);
      const auto cost =
          prices.cost(part.tokens, at.model.second, at.model.first, part.day, part.band);
      row.cost.add(cost, part.tokens.total);
      // A model is listed as unpriced only when it actually has tokens.
      if (!cost && part.tokens.total > 0) totals.unpriced_models.insert(at.model.second);
      ModelRow& model = models[at.model];
      model.days.insert(part.day);
      add(model.tokens, part.tokens);
      if (cost) model.cost = model.cost.value_or(0) + *cost;
      model.agents.insert({usage.workflow_id, at.agent});
      model.workflows.insert(usage.workflow_id);
    }
    totals.add(row);
    rows.push_back(std::move(row));
  }
  // Ties on cost put more runs first, then names in ascending order; the swapped `std::tie`
  // operands give this order.
  std::stable_sort(rows.begin(), rows.end(), [](const WorkflowRow& a, const WorkflowRow& b) {
    const auto ca = a.cost.value(), cb = b.cost.value();
    if (ca != cb) return costs_before(ca, cb);
    return std::tie(b.usage->runs, a.name) < std::tie(a.usage->runs, b.name);
  });

  Json workflows = Json::array();
  for (const auto& row : rows) workflows.push_back(workflow_json(row));
  std::string note;
  for (const auto& part : note_parts(in, totals, texts)) {
    // The Chinese separator is "", so its sentences are joined directly.
    note += (note.empty() ? "" : texts.note_separator) + part;
  }

  Json summary = {{"label", in.period.label},
                  {"periodType", in.period.period_type},
                  {"rangeStart", format_iso8601_ms(in.period.start_ms)},
                  {"rangeEnd", format_iso8601_ms(in.period.end_ms)}};
  // Present only when the ledger holds an execution; the note then names that date.
  if (in.usage.oldest_execution_ms) {
    summary["oldestExecutionAt"] = format_iso8601_ms(*in.usage.oldest_execution_ms);
  }
  summary["note"] = note;
  summary["noteLanguage"] = texts.language;
  summary["exact"] = is_exact(in, totals);
  summary["totals"] = {{"runs", totals.runs},
                       {"failedRuns", totals.failed_runs},
                       {"tokens", counts_json(totals.tokens)},
                       {"costEst", cost_json(totals.cost.value())},
                       {"unpricedTokens", totals.cost.unpriced_tokens},
                       {"unreadRuns", totals.unread_runs},
                       {"noDataRuns", totals.no_data_runs},
                       {"estimatedRuns", totals.estimated_runs}};
  summary["runsWithoutLlmNodes"] = totals.runs_without_llm;
  summary["coverage"] = coverage_json(in.covered);
  summary["workflows"] = std::move(workflows);
  summary["byModel"] = models_json(models);
  summary["prices"] = prices_json(models, prices);
  // The store compares this between reports of one instance and label to flag different price
  // tables.
  summary["priceFingerprint"] = prices.fingerprint();
  return summary;
}

}  // namespace tw
