/*
 * Sorts a price table's entries into the user's own and those equal to the shipped defaults, then
 * answers which price a model has on a day and what token counts cost at it. The constructor
 * compares each exact entry and rule with `defaults` by the fields the lookup uses, keeps both
 * groups in table order, and hashes those groups plus the catalogue version into the fingerprint.
 * `find` looks in the user's entries, the catalogue and the default entries in the header's order,
 * and `price` and `cost` build on it. The shared catalogue must be non-null, since the constructor
 * reads its version.
 */
#include "server/pricing/price_lookup.h"

#include <sodium.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "common/ascii_case.h"
#include "server/n8n/model_name.h"
#include "server/pricing/price_catalogue.h"

namespace tw {
namespace {

using Json = nlohmann::ordered_json;

// Strips ASCII whitespace from both ends; an empty or all-blank name gives an empty view, which
// `find` treats as unpriced.
std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\n\r\f\v");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\n\r\f\v") - first + 1);
}

// Like the page's `Number(x) || 0`: anything but a finite number counts as 0.
double price_number(const Json& entry, const char* field) {
  // A missing field, or one holding a non-number such as the string "3", gives 0.
  const auto found = entry.find(field);
  if (found == entry.end() || !found->is_number()) return 0;
  const double value = found->get<double>();
  return std::isfinite(value) ? value : 0;
}

// Only an absent field gives nullopt; a field that is present but null or non-numeric still counts
// as set, at 0.
std::optional<double> optional_price(const Json& entry, const char* field) {
  if (!entry.contains(field)) return std::nullopt;
  return price_number(entry, field);
}

// A missing or non-string `from` leaves `valid_from` as `Price{}` set it.
Price price_of(const Json& entry) {
  Price price;
  price.in = price_number(entry, "in");
  price.out = price_number(entry, "out");
  price.cached_input = optional_price(entry, "cachedInput");
  price.cache_write = optional_price(entry, "cacheWrite");
  const auto from = entry.find("from");
  if (from != entry.end() && from->is_string()) price.valid_from = from->get<std::string>();
  return price;
}

// A non-object entry such as null gives nullopt, which in an exact entry makes its model unpriced.
std::optional<Price> entry_price(const Json& entry) {
  return entry.is_object() ? std::optional<Price>(price_of(entry)) : std::nullopt;
}

// A position past the end counts as an edge, so "free" ending the name is bounded on the right.
bool is_tag_edge(std::string_view name, size_t at) {
  if (at >= name.size()) return true;
  const char c = name[at];
  return c == ':' || c == '-' || c == '_' || c == '/';
}

// "free" bounded on each side by the name's start or end or one of ":-_/".
bool has_free_tag(std::string_view name) {
  constexpr std::string_view kFreeWord = "free";
  for (size_t at = name.find(kFreeWord); at != std::string_view::npos;
       at = name.find(kFreeWord, at + 1)) {
    // Every occurrence is tried, so "freeway-free" fails on the first "free" and matches on the
    // second; "gpt-free" matches with '-' on the left and the end on the right.
    const bool left = at == 0 || is_tag_edge(name, at - 1);
    if (left && is_tag_edge(name, at + kFreeWord.size())) return true;
  }
  return false;
}

// The seven values the lookup uses, or null for no price; both the fingerprint and the default
// comparisons use this form, so other keys of an entry never matter.
Json price_json(const std::optional<Price>& price) {
  if (!price) return nullptr;
  return Json::array({price->in, price->out, price->cached_input_or_in(),
                      price->cache_write_or_in(), price->cached_input.has_value(),
                      price->cache_write.has_value(), price->valid_from});
}

// BLAKE2b at its minimum digest size, of which only the first 4 bytes become the 8 hex digits;
// `hex` holds those 8 plus the terminator `sodium_bin2hex` writes.
std::string short_hash(const std::string& text) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
  unsigned char digest[crypto_generichash_BYTES_MIN];
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(text.data()),
                     text.size(), nullptr, 0);
  char hex[2 * 4 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, 4);
  return hex;
}

// The field counts only when its JSON type equals that of `empty`, so an "exact" that is an array,
// say, reads as no entries; the result refers into `table` or to the caller's static.
const Json& part_of(const Json& table, const char* field, const Json& empty) {
  if (!table.is_object()) return empty;
  const auto found = table.find(field);
  return found != table.end() && found->type() == empty.type() ? *found : empty;
}

// Whether `defaults` holds this exact entry, or this rule, with the same price.
bool is_default_exact(const Json& defaults, const std::string& name, const Json& entry) {
  // The name is looked up as spelled, so a default written in another case counts as the user's;
  // two null entries both give null and so match.
  static const Json kNone = Json::object();
  const Json& exact = part_of(defaults, "exact", kNone);
  const auto found = exact.find(name);
  return found != exact.end() && price_json(entry_price(*found)) == price_json(entry_price(entry));
}

// The caller has already checked that `rule` holds a string "match", which `rule["match"]` on a
// const object needs; matches are compared before lower-casing.
bool is_default_rule(const Json& defaults, const Json& rule) {
  static const Json kNone = Json::array();
  const Json& rules = part_of(defaults, "rules", kNone);
  return std::any_of(rules.begin(), rules.end(), [&](const Json& other) {
    return other.is_object() && other.value("match", Json()) == rule["match"] &&
           price_json(price_of(other)) == price_json(price_of(rule));
  });
}

// A missing price is in force on every day; "YYYY-MM-DD" strings compare in date order.
bool in_force_on(const std::optional<Price>& price, const std::string& day) {
  return !price || price->valid_from <= day;
}

}  // namespace

PriceLookup::PriceLookup(const Json& table, const Json& defaults,
                         std::shared_ptr<const PriceCatalogue> catalogue)
    : catalogue_(std::move(catalogue)) {
  static const Json kNoExact = Json::object(), kNoRules = Json::array();
  // `items()` of an ordered object keeps document order, which decides which of two case-variant
  // names comes first.
  for (const auto& [name, entry] : part_of(table, "exact", kNoExact).items()) {
    Entries& into = is_default_exact(defaults, name, entry) ? defaults_ : yours_;
    into.exact.push_back({ascii_lower(name), entry_price(entry)});
  }
  for (const auto& rule : part_of(table, "rules", kNoRules)) {
    if (!rule.is_object()) continue;
    const auto match = rule.find("match");
    // An empty keyword is dropped, since every name contains it.
    if (match == rule.end() || !match->is_string() || match->get<std::string>().empty()) continue;
    Entries& into = is_default_rule(defaults, rule) ? defaults_ : yours_;
    into.rules.push_back({ascii_lower(match->get<std::string>()), price_of(rule)});
  }
  // Of what the lookup uses only, so that notes or spelling alone change nothing.
  Json used = Json::array();
  // The user's part comes before the defaults', so moving an entry between the two changes the
  // fingerprint.
  for (const Entries* entries : {&yours_, &defaults_}) {
    Json part = {{"exact", Json::array()}, {"rules", Json::array()}};
    for (const auto& e : entries->exact) part["exact"].push_back({e.name, price_json(e.price)});
    for (const auto& e : entries->rules) part["rules"].push_back({e.name, price_json(e.price)});
    used.push_back(std::move(part));
  }
  used.push_back(catalogue_->version());
  fingerprint_ = short_hash(used.dump());
}

// Empty defaults put every entry in `yours_`; the model-less catalogue makes every catalogue step
// miss.
PriceLookup::PriceLookup(const Json& table)
    : PriceLookup(table, Json::object(), std::make_shared<const PriceCatalogue>()) {}

const std::string& PriceLookup::catalogue_version() const { return catalogue_->version(); }

// The exact entry of `name`, else the first rule contained in it, in force on `day`.
const PriceLookup::Entry* PriceLookup::exact_for(const std::vector<Entry>& exact,
                                                 const std::string& name, const std::string& day) {
  // Of two names that differ only in case the first counts.
  for (const auto& e : exact) {
    // Stops at the first name match even when its price starts later; then nullptr lets `find` go
    // on to the free tag and the rules.
    if (e.name == name) return in_force_on(e.price, day) ? &e : nullptr;
  }
  return nullptr;
}

const PriceLookup::Entry* PriceLookup::rule_for(const std::vector<Entry>& rules,
                                                const std::string& name, const std::string& day) {
  for (const auto& e : rules) {
    // Substring containment, first rule in table order: "gpt-4" matches "gpt-4o-mini"; a rule not
    // yet in force is skipped so a later one can match.
    if (name.find(e.name) != std::string::npos && in_force_on(e.price, day)) return &e;
  }
  return nullptr;
}

std::optional<FoundPrice> PriceLookup::find(const std::string& model,
                                            const std::string& provider_key,
                                            const std::string& day) const {
  const std::string name = ascii_lower(trimmed(normalize_model(provider_key, model)));
  if (name.empty()) return std::nullopt;
  const auto yours = [](const std::optional<Price>& price) -> std::optional<FoundPrice> {
    if (!price) return std::nullopt;
    return FoundPrice{*price, PriceSource::yours};
  };
  if (const Entry* e = exact_for(yours_.exact, name, day)) return yours(e->price);
  // After the user's exact entries, so one of those can still price a ":free" name, but before any
  // rule; priced with a default-constructed `Price`.
  if (has_free_tag(name)) return yours(Price{});
  if (const Entry* e = rule_for(yours_.rules, name, day)) return yours(e->price);
  if (auto price = catalogue_->price(provider_key, name, day)) {
    return FoundPrice{std::move(*price), PriceSource::catalogue};
  }
  // Default entries are reported as the user's source too.
  if (const Entry* e = exact_for(defaults_.exact, name, day)) return yours(e->price);
  if (const Entry* e = rule_for(defaults_.rules, name, day)) return yours(e->price);
  // The key must match exactly, case included.
  if (provider_key == "lmChatOllama") return yours(Price{});
  return std::nullopt;
}

std::optional<Price> PriceLookup::price(const std::string& model, const std::string& provider_key,
                                        const std::string& day) const {
  auto found = find(model, provider_key, day);
  if (!found) return std::nullopt;
  return std::move(found->price);
}

// Figures are dollars per million tokens: prompt 1000 of which 200 cached, 500 completion, in 3,
// cached 0.3, out 15 gives 0.0024 + 0.00006 + 0.0075 = 0.00996.
std::optional<double> PriceLookup::cost(const TokenCounts& tokens, const std::string& model,
                                        const std::string& provider_key, const std::string& day,
                                        int64_t band) const {
  const auto found = price(model, provider_key, day);
  if (!found) return std::nullopt;
  const PriceFigures& figures = found->for_band(band);
  // Clamped at 0 when cached and written tokens exceed the prompt.
  const int64_t plain_input =
      std::max<int64_t>(0, tokens.prompt - tokens.cached_input - tokens.cache_write);
  const auto per_token = [](int64_t count, double dollars_per_million) {
    return static_cast<double>(count) / 1e6 * dollars_per_million;
  };
  return per_token(plain_input, figures.in) +
         per_token(tokens.cached_input, figures.cached_input_or_in()) +
         per_token(tokens.cache_write, figures.cache_write_or_in()) +
         per_token(tokens.completion, figures.out);
}

}  // namespace tw
