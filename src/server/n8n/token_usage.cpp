#include "server/n8n/token_usage.h"

#include <array>
#include <optional>
#include <string_view>

#include "common/time_util.h"
#include "server/n8n/llm_node_types.h"

namespace tw {
namespace {

// What the workflow snapshot says about one node.
struct SnapshotNode {
  std::string_view name;
  std::string_view type;
  std::string_view model;  // a fixed model parameter; empty for none or an expression
};

int64_t count_of(simdjson::dom::element usage, std::string_view field) {
  simdjson::dom::element v;
  if (usage[field].get(v) != simdjson::SUCCESS) return 0;
  int64_t i;
  if (v.get_int64().get(i) == simdjson::SUCCESS) return i;
  double d;
  if (v.get_double().get(d) == simdjson::SUCCESS) return static_cast<int64_t>(d);
  return 0;
}

// The first non-empty text among the fields.
template <size_t N>
std::string_view first_text(simdjson::dom::element object,
                            const std::array<std::string_view, N>& fields) {
  for (std::string_view field : fields) {
    std::string_view text;
    if (object[field].get_string().get(text) == simdjson::SUCCESS && !text.empty()) return text;
  }
  return {};
}

constexpr std::array<std::string_view, 3> kModelParams = {"model", "modelId", "modelName"};
constexpr std::array<std::string_view, 3> kOptionModelKeys = {"model", "modelName", "model_name"};
constexpr std::array<std::string_view, 2> kReplyModelKeys = {"model", "modelVersion"};

// A model parameter is a text or a resource locator {__rl, value}; values that
// start with "=" are n8n expressions and name no model.
std::string_view fixed_model_of(simdjson::dom::element parameters) {
  for (std::string_view name : kModelParams) {
    simdjson::dom::element value;
    if (parameters[name].get(value) != simdjson::SUCCESS) continue;
    std::string_view text;
    if (value.get_string().get(text) != simdjson::SUCCESS) {
      if (value["value"].get_string().get(text) != simdjson::SUCCESS) continue;
    }
    if (text.empty()) continue;
    return text.front() == '=' ? std::string_view() : text;
  }
  return {};
}

std::vector<SnapshotNode> snapshot_nodes(simdjson::dom::element execution) {
  std::vector<SnapshotNode> out;
  simdjson::dom::array nodes;
  if (execution.at_pointer("/workflowData/nodes").get(nodes) != simdjson::SUCCESS) return out;
  for (simdjson::dom::element node : nodes) {
    SnapshotNode entry;
    if (node["name"].get_string().get(entry.name) != simdjson::SUCCESS) continue;
    std::string_view type;
    if (node["type"].get_string().get(type) == simdjson::SUCCESS) entry.type = type;
    simdjson::dom::element parameters;
    if (node["parameters"].get(parameters) == simdjson::SUCCESS) {
      entry.model = fixed_model_of(parameters);
    }
    out.push_back(entry);
  }
  return out;
}

const SnapshotNode* find_node(const std::vector<SnapshotNode>& nodes, std::string_view name) {
  for (const auto& node : nodes) {
    if (node.name == name) return &node;
  }
  return nullptr;
}

void add_counts(LlmRunUsage& usage, int64_t prompt, int64_t completion, int64_t total) {
  usage.prompt += prompt;
  usage.completion += completion;
  usage.total += total == 0 ? prompt + completion : total;
}

// The items of the first branch of one output kind of a run ("main", "ai_languageModel").
template <typename Visit>
void for_each_item(simdjson::dom::element run, std::string_view pointer, Visit&& visit) {
  simdjson::dom::array outputs;
  if (run.at_pointer(pointer).get(outputs) != simdjson::SUCCESS) return;
  for (simdjson::dom::element branch : outputs) {
    simdjson::dom::array items;
    if (branch.get(items) != simdjson::SUCCESS) continue;
    for (simdjson::dom::element item : items) {
      simdjson::dom::element json;
      if (item["json"].get(json) == simdjson::SUCCESS) visit(json);
    }
  }
}

// Chat-model sub-nodes: n8n's tracing writes tokenUsage (else an estimate) into
// the ai_languageModel output and the call's options into the run's input.
bool add_chat_model_usage(simdjson::dom::element run, LlmRunUsage& usage) {
  bool found = false;
  for_each_item(run, "/data/ai_languageModel", [&](simdjson::dom::element json) {
    simdjson::dom::element counts;
    bool estimated = false;
    if (json["tokenUsage"].get(counts) != simdjson::SUCCESS) {
      if (json["tokenUsageEstimate"].get(counts) != simdjson::SUCCESS) return;
      estimated = true;
    }
    add_counts(usage, count_of(counts, "promptTokens"), count_of(counts, "completionTokens"),
               count_of(counts, "totalTokens"));
    usage.estimated = usage.estimated || estimated;
    found = true;
  });
  if (found) {
    for_each_item(run, "/inputOverride/ai_languageModel", [&](simdjson::dom::element json) {
      simdjson::dom::element options;
      if (!usage.model.empty() || json["options"].get(options) != simdjson::SUCCESS) return;
      usage.model = std::string(first_text(options, kOptionModelKeys));
    });
  }
  return found;
}

int64_t count_at(simdjson::dom::element usage, std::string_view object, std::string_view field) {
  simdjson::dom::element details;
  return usage[object].get(details) == simdjson::SUCCESS ? count_of(details, field) : 0;
}

// OpenAI's chat completions: cached and reasoning tokens are parts of the
// prompt and completion counts.
void add_openai_chat_usage(simdjson::dom::element counts, LlmRunUsage& usage) {
  add_counts(usage, count_of(counts, "prompt_tokens"), count_of(counts, "completion_tokens"),
             count_of(counts, "total_tokens"));
  usage.cached_input += count_at(counts, "prompt_tokens_details", "cached_tokens");
  usage.reasoning += count_at(counts, "completion_tokens_details", "reasoning_tokens");
}

// Anthropic's messages leave cache reads and writes out of `input_tokens`;
// OpenAI's responses count cached tokens inside it.
void add_input_output_usage(simdjson::dom::element counts, LlmRunUsage& usage) {
  const int64_t cache_read = count_of(counts, "cache_read_input_tokens");
  const int64_t cache_write = count_of(counts, "cache_creation_input_tokens");
  add_counts(usage, count_of(counts, "input_tokens") + cache_read + cache_write,
             count_of(counts, "output_tokens"), 0);
  usage.cached_input += cache_read + count_at(counts, "input_tokens_details", "cached_tokens");
  usage.cache_write += cache_write;
  usage.reasoning += count_at(counts, "output_tokens_details", "reasoning_tokens");
}

// Gemini counts thinking apart from the candidates, and bills it as output.
void add_gemini_usage(simdjson::dom::element counts, LlmRunUsage& usage) {
  const int64_t thinking = count_of(counts, "thoughtsTokenCount");
  add_counts(usage, count_of(counts, "promptTokenCount"),
             count_of(counts, "candidatesTokenCount") + thinking,
             count_of(counts, "totalTokenCount"));
  usage.cached_input += count_of(counts, "cachedContentTokenCount");
  usage.reasoning += thinking;
}

// The provider's own usage record in a reply: OpenAI's usage, Anthropic's
// input/output tokens, Gemini's usageMetadata.
bool add_reply_usage(simdjson::dom::element reply, LlmRunUsage& usage) {
  simdjson::dom::element counts;
  if (reply["usage"].get(counts) == simdjson::SUCCESS) {
    if (counts["prompt_tokens"].error() == simdjson::SUCCESS) {
      add_openai_chat_usage(counts, usage);
      return true;
    }
    if (counts["input_tokens"].error() == simdjson::SUCCESS) {
      add_input_output_usage(counts, usage);
      return true;
    }
  }
  if (reply["usageMetadata"].get(counts) == simdjson::SUCCESS) {
    add_gemini_usage(counts, usage);
    return true;
  }
  return false;
}

bool add_basic_node_usage(simdjson::dom::element run, LlmRunUsage& usage,
                          std::string_view& reply_model) {
  bool found = false;
  for_each_item(run, "/data/main", [&](simdjson::dom::element json) {
    if (!add_reply_usage(json, usage)) return;
    found = true;
    if (reply_model.empty()) reply_model = first_text(json, kReplyModelKeys);
  });
  return found;
}

// A retry carries the runs of the execution it retries, which started before
// it did; those calls were counted with that execution.
bool carried_from_earlier(simdjson::dom::element run, std::optional<int64_t> retry_started_ms) {
  int64_t start = 0;
  if (!retry_started_ms || run["startTime"].get_int64().get(start) != simdjson::SUCCESS) {
    return false;
  }
  return start < *retry_started_ms;
}

// Only a retry carries runs: a run resumed after a wait starts again too (n8n
// moves its start to the resumption), and its calls before the wait are its own.
std::optional<int64_t> retry_started_ms(simdjson::dom::element execution) {
  std::string_view mode;
  std::string_view text;
  if (execution["mode"].get_string().get(mode) != simdjson::SUCCESS || mode != "retry" ||
      execution["startedAt"].get_string().get(text) != simdjson::SUCCESS) {
    return std::nullopt;
  }
  return parse_iso8601_ms(text);
}

}  // namespace

std::vector<LlmRunUsage> token_usage_of(simdjson::dom::element execution) {
  std::vector<LlmRunUsage> out;
  simdjson::dom::object run_data;
  if (execution.at_pointer("/data/resultData/runData").get(run_data) != simdjson::SUCCESS) {
    return out;
  }
  const std::vector<SnapshotNode> nodes = snapshot_nodes(execution);
  const std::optional<int64_t> retry_started = retry_started_ms(execution);
  for (auto [node_name, runs_value] : run_data) {
    simdjson::dom::array runs;
    if (runs_value.get(runs) != simdjson::SUCCESS) continue;
    const SnapshotNode* snapshot = find_node(nodes, node_name);
    const bool basic = snapshot && is_basic_llm_node_type(snapshot->type);
    int64_t index = 0;
    for (simdjson::dom::element run : runs) {
      LlmRunUsage usage;
      usage.node = std::string(node_name);
      usage.run_index = index++;
      if (carried_from_earlier(run, retry_started)) continue;
      std::string_view reply_model;
      const bool found =
          basic ? add_basic_node_usage(run, usage, reply_model) : add_chat_model_usage(run, usage);
      if (!found) continue;
      if (usage.model.empty() && snapshot) usage.model = std::string(snapshot->model);
      if (usage.model.empty()) usage.model = std::string(reply_model);
      if (snapshot && !snapshot->type.empty())
        usage.provider = provider_key_of_type(snapshot->type);
      out.push_back(std::move(usage));
    }
  }
  return out;
}

}  // namespace tw
