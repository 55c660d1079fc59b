// Price lookups per second through the whole order (your table, the packed
// catalogue, the default table), as reports price each model of each day:
// names the catalogue knows across providers (one behind a long OpenRouter
// list and regex rules), one your rule decides, and one nobody knows, which
// walks every rule.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "server/pricing/price_catalogue.h"
#include "server/pricing/price_lookup.h"

namespace {

using Json = nlohmann::ordered_json;

Json shipped_table() {
  std::ifstream in(std::filesystem::path(TW_SOURCE_DIR) / "public/pricing.json");
  return Json::parse(in);
}

const tw::PriceLookup& lookup() {
  static const tw::PriceLookup prices(
      Json::parse(R"({"exact": {}, "rules": [{"match": "my-fine-tune", "in": 1, "out": 2}]})"),
      shipped_table(), tw::PriceCatalogue::packed());
  return prices;
}

void BM_Lookup(benchmark::State& state, std::string provider, std::string model) {
  const tw::PriceLookup& prices = lookup();
  const tw::TokenCounts tokens{120000, 3000, 123000, 20000};
  for (auto _ : state) {
    benchmark::DoNotOptimize(prices.cost(tokens, model, provider, "2025-11-01"));
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK_CAPTURE(BM_Lookup, openai_gpt_4o, "lmChatOpenAi", "gpt-4o-2024-08-06");
BENCHMARK_CAPTURE(BM_Lookup, gemini_models_prefix, "lmChatGoogleGemini", "models/gemini-2.5-pro");
BENCHMARK_CAPTURE(BM_Lookup, anthropic_dated, "lmChatAnthropic", "claude-3-7-sonnet-20250219");
BENCHMARK_CAPTURE(BM_Lookup, openrouter, "lmChatOpenRouter", "anthropic/claude-sonnet-4.5");
BENCHMARK_CAPTURE(BM_Lookup, your_rule, "lmChatOpenAi", "my-fine-tune-v2");
BENCHMARK_CAPTURE(BM_Lookup, unknown_openrouter, "lmChatOpenRouter", "nobody/knows-this");

}  // namespace

BENCHMARK_MAIN();
