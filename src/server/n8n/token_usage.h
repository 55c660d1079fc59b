#pragma once
// Token counts that LLM nodes recorded in an execution's run data.

#include <simdjson.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tw {

struct LlmRunUsage {
  std::string node;
  int64_t run_index = 0;
  int64_t prompt = 0;
  int64_t completion = 0;
  int64_t total = 0;
  bool estimated = false;  // n8n counted the text itself; the provider reported nothing
};

// One entry per node run that recorded usage, from an execution record with
// `data.resultData.runData`. Records without run data give an empty list.
std::vector<LlmRunUsage> token_usage_of(simdjson::dom::element execution);

}  // namespace tw
