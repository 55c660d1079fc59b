// A workflow definition as n8n returns it: parsed as the client parses n8n's
// replies, read for its LLM nodes and credentials, and written back out as the
// routes answer the page.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "server/n8n/n8n_client.h"
#include "server/n8n/workflow_outline.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto workflow = nlohmann::ordered_json::parse(data, data + size, nullptr, false);
  if (workflow.is_discarded()) return 0;
  (void)tw::workflow_outline(workflow);
  const auto listing = nlohmann::ordered_json::array({workflow});
  (void)tw::credentials_referenced_by(listing);
  (void)workflow.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  return 0;
}
