// GET /api/pricing/lookup: one model's price on a day, where it comes from,
// and its cache prices and prompt-size tiers.

#include <gtest/gtest.h>

#include "support/backend_fixture.h"

namespace tw {
namespace {

using Json = nlohmann::json;

// Checks that a reply arrived with the given status and returns its parsed body. Without a reply
// it returns null, so the caller's comparisons fail instead of reading a missing response.
Json lookup(const test::BackendFixture& backend, const std::string& query, int status = 200) {
  auto res = backend.client().Get("/api/pricing/lookup?" + query);
  EXPECT_TRUE(res);
  if (!res) return nullptr;
  EXPECT_EQ(res->status, status) << query << ": " << res->body;
  return test::body_of(res);
}

TEST(PricingLookupRoutesTest, AnswersTheCataloguePriceInForceOnTheDay) {
  test::BackendFixture backend;
  // With no start date in force, validFrom is null and tiers is an empty array.
  const Json before = lookup(backend, "provider=lmChatOpenAi&model=o3&at=2025-06-09");
  EXPECT_EQ(before, Json::parse(R"({"source": "catalogue", "input": 10, "output": 40,
      "cachedInput": 0.5, "cacheWrite": null, "tiers": [], "validFrom": null,
      "catalogueVersion": "0.1.13"})"));
  // On the next day the catalogue's later price holds, with its start day as validFrom. The model
  // name matches whatever its capitals.
  const Json after = lookup(backend, "provider=lmChatOpenAi&model=O3&at=2025-06-10");
  EXPECT_EQ(after["input"], 2);
  EXPECT_EQ(after["output"], 8);
  EXPECT_EQ(after["validFrom"], "2025-06-10");

  // A URL-encoded name with a "models/" prefix finds the same model. With no at parameter the
  // lookup uses the current day.
  const Json tiered = lookup(backend, "provider=lmChatGoogleGemini&model=models%2Fgemini-2.5-pro");
  EXPECT_EQ(tiered["source"], "catalogue") << "today by default";
  EXPECT_EQ(tiered["tiers"], Json::parse(R"([{"above": 200000, "input": 2.5, "output": 15}])"));
}

TEST(PricingLookupRoutesTest, YourPricesComeFirstAndUnknownModelsAreUnpriced) {
  test::BackendFixture backend;
  auto client = backend.client();
  // The shipped table's own gpt-4o entry ranks below the catalogue.
  EXPECT_EQ(lookup(backend, "provider=lmChatOpenAi&model=gpt-4o&at=2025-11-01")["source"],
            "catalogue");
  // Saves your table with an o3 price that starts on a given day.
  auto put = client.Put("/api/pricing",
                        R"({"exact": {"o3": {"in": 1, "out": 3, "from": "2025-07-01"}},
                            "rules": []})",
                        "application/json");
  ASSERT_TRUE(put);
  ASSERT_EQ(put->status, 200) << put->body;
  const Json yours = lookup(backend, "provider=lmChatOpenAi&model=o3&at=2025-07-01");
  EXPECT_EQ(yours["source"], "yours");
  EXPECT_EQ(yours["input"], 1);
  EXPECT_EQ(yours["validFrom"], "2025-07-01");
  EXPECT_EQ(lookup(backend, "provider=lmChatOpenAi&model=o3&at=2025-06-30")["source"], "catalogue")
      << "before its from date your entry does not hold";

  // An unknown model still answers 200, with source none, a null input, no tiers and the catalogue
  // version.
  const Json none = lookup(backend, "provider=lmChatOpenAi&model=no-such-model&at=2025-07-01");
  EXPECT_EQ(none["source"], "none");
  EXPECT_EQ(none["input"], nullptr);
  EXPECT_EQ(none["tiers"], Json::array());
  EXPECT_EQ(none["catalogueVersion"], "0.1.13");
  // A local provider's model is priced at zero, not left unpriced.
  EXPECT_EQ(lookup(backend, "provider=lmChatOllama&model=llama3.1&at=2025-07-01")["input"], 0);
}

TEST(PricingLookupRoutesTest, BadParametersAreAClearError) {
  test::BackendFixture backend;
  // A missing provider, a missing or empty model, a month 13, the 30th of February and a word in
  // place of a date each give 400 with a message.
  for (const char* query : {"model=o3", "provider=lmChatOpenAi", "provider=lmChatOpenAi&model=",
                            "provider=lmChatOpenAi&model=o3&at=2025-13-01",
                            "provider=lmChatOpenAi&model=o3&at=2025-02-30",
                            "provider=lmChatOpenAi&model=o3&at=yesterday"}) {
    const Json body = lookup(backend, query, 400);
    EXPECT_TRUE(body.contains("message")) << query << ": " << body.dump();
  }
}

TEST(PricingLookupRoutesTest, ABadFromDateIsRefused) {
  test::BackendFixture backend;
  // A from value that is not a date is refused when the table is saved.
  auto put = backend.client().Put(
      "/api/pricing", R"({"exact": {"o3": {"in": 1, "out": 3, "from": "July"}}, "rules": []})",
      "application/json");
  ASSERT_TRUE(put);
  EXPECT_EQ(put->status, 400) << put->body;
}

}  // namespace
}  // namespace tw
