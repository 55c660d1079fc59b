#include "server/pricing/price_lookup.h"

#include <sodium.h>

#include <algorithm>
#include <stdexcept>

#include "common/ascii_case.h"
#include "server/n8n/model_name.h"

namespace tw {
namespace {

using Json = nlohmann::ordered_json;

constexpr Price kFree{0, 0, std::nullopt, std::nullopt};

// Like the page's `Number(x) || 0`: anything but a finite number counts as 0.
double price_number(const Json& entry, const char* field) {
  const auto found = entry.find(field);
  if (found == entry.end() || !found->is_number()) return 0;
  const double value = found->get<double>();
  return std::isfinite(value) ? value : 0;
}

std::optional<double> optional_price(const Json& entry, const char* field) {
  if (!entry.contains(field)) return std::nullopt;
  return price_number(entry, field);
}

Price price_of(const Json& entry) {
  return {price_number(entry, "in"), price_number(entry, "out"),
          optional_price(entry, "cachedInput"), optional_price(entry, "cacheWrite")};
}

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
    const bool left = at == 0 || is_tag_edge(name, at - 1);
    if (left && is_tag_edge(name, at + kFreeWord.size())) return true;
  }
  return false;
}

Json price_json(const std::optional<Price>& price) {
  if (!price) return nullptr;
  return Json::array({price->in, price->out, price->cached_input_or_in(),
                      price->cache_write_or_in(), price->cached_input.has_value(),
                      price->cache_write.has_value()});
}

std::string short_hash(const std::string& text) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
  unsigned char digest[crypto_generichash_BYTES_MIN];
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(text.data()),
                     text.size(), nullptr, 0);
  char hex[2 * 4 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, 4);
  return hex;
}

}  // namespace

PriceLookup::PriceLookup(const Json& given) {
  static const Json kEmpty = Json::object();
  const Json& table = given.is_object() ? given : kEmpty;
  const auto exact = table.find("exact");
  if (exact != table.end() && exact->is_object()) {
    // Names match whatever their case; of two that differ only in case the first counts.
    for (const auto& [name, entry] : exact->items()) {
      exact_.try_emplace(ascii_lower(name),
                         entry.is_object() ? std::optional<Price>(price_of(entry)) : std::nullopt);
    }
  }
  const auto rules = table.find("rules");
  if (rules != table.end() && rules->is_array()) {
    for (const auto& rule : *rules) {
      if (!rule.is_object()) continue;
      const auto match = rule.find("match");
      if (match == rule.end() || !match->is_string() || match->get<std::string>().empty()) continue;
      rules_.emplace_back(ascii_lower(match->get<std::string>()), price_of(rule));
    }
  }
  // Of what the lookup uses only, so that notes or spelling alone change nothing.
  Json used = {{"exact", Json::object()}, {"rules", Json::array()}};
  for (const auto& [name, price] : exact_) used["exact"][name] = price_json(price);
  for (const auto& [match, price] : rules_) used["rules"].push_back({match, price_json(price)});
  fingerprint_ = short_hash(used.dump());
}

std::optional<Price> PriceLookup::price(const std::string& model,
                                        const std::string& provider_key) const {
  const std::string name = ascii_lower(normalize_model(provider_key, model));
  if (name.empty()) return std::nullopt;
  if (auto found = exact_.find(name); found != exact_.end()) return found->second;
  if (has_free_tag(name)) return kFree;
  for (const auto& [match, price] : rules_) {
    if (name.find(match) != std::string::npos) return price;
  }
  if (provider_key == "lmChatOllama") return kFree;
  return std::nullopt;
}

std::optional<double> PriceLookup::cost(const TokenCounts& tokens, const std::string& model,
                                        const std::string& provider_key) const {
  const auto found = price(model, provider_key);
  if (!found) return std::nullopt;
  const int64_t plain_input =
      std::max<int64_t>(0, tokens.prompt - tokens.cached_input - tokens.cache_write);
  const auto per_token = [](int64_t count, double dollars_per_million) {
    return static_cast<double>(count) / 1e6 * dollars_per_million;
  };
  return per_token(plain_input, found->in) +
         per_token(tokens.cached_input, found->cached_input_or_in()) +
         per_token(tokens.cache_write, found->cache_write_or_in()) +
         per_token(tokens.completion, found->out);
}

}  // namespace tw
