// Models and agents of LLM nodes, read from workflow definitions by the
// page's rules (node types: llm_node_types_test).

#include "server/n8n/workflow_outline.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

TEST(WorkflowOutlineTest, NodesWithTheirModelAndAgent) {
  // The connection says Chat feeds Agent as its language model.
  const auto outline = workflow_outline(nlohmann::ordered_json::parse(R"({
    "name": "Mail triage",
    "nodes": [
      {"name": "Agent", "type": "@n8n/n8n-nodes-langchain.agent"},
      {"name": "Chat", "type": "@n8n/n8n-nodes-langchain.lmChatGoogleGemini",
       "parameters": {"modelName": "models/gemini-2.5-pro"}},
      {"name": "Local", "type": "@n8n/n8n-nodes-langchain.lmChatOllama",
       "parameters": {"model": {"__rl": true, "value": "", "cachedResultName": "llama3"}}},
      {"name": "Set", "type": "n8n-nodes-base.set"}
    ],
    "connections": {"Chat": {"ai_languageModel": [[{"node": "Agent", "type": "ai_languageModel"}]]}}
  })"));
  EXPECT_EQ(outline.name, "Mail triage");
  // Only Chat and Local count: the agent node and the set node are not listed as LLM nodes.
  ASSERT_EQ(outline.llm_nodes.size(), 2u);
  const auto& chat = outline.llm_nodes.at("Chat");
  // The provider key is the node type without its package prefix.
  EXPECT_EQ(chat.provider_key, "lmChatGoogleGemini");
  // The `models/` prefix is dropped from the Gemini model name.
  EXPECT_EQ(chat.model, "gemini-2.5-pro");
  EXPECT_EQ(chat.agent, "Agent");
  const auto& local = outline.llm_nodes.at("Local");
  // A locator whose `value` is empty falls back to its `cachedResultName`.
  EXPECT_EQ(local.model, "llama3");
  EXPECT_EQ(local.agent, "Local") << "a model feeding nothing stands for itself";
}

TEST(WorkflowOutlineTest, FieldsOfAnotherTypeAreSkippedNotThrown) {
  const auto outline = workflow_outline(nlohmann::ordered_json::parse(R"({
    "nodes": [
      {"name": "Odd locator", "type": "@n8n/n8n-nodes-langchain.lmChatOpenAi",
       "parameters": {"model": {"__rl": "yes", "value": "gpt-4o"}}},
      {"name": "Numbered type", "type": 7},
      {"name": "Plain", "type": "@n8n/n8n-nodes-langchain.lmChatOpenAi",
       "parameters": {"model": "gpt-4o-mini"}}
    ]
  })"));
  // The node with a numeric type is dropped, and the locator whose `__rl` is not a boolean is
  // kept.
  ASSERT_EQ(outline.llm_nodes.size(), 2u);
  // That locator is not read, so its model is empty rather than `gpt-4o`.
  EXPECT_EQ(outline.llm_nodes.at("Odd locator").model, "");
  EXPECT_EQ(outline.llm_nodes.at("Plain").model, "gpt-4o-mini");
}

TEST(WorkflowOutlineTest, ThePublishedVersionIsReadOverTheDraft) {
  // n8n 2.x: the workflow's own nodes are the editor's draft.
  auto workflow = nlohmann::ordered_json::parse(R"({
    "name": "Support",
    "versionId": "v2", "activeVersionId": "v1",
    "nodes": [{"name": "Chat", "type": "@n8n/n8n-nodes-langchain.lmChatOpenAi",
               "parameters": {"model": "gpt-4.1"}}],
    "activeVersion": {"versionId": "v1",
      "nodes": [{"name": "Chat", "type": "@n8n/n8n-nodes-langchain.lmChatOpenAi",
                 "parameters": {"model": "gpt-4o-mini"}},
                {"name": "Agent", "type": "@n8n/n8n-nodes-langchain.agent"}],
      "connections": {"Chat": {"ai_languageModel": [[{"node": "Agent"}]]}}}
  })");
  // An `activeVersion` object with nodes provides both the nodes and the connections, while the
  // name still comes from the top level.
  auto outline = workflow_outline(workflow);
  EXPECT_EQ(outline.name, "Support");
  EXPECT_EQ(outline.llm_nodes.at("Chat").model, "gpt-4o-mini");
  // The agent comes from the published connections; the top-level definition has none.
  EXPECT_EQ(outline.llm_nodes.at("Chat").agent, "Agent");

  // Unpublished (null) or of another shape: the workflow's own nodes.
  for (const char* published : {"null", R"({"versionId": "v1"})", R"("v1")"}) {
    workflow["activeVersion"] = nlohmann::ordered_json::parse(published);
    // Each of these shapes falls back to the top-level nodes, so the draft's gpt-4.1 is read.
    EXPECT_EQ(workflow_outline(workflow).llm_nodes.at("Chat").model, "gpt-4.1") << published;
  }
}

}  // namespace
}  // namespace tw
