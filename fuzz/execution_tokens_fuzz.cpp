// An execution record as n8n (or whatever answers at its address) returns it:
// its head and the token usage of every LLM run in it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "server/errors/domain_error.h"
#include "server/n8n/execution_record.h"
#include "server/n8n/token_usage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  simdjson::dom::parser parser;
  try {
    const simdjson::dom::element record = tw::parse_execution(parser, text);
    (void)tw::execution_head_of(record);
    for (const tw::LlmRunUsage& run : tw::token_usage_of(record)) {
      if (run.node.empty()) __builtin_trap();  // every run belongs to a node
    }
  } catch (const tw::DomainError&) {
    // not an execution record: refused, as the routes answer 502
  }
  return 0;
}
