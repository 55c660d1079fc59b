// The backend's price lookup on the tables of cases the page's getPrice,
// findPrice and estimateCost are tested on too, so reports and the page price
// alike; the catalogue cases are checked against the package's own calcPrice
// by the page's tests.

#include "server/pricing/price_lookup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "server/pricing/price_catalogue.h"

namespace tw {
namespace {

using Json = nlohmann::ordered_json;

// The table-only cases carry no dates.
const std::string kAnyDay = "2026-01-01";

Json read_json(const std::filesystem::path& relative) {
  std::ifstream in(std::filesystem::path(__FILE__).parent_path() / "../../.." / relative);
  return Json::parse(in);
}

struct SharedCases {
  Json cases = read_json("tests/shared/price_lookup_cases.json");
  Json default_table = read_json("public/pricing.json");

  PriceLookup lookup(const Json& c) const {
    const std::string name = c["table"];
    return PriceLookup(name == "default" ? default_table : cases["tables"][name]);
  }
};

TEST(PriceLookupTest, PricesAgreeWithThePage) {
  const SharedCases shared;
  ASSERT_FALSE(shared.cases["prices"].empty());
  for (const auto& c : shared.cases["prices"]) {
    const auto price = shared.lookup(c).price(c["model"], c["provider"], kAnyDay);
    const Json got = price ? Json::array({price->in, price->out}) : Json();
    EXPECT_EQ(got, c["price"]) << c.dump();
  }
}

TEST(PriceLookupTest, CostsAgreeWithThePage) {
  const SharedCases shared;
  ASSERT_FALSE(shared.cases["costs"].empty());
  for (const auto& c : shared.cases["costs"]) {
    const TokenCounts tokens{c["prompt"], c["completion"], 0, c.value("cachedInput", 0),
                             c.value("cacheWrite", 0)};
    const auto cost = shared.lookup(c).cost(tokens, c["model"], c["provider"], kAnyDay);
    if (c["cost"].is_null()) {
      EXPECT_FALSE(cost) << c.dump();
    } else {
      ASSERT_TRUE(cost) << c.dump();
      EXPECT_DOUBLE_EQ(*cost, c["cost"].get<double>()) << c.dump();
    }
  }
}

TEST(PriceLookupTest, CatalogueCasesAgreeWithThePage) {
  const Json cases = read_json("tests/shared/catalogue_price_cases.json");
  const Json defaults = read_json("public/pricing.json");
  const auto catalogue = PriceCatalogue::packed();
  ASSERT_FALSE(cases["cases"].empty());
  for (const auto& c : cases["cases"]) {
    const std::string table = c["table"];
    const PriceLookup lookup(table == "default" ? defaults : cases["tables"][table], defaults,
                             catalogue);
    const auto found = lookup.find(c["model"], c["provider"], c["at"]);
    const std::string source = !found                                    ? "none"
                               : found->source == PriceSource::catalogue ? "catalogue"
                                                                         : "yours";
    EXPECT_EQ(source, c["source"]) << c.dump();
    const TokenCounts tokens{c["prompt"], c["completion"], 0, c.value("cachedInput", 0),
                             c.value("cacheWrite", 0)};
    const auto cost = lookup.cost(tokens, c["model"], c["provider"], c["at"], true);
    if (c["cost"].is_null()) {
      EXPECT_FALSE(cost) << c.dump();
    } else {
      ASSERT_TRUE(cost) << c.dump();
      EXPECT_NEAR(*cost, c["cost"].get<double>(), 1e-9 * std::max(1.0, c["cost"].get<double>()))
          << c.dump();
    }
  }
}

TEST(PriceLookupTest, TiersApplyToASingleCallOnly) {
  const PriceLookup lookup(Json::object(), Json::object(), PriceCatalogue::packed());
  // gemini-2.5-pro: 1.25/10 per million, 2.5/15 above 200k prompt tokens.
  const TokenCounts sum_of_calls{300000, 0, 300000};
  EXPECT_DOUBLE_EQ(*lookup.cost(sum_of_calls, "gemini-2.5-pro", "lmChatGoogleGemini", kAnyDay),
                   0.375);
  EXPECT_DOUBLE_EQ(
      *lookup.cost(sum_of_calls, "gemini-2.5-pro", "lmChatGoogleGemini", kAnyDay, true), 0.75);
}

TEST(PriceLookupTest, ThePackedCatalogueIsThePinnedPackage) {
  const Json build = read_json("package.json");
  EXPECT_EQ(PriceCatalogue::packed()->version(),
            build["devDependencies"]["@pydantic/genai-prices"].get<std::string>());
}

TEST(PriceLookupTest, TheFingerprintChangesWithThePricesOnly) {
  const Json base = Json::parse(R"({"exact": {"gpt-4o": {"in": 2.5, "out": 10}},
      "rules": [{"match": "mini", "in": 0.25, "out": 2}, {"match": "opus", "in": 15, "out": 75}]})");
  const std::string fingerprint = PriceLookup(base).fingerprint();
  EXPECT_EQ(fingerprint.size(), 8u);
  const auto with = [&](const char* pointer, const Json& value) {
    Json table = base;
    table[Json::json_pointer(pointer)] = value;
    return PriceLookup(table).fingerprint();
  };
  Json capitals = base;
  capitals["exact"] = {{"GPT-4o", base["exact"]["gpt-4o"]}};
  EXPECT_EQ(PriceLookup(capitals).fingerprint(), fingerprint) << "spelling alone";
  EXPECT_EQ(with("/note", "edit freely"), fingerprint) << "a note alone";
  EXPECT_NE(with("/exact/gpt-4o/out", 12), fingerprint);
  EXPECT_NE(with("/exact/gpt-4o/cachedInput", 2.5), fingerprint) << "a cache price named";
  EXPECT_NE(with("/rules/0/match", "nano"), fingerprint);
  EXPECT_NE(with("/rules", Json::array({base["rules"][1], base["rules"][0]})), fingerprint)
      << "the rules' order decides";
  EXPECT_EQ(PriceLookup(Json::parse(R"({"error": "boom"})")).fingerprint(),
            PriceLookup(Json::parse(R"({"exact": {}, "rules": []})")).fingerprint());
}

}  // namespace
}  // namespace tw
