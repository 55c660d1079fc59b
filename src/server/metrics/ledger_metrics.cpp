/*
 * Turns the ledger's all-time totals into seven metric families. ledger_metrics visits each stored
 * connection once per base URL and labels it by id and name. For every workflow with runs,
 * add_workflow adds run and failure counts, then groups the workflow's per-node model usage by
 * attributed model to sum tokens and priced cost. add_custom_data does the same for each requested
 * custom-data key, taking one row per value. The families come back in a fixed order, and empty
 * ones are dropped later when rendered.
 */
#include "server/metrics/ledger_metrics.h"

#include <limits>
#include <map>
#include <set>

#include "server/ledger/custom_data_usage.h"
#include "server/ledger/range_usage.h"
#include "server/pricing/call_attribution.h"
#include "server/reports/custom_data_rows.h"
#include "server/reports/report_figures.h"

namespace tw {
namespace {

// A range from 0 to the largest int64 covers every period the ledger holds, so each query returns
// totals to date.
constexpr int64_t kForever = std::numeric_limits<int64_t>::max();

// Holds one of each family while connections are visited; its fields appear in the order
// ledger_metrics returns them.
struct Families {
  MetricFamily runs{"tokenwarden_runs_total",
                    "counter",
                    "Finished executions the ledger holds, by connection and workflow.",
                    {}};
  MetricFamily failed_runs{"tokenwarden_failed_runs_total",
                           "counter",
                           "Failed executions the ledger holds, by connection and workflow.",
                           {}};
  MetricFamily tokens{"tokenwarden_tokens_total",
                      "counter",
                      "Tokens of the executions read, by connection, workflow, model and kind.",
                      {}};
  MetricFamily cost{"tokenwarden_cost_usd",
                    "gauge",
                    "Estimated spend in US dollars at the prices in force, by connection, "
                    "workflow and model; none for an unpriced model.",
                    {}};
  MetricFamily custom_runs{"tokenwarden_custom_data_runs_total",
                           "counter",
                           "Read executions by the value they gave a custom-data key.",
                           {}};
  MetricFamily custom_tokens{"tokenwarden_custom_data_tokens_total",
                             "counter",
                             "Tokens by the value executions gave a custom-data key, and kind.",
                             {}};
  MetricFamily custom_cost{"tokenwarden_custom_data_cost_usd",
                           "gauge",
                           "Estimated spend in US dollars at the prices in force, by the value "
                           "executions gave a custom-data key.",
                           {}};
};

// Totals for one attributed model across all the node parts of one workflow.
struct ModelFigures {
  TokenCounts tokens;
  Cost cost;
};

// Takes the labels by value and returns the extended copy, so the caller's base labels stay as
// they were. Chained calls build a set up step by step, e.g. connection labels, then workflow_id,
// then workflow.
MetricLabels with(MetricLabels labels, const char* name, std::string value) {
  labels.emplace_back(name, std::move(value));
  return labels;
}

// Writes two samples that differ only in the kind label: input for prompt tokens, output for
// completion tokens.
void add_tokens(MetricFamily& family, const MetricLabels& labels, int64_t input, int64_t output) {
  family.add(with(labels, "kind", "input"), static_cast<double>(input));
  family.add(with(labels, "kind", "output"), static_cast<double>(output));
}

// The workflow label falls back to the workflow id when no outline is known. Parts are attributed
// first, so calls that recorded no model can take one from the outline. The map then merges parts
// that share an attributed model and orders the output by provider and model. Each part is priced
// with its own day, so the cost uses the price in force on that day. A model whose Cost gives no
// value gets token samples but no cost sample.
void add_workflow(Families& out, const MetricLabels& connection, const WorkflowRangeUsage& usage,
                  const WorkflowOutline* outline, const PriceLookup& prices) {
  const MetricLabels labels = with(with(connection, "workflow_id", usage.workflow_id), "workflow",
                                   outline ? outline->name : usage.workflow_id);
  out.runs.add(labels, static_cast<double>(usage.runs));
  out.failed_runs.add(labels, static_cast<double>(usage.failed_runs));
  std::map<ModelKey, ModelFigures> models;
  for (const NodeModelUsage& part : usage.models) {
    const Attribution at = attribution_of(outline, part);
    ModelFigures& figures = models[at.model];
    add(figures.tokens, part.tokens);
    figures.cost.add(prices.cost(part.tokens, at.model.second, at.model.first, part.day),
                     part.tokens.total);
  }
  for (const auto& [model, figures] : models) {
    const MetricLabels by_model =
        with(with(labels, "provider", model.first), "model", model.second);
    add_tokens(out.tokens, by_model, figures.tokens.prompt, figures.tokens.completion);
    if (const auto cost = figures.cost.value()) out.cost.add(by_model, *cost);
  }
}

// Runs one all-time custom-data query per requested key on this connection's instance. Each row
// must carry value, runs and prompt and completion token counts. The cost sample is added only
// when costEst is a number, so unpriced values have tokens but no cost.
void add_custom_data(Families& out, const LedgerMetricsInput& in, const MetricLabels& connection,
                     const std::string& instance) {
  for (const std::string& key : in.custom_data_keys) {
    const auto rows =
        custom_data_rows(custom_data_usage(in.db, instance, key, 0, kForever), in.prices);
    for (const auto& row : rows) {
      const MetricLabels labels =
          with(with(connection, "key", key), "value", row["value"].get<std::string>());
      out.custom_runs.add(labels, row["runs"].get<double>());
      add_tokens(out.custom_tokens, labels, row["tokens"]["prompt"].get<int64_t>(),
                 row["tokens"]["completion"].get<int64_t>());
      if (row["costEst"].is_number()) out.custom_cost.add(labels, row["costEst"].get<double>());
    }
  }
}

}  // namespace

// Connections are de-duplicated by base URL. Only the first one met in `in.connections` order
// labels that instance's ledger, and later ones with the same URL add nothing.
std::vector<MetricFamily> ledger_metrics(const LedgerMetricsInput& in) {
  Families out;
  std::set<std::string> counted;
  for (const StoredConnection& stored : in.connections) {
    const std::string& instance = stored.connection.base_url;
    if (!counted.insert(instance).second) continue;
    const MetricLabels connection = {{"connection_id", std::to_string(stored.id)},
                                     {"connection", stored.name}};
    // When no outlines are available for the connection, every workflow is labelled by its id and
    // attribution gets a null outline.
    const auto outlines = in.known(stored.connection);
    for (const WorkflowRangeUsage& usage : range_usage(in.db, instance, 0, kForever).workflows) {
      if (usage.runs == 0) continue;  // only cut short by a listing
      const WorkflowOutline* outline = nullptr;
      if (outlines) {
        const auto found = outlines->find(usage.workflow_id);
        if (found != outlines->end()) outline = &found->second;
      }
      add_workflow(out, connection, usage, outline, in.prices);
    }
    add_custom_data(out, in, connection, instance);
  }
  // The families are returned in a fixed order: runs, failed runs, tokens, cost, then the three
  // custom-data families.
  return {std::move(out.runs),       std::move(out.failed_runs), std::move(out.tokens),
          std::move(out.cost),       std::move(out.custom_runs), std::move(out.custom_tokens),
          std::move(out.custom_cost)};
}

}  // namespace tw
