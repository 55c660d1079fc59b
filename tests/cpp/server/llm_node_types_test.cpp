// The backend's node-type rules on the table of cases the page's parsing is
// tested on too, so that reports and the page count the same LLM nodes under
// the same provider keys.

#include "server/n8n/llm_node_types.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

namespace tw {
namespace {

using Json = nlohmann::json;

Json shared_cases() {
  std::ifstream in(std::filesystem::path(__FILE__).parent_path() /
                   "../../shared/llm_node_types.json");
  return Json::parse(in);
}

TEST(LlmNodeTypesTest, EveryAliasGivesItsProvider) {
  const Json cases = shared_cases();
  ASSERT_FALSE(cases["aliases"].empty());
  for (const auto& [alias, provider] : cases["aliases"].items()) {
    EXPECT_EQ(provider_key_of_type("@n8n/n8n-nodes-langchain." + alias), provider) << alias;
  }
}

TEST(LlmNodeTypesTest, ProviderKeysAndTypeChecksAgreeWithThePage) {
  const Json cases = shared_cases();
  ASSERT_FALSE(cases["types"].empty());
  for (const auto& c : cases["types"]) {
    const std::string type = c["type"];
    EXPECT_EQ(provider_key_of_type(type), c["providerKey"]) << type;
    const bool chat_model = c["chatModel"], basic = c["basicLlm"], chain = c["chain"];
    EXPECT_EQ(is_chat_model_node_type(type), chat_model) << type;
    EXPECT_EQ(is_basic_llm_node_type(type), basic) << type;
    EXPECT_EQ(is_llm_node_type(type), chat_model || basic || chain) << type;
  }
}

}  // namespace
}  // namespace tw
