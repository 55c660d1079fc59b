// The calls a spend guard measures, read from a small ledger and priced.
#include "server/guards/guard_calls.h"

#include <gtest/gtest.h>

#include "common/time_util.h"
#include "server/ledger/ledger_store.h"
#include "server/pricing/price_catalogue.h"
#include "support/engine_database.h"

namespace tw {
namespace {

using Json = nlohmann::ordered_json;

const std::string kInstance = "http://n8n.test";

// On each engine.
struct GuardCallsTest : ::testing::TestWithParam<test::Engine> {
  test::EngineDatabase db{GetParam()};
};

// One execution holds two calls. The 300,000-token prompt reaches the upper tier: 0.3 × 6 + 0.1 ×
// 22.5 = 4.05. The 100,000-token prompt stays at base: 0.1 × 3 + 0.1 × 15 = 1.8. Each call is
// priced by its own prompt, not by the execution's total.
TEST_P(GuardCallsTest, EachCallIsPricedAtTheTierItsPromptReaches) {
  LedgerStore store{*db};
  // Prices come from the packed catalogue alone, with empty overrides.
  const PriceLookup prices(Json::object(), Json::object(), PriceCatalogue::packed());
  // claude-sonnet-4-5: 3/15 per million, 6/22.5 above 200k prompt tokens.
  const std::string started = "2026-03-02T10:00:00.000Z";
  ExecutionFacts facts;
  facts.head = {1, "wf", "success", "webhook", started, "", *parse_iso8601_ms(started)};
  facts.data_read = true;
  facts.usage = {{"Model", 0, "claude-sonnet-4-5", "lmChatAnthropic", 300000, 100000, 400000},
                 {"Model", 1, "claude-sonnet-4-5", "lmChatAnthropic", 100000, 100000, 200000}};
  store.record({kInstance, "wf"}, {facts});

  GuardScope scope;
  scope.type = "instance";
  // The range runs from 0 to the midnight after the run, so it holds both calls.
  const auto calls =
      guard_calls(*db, kInstance, scope, 0, *parse_iso8601_ms("2026-03-03T00:00:00.000Z"), prices,
                  std::nullopt);
  ASSERT_EQ(calls.size(), 2u);
  double sum = 0;
  // An unpriced call would add nothing; here both calls are priced.
  for (const auto& call : calls) sum += call.cost.value_or(0);
  EXPECT_DOUBLE_EQ(sum, (0.3 * 6 + 0.1 * 22.5) + (0.1 * 3 + 0.1 * 15));
}

INSTANTIATE_TEST_SUITE_P(Engines, GuardCallsTest, test::kEngines, test::engine_name);

}  // namespace
}  // namespace tw
