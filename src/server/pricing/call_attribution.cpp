/*
 * Picks the provider, model and agent an LLM call counts for. Values the execution recorded win;
 * the node's outline from the workflow fills in what is missing.
 */
#include "server/pricing/call_attribution.h"

#include "server/n8n/model_name.h"

namespace tw {

Attribution attribution_of(const WorkflowOutline* workflow, const NodeModelUsage& usage) {
  const LlmNodeOutline* node = nullptr;
  if (workflow) {
    auto found = workflow->llm_nodes.find(usage.node);
    if (found != workflow->llm_nodes.end()) node = &found->second;
  }
  // The recorded provider wins; else the node's; else empty, when the node is not in the outline.
  const std::string provider = !usage.provider.empty() ? usage.provider
                               : node                  ? node->provider_key
                                                       : "";
  // A recorded model is normalised with the provider chosen above; the node's model is taken as
  // is, as workflow_outline already normalised it.
  const std::string model = !usage.model.empty() ? normalize_model(provider, usage.model)
                            : node               ? node->model
                                                 : "";
  // A node missing from the outline, or a missing workflow, counts under the call's own node name
  // as the agent.
  return {{provider, model}, node ? node->agent : usage.node};
}

}  // namespace tw
