// The backend's price lookup on the table of cases the page's getPrice and
// estimateCost are tested on too, so reports and the page price alike.

#include "server/pricing/price_lookup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tw {
namespace {

using Json = nlohmann::ordered_json;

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
    const auto price = shared.lookup(c).price(c["model"], c["provider"]);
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
    const auto cost = shared.lookup(c).cost(tokens, c["model"], c["provider"]);
    if (c["cost"].is_null()) {
      EXPECT_FALSE(cost) << c.dump();
    } else {
      ASSERT_TRUE(cost) << c.dump();
      EXPECT_DOUBLE_EQ(*cost, c["cost"].get<double>()) << c.dump();
    }
  }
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
