#pragma once
// Token counts that LLM nodes recorded in an execution's run data, and the
// model each call used.

#include <simdjson.h>

#include <cstdint>
#include <string>
#include <vector>

#include "server/n8n/token_counts.h"

namespace tw {

struct LlmRunUsage {
  std::string node;
  int64_t run_index = 0;
  // The model the call asked for, from the call's own options, else the node's
  // parameters in the workflow snapshot that the execution keeps, else the
  // provider's reply; empty when the record names none (an expression that
  // left no trace, say).
  std::string model;
  // The provider key of the node's type in the snapshot; empty when the
  // snapshot does not name the node.
  std::string provider;
  int64_t prompt = 0;
  int64_t completion = 0;
  int64_t total = 0;
  bool estimated = false;  // n8n counted the text itself; the provider reported nothing
  // Parts of the counts above that only a provider's own usage record tells
  // (n8n's chat-model tracing keeps three counts).
  int64_t cached_input = 0;
  int64_t cache_write = 0;
  int64_t reasoning = 0;

  TokenCounts counts() const {
    return {prompt, completion, total, cached_input, cache_write, reasoning};
  }
};

// One entry per node run that recorded usage, from an execution record with
// `data.resultData.runData` (and `workflowData`, which names the node types).
// Chat-model nodes record `tokenUsage` or `tokenUsageEstimate`; the basic LLM
// nodes keep the provider's usage record in their main output. A retry's runs
// that started before it (its copy of the retried execution's runs) are left
// out. Records without run data give an empty list.
std::vector<LlmRunUsage> token_usage_of(simdjson::dom::element execution);

}  // namespace tw
