#include "server/n8n/token_usage.h"

namespace tw {
namespace {

int64_t count_of(simdjson::dom::element usage, const char* field) {
  simdjson::dom::element v;
  if (usage[field].get(v) != simdjson::SUCCESS) return 0;
  int64_t i;
  if (v.get_int64().get(i) == simdjson::SUCCESS) return i;
  double d;
  if (v.get_double().get(d) == simdjson::SUCCESS) return static_cast<int64_t>(d);
  return 0;
}

// Adds the usage records of one run's ai_languageModel outputs to `usage`;
// true when any was found.
bool add_run_usage(simdjson::dom::element run, LlmRunUsage& usage) {
  simdjson::dom::array outputs;
  if (run.at_pointer("/data/ai_languageModel").get(outputs) != simdjson::SUCCESS) return false;
  bool found = false;
  for (simdjson::dom::element branch : outputs) {
    simdjson::dom::array items;
    if (branch.get(items) != simdjson::SUCCESS) continue;
    for (simdjson::dom::element item : items) {
      simdjson::dom::element counts;
      bool estimated = false;
      if (item.at_pointer("/json/tokenUsage").get(counts) != simdjson::SUCCESS) {
        if (item.at_pointer("/json/tokenUsageEstimate").get(counts) != simdjson::SUCCESS) continue;
        estimated = true;
      }
      const int64_t prompt = count_of(counts, "promptTokens");
      const int64_t completion = count_of(counts, "completionTokens");
      int64_t total = count_of(counts, "totalTokens");
      if (total == 0) total = prompt + completion;
      usage.prompt += prompt;
      usage.completion += completion;
      usage.total += total;
      usage.estimated = usage.estimated || estimated;
      found = true;
    }
  }
  return found;
}

}  // namespace

std::vector<LlmRunUsage> token_usage_of(simdjson::dom::element execution) {
  std::vector<LlmRunUsage> out;
  simdjson::dom::object run_data;
  if (execution.at_pointer("/data/resultData/runData").get(run_data) != simdjson::SUCCESS) {
    return out;
  }
  for (auto [node_name, runs_value] : run_data) {
    simdjson::dom::array runs;
    if (runs_value.get(runs) != simdjson::SUCCESS) continue;
    int64_t index = 0;
    for (simdjson::dom::element run : runs) {
      LlmRunUsage usage;
      usage.node = std::string(node_name);
      usage.run_index = index++;
      if (add_run_usage(run, usage)) out.push_back(std::move(usage));
    }
  }
  return out;
}

}  // namespace tw
