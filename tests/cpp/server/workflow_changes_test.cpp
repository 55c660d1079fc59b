// The change-log entries of a workflow write, read from the workflow before
// and the one written.

#include "server/n8n/workflow_changes.h"

#include <gtest/gtest.h>

#include <vector>

namespace tw {
namespace {

using Json = nlohmann::ordered_json;

Json workflow(std::vector<Json> nodes) {
  // Every definition is named Support, which `change` expects as the workflow name.
  return {{"name", "Support"}, {"nodes", Json(std::move(nodes))}};
}

Json node(const std::string& name, const std::string& type, Json parameters,
          Json credentials = nullptr) {
  Json out = {{"name", name}, {"type", type}, {"parameters", std::move(parameters)}};
  // The credentials key is left out when none is given, so a node without any credential can be
  // compared with one that has one.
  if (!credentials.is_null()) out["credentials"] = std::move(credentials);
  return out;
}

constexpr const char* kOpenAi = "@n8n/n8n-nodes-langchain.lmChatOpenAi";
constexpr const char* kGemini = "@n8n/n8n-nodes-langchain.lmChatGoogleGemini";

Json change(const std::string& node_name, const std::string& field, const std::string& from,
            const std::string& to) {
  // The workflow id and name are fixed to match the id passed to `workflow_changes` and the name
  // set by `workflow`.
  return {{"workflowId", "w1"},    {"workflowName", "Support"},
          {"nodeName", node_name}, {"field", field},
          {"from", from},          {"to", to}};
}

TEST(WorkflowChangesTest, EachSwitchOfAnLlmNodeIsOneEntry) {
  const Json openai_key = {{"openAiApi", {{"id", "1"}, {"name", "Team key"}}}};
  // A resource-locator object; the switch compares the model held in its `value`.
  const Json locator = {{"__rl", true}, {"value", "gpt-4o"}, {"mode", "list"}};
  struct Case {
    const char* name;
    Json before, written, entries;
  };
  // In the credential case, the credential entry comes before the model entry; its `from` is the
  // old credential's name, and its `to` is the new id 7 as the string "7" because the new one has
  // no name. Nodes of other types, nodes missing from the earlier definition, and `nodes` given as
  // an object all produce no entries instead of errors.
  const Case cases[] = {
      {"nothing switched", workflow({node("Chat", kOpenAi, {{"model", "gpt-4o"}}, openai_key)}),
       workflow({node("Chat", kOpenAi, {{"model", "gpt-4o"}}, openai_key)}), Json::array()},
      {"credential before model, the new one's id when it has no name",
       workflow({node("Chat", kOpenAi, {{"model", locator}}, openai_key)}),
       workflow({node("Chat", kOpenAi,
                      {{"model", {{"__rl", true}, {"value", "gpt-4.1"}, {"mode", "list"}}}},
                      {{"openAiApi", {{"id", 7}}}})}),
       Json::array({change("Chat", "credential", "Team key", "7"),
                    change("Chat", "model", "gpt-4o", "gpt-4.1")})},
      {"a credential where there was none",
       workflow({node("Chat", kOpenAi, {{"model", "gpt-4o"}})}),
       workflow({node("Chat", kOpenAi, {{"model", "gpt-4o"}}, openai_key)}),
       Json::array({change("Chat", "credential", "", "Team key")})},
      {"the old model normalised, the new one as written",
       workflow({node("Gem", kGemini, {{"modelName", "models/gemini-1.5-pro"}})}),
       workflow({node("Gem", kGemini, {{"modelName", "models/gemini-2.5-pro"}})}),
       Json::array({change("Gem", "model", "gemini-1.5-pro", "models/gemini-2.5-pro")})},
      {"other nodes and nodes n8n did not hold are no switches",
       workflow({node("Set", "n8n-nodes-base.set", {{"model", "a"}})}),
       workflow({node("Set", "n8n-nodes-base.set", {{"model", "b"}}),
                 node("New", kOpenAi, {{"model", "gpt-4o"}})}),
       Json::array()},
      {"in the written order",
       workflow({node("B", kOpenAi, {{"model", "b"}}), node("A", kOpenAi, {{"model", "a"}})}),
       workflow({node("B", kOpenAi, {{"model", "b2"}}), node("A", kOpenAi, {{"model", "a2"}})}),
       Json::array({change("B", "model", "b", "b2"), change("A", "model", "a", "a2")})},
      {"a definition of another shape", Json::object(),
       Json{{"name", "Support"}, {"nodes", Json::object()}}, Json::array()},
  };
  for (const auto& c : cases) {
    // With the draft flag false, the entries carry no `draft` key, since they must equal what
    // `change` builds.
    EXPECT_EQ(workflow_changes("w1", c.before, c.written, false), c.entries) << c.name;
  }
}

// Passing true marks the write as one into a draft.
TEST(WorkflowChangesTest, EntriesOfAWriteIntoADraftSaySo) {
  const auto entries = workflow_changes("w1", workflow({node("Chat", kOpenAi, {{"model", "a"}})}),
                                        workflow({node("Chat", kOpenAi, {{"model", "b"}})}), true);
  ASSERT_EQ(entries.size(), 1u);
  // Each entry of such a write carries `draft: true` in addition to the usual fields.
  EXPECT_EQ(entries[0]["draft"], true);
}

}  // namespace
}  // namespace tw
