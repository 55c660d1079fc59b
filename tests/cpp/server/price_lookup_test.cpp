// The backend's price lookup on the tables of cases the page's getPrice,
// findPrice and estimateCost are tested on too, so reports and the page price
// alike; the catalogue cases are checked against the package's own calcPrice
// by the page's tests. And the prompt bands the ledger sums calls in.

#include "server/pricing/price_lookup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "server/pricing/price_catalogue.h"
#include "server/pricing/prompt_bands.h"

namespace tw {
namespace {

using Json = nlohmann::ordered_json;

// The table-only cases carry no dates.
const std::string kAnyDay = "2026-01-01";

// Resolves the path from this source file's directory, three levels up, so the test reads the same
// shared files whatever directory it runs from.
Json read_json(const std::filesystem::path& relative) {
  std::ifstream in(std::filesystem::path(__FILE__).parent_path() / "../../.." / relative);
  return Json::parse(in);
}

// Each test loads both files. The table name "default" picks the shipped public/pricing.json, and
// any other name picks a table from the cases file.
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
    // A found price becomes the pair [in, out], and a missing one becomes JSON null, so both
    // compare directly with the case's expected price.
    const auto price = shared.lookup(c).price(c["model"], c["provider"], kAnyDay);
    const Json got = price ? Json::array({price->in, price->out}) : Json();
    EXPECT_EQ(got, c["price"]) << c.dump();
  }
}

TEST(PriceLookupTest, CostsAgreeWithThePage) {
  const SharedCases shared;
  ASSERT_FALSE(shared.cases["costs"].empty());
  for (const auto& c : shared.cases["costs"]) {
    // The fields are, in order, prompt, completion, zero, cached input and cache write. Cases
    // without cache counts use 0.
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
    // Combines your table, the shipped defaults and the packed catalogue, and find reports which
    // of them priced the model.
    const PriceLookup lookup(table == "default" ? defaults : cases["tables"][table], defaults,
                             catalogue);
    const auto found = lookup.find(c["model"], c["provider"], c["at"]);
    // Any source other than the catalogue is reported as "yours".
    const std::string source = !found                                    ? "none"
                               : found->source == PriceSource::catalogue ? "catalogue"
                                                                         : "yours";
    EXPECT_EQ(source, c["source"]) << c.dump();
    const TokenCounts tokens{c["prompt"], c["completion"], 0, c.value("cachedInput", 0),
                             c.value("cacheWrite", 0)};
    // A case with a band is the sum of a ledger band's calls, else one call.
    const auto cost = c.contains("band")
                          ? lookup.cost(tokens, c["model"], c["provider"], c["at"], c["band"])
                          : lookup.call_cost(tokens, c["model"], c["provider"], c["at"]);
    if (c["cost"].is_null()) {
      EXPECT_FALSE(cost) << c.dump();
    } else {
      ASSERT_TRUE(cost) << c.dump();
      // The tolerance is relative for large costs and 1e-9 absolute below 1. For example, a cost
      // of 5 allows 5e-9.
      EXPECT_NEAR(*cost, c["cost"].get<double>(), 1e-9 * std::max(1.0, c["cost"].get<double>()))
          << c.dump();
    }
  }
}

TEST(PriceLookupTest, TiersApplyToACallOrABandAboveThem) {
  const PriceLookup lookup(Json::object(), Json::object(), PriceCatalogue::packed());
  // gemini-2.5-pro: 1.25/10 per million, 2.5/15 above 200k prompt tokens.
  const TokenCounts tokens{300000, 0, 300000};
  const auto cost = [&](int64_t band) {
    return *lookup.cost(tokens, "gemini-2.5-pro", "lmChatGoogleGemini", kAnyDay, band);
  };
  // Band 0 says nothing about each call's prompt, so the base rate applies: 300000 × 1.25 / 1e6 =
  // 0.375.
  EXPECT_DOUBLE_EQ(cost(0), 0.375) << "a sum of calls of unknown prompts";
  EXPECT_DOUBLE_EQ(cost(199999), 0.375);
  // A band of 200000 means every call's prompt was above 200000, so the tier rate applies: 300000
  // × 2.5 / 1e6 = 0.75.
  EXPECT_DOUBLE_EQ(cost(200000), 0.75) << "calls each above 200000";
  EXPECT_DOUBLE_EQ(cost(272000), 0.75);
  // A single call's prompt of 300000 is itself above the tier, so it also costs 0.75.
  EXPECT_DOUBLE_EQ(*lookup.call_cost(tokens, "gemini-2.5-pro", "lmChatGoogleGemini", kAnyDay),
                   0.75);
  const TokenCounts at_threshold{200000, 0, 200000};
  // 200000 × 1.25 / 1e6 = 0.25 at the base rate.
  EXPECT_DOUBLE_EQ(*lookup.call_cost(at_threshold, "gemini-2.5-pro", "lmChatGoogleGemini", kAnyDay),
                   0.25)
      << "a prompt of 200000 is not above 200000";
}

TEST(PriceLookupTest, YourOwnPriceHasNoTiersWhateverTheBand) {
  // An exact entry in your table, at 1 in and 4 out.
  const Json mine = {{"exact", {{"gemini-2.5-pro", {{"in", 1}, {"out", 4}}}}}};
  const PriceLookup lookup(mine, Json::object(), PriceCatalogue::packed());
  const TokenCounts tokens{300000, 100000, 400000};
  // Your price replaces the catalogue's tiers even for a band above them: 300000 × 1 / 1e6 +
  // 100000 × 4 / 1e6 = 0.7.
  EXPECT_DOUBLE_EQ(*lookup.cost(tokens, "gemini-2.5-pro", "lmChatGoogleGemini", kAnyDay, 272000),
                   0.7);
}

TEST(PromptBandsTest, ACallIsInTheBandOfTheLargestTierSizeItsPromptIsAbove) {
  const PromptBands bands(PriceCatalogue::packed()->tier_sizes());
  // A prompt equal to a tier size stays in the band below it, so 200000 falls in 199999 and 200001
  // in 200000. Past the largest size, 272000, every prompt stays in that band.
  const std::vector<std::pair<int64_t, int64_t>> cases = {
      {0, 0},           {100000, 0},      {100001, 100000}, {128001, 128000}, {199999, 128000},
      {200000, 199999}, {200001, 200000}, {272000, 200000}, {300000, 272000}, {5000000, 272000}};
  for (const auto& [prompt, band] : cases) EXPECT_EQ(bands.band_of(prompt), band) << prompt;
  // An empty PromptBands puts every prompt in band 0.
  EXPECT_EQ(PromptBands().band_of(300000), 0) << "without tiers, one band";
}

TEST(PriceLookupTest, ThePackedCatalogueIsThePinnedPackage) {
  const Json build = read_json("package.json");
  // The version string must equal the devDependency exactly as written in package.json.
  EXPECT_EQ(PriceCatalogue::packed()->version(),
            build["devDependencies"]["@pydantic/genai-prices"].get<std::string>());
}

TEST(PriceLookupTest, TheFingerprintChangesWithThePricesOnly) {
  const Json base = Json::parse(R"({"exact": {"gpt-4o": {"in": 2.5, "out": 10}},
      "rules": [{"match": "mini", "in": 0.25, "out": 2}, {"match": "opus", "in": 15, "out": 75}]})");
  const std::string fingerprint = PriceLookup(base).fingerprint();
  // The fingerprint is 8 characters long.
  EXPECT_EQ(fingerprint.size(), 8u);
  const auto with = [&](const char* pointer, const Json& value) {
    Json table = base;
    table[Json::json_pointer(pointer)] = value;
    return PriceLookup(table).fingerprint();
  };
  Json capitals = base;
  capitals["exact"] = {{"GPT-4o", base["exact"]["gpt-4o"]}};
  // Changing a model name's capitals or adding a note leaves the fingerprint unchanged. A price, a
  // named cache price, a rule's match text or the order of the rules changes it.
  EXPECT_EQ(PriceLookup(capitals).fingerprint(), fingerprint) << "spelling alone";
  EXPECT_EQ(with("/note", "edit freely"), fingerprint) << "a note alone";
  EXPECT_NE(with("/exact/gpt-4o/out", 12), fingerprint);
  EXPECT_NE(with("/exact/gpt-4o/cachedInput", 2.5), fingerprint) << "a cache price named";
  EXPECT_NE(with("/rules/0/match", "nano"), fingerprint);
  EXPECT_NE(with("/rules", Json::array({base["rules"][1], base["rules"][0]})), fingerprint)
      << "the rules' order decides";
  // A table holding only an error gets the same fingerprint as an empty table.
  EXPECT_EQ(PriceLookup(Json::parse(R"({"error": "boom"})")).fingerprint(),
            PriceLookup(Json::parse(R"({"exact": {}, "rules": []})")).fingerprint());
}

}  // namespace
}  // namespace tw
