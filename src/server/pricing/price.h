#pragma once
// A price: US dollars per million input (prompt) and output (completion)
// tokens, and for input read from (`cached_input`) or written to
// (`cache_write`) a prompt cache where the source names them; without, those
// are priced as input. Above a tier's prompt size the tier's figures apply.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tw {

struct PriceFigures {
  double in = 0;
  double out = 0;
  std::optional<double> cached_input;
  std::optional<double> cache_write;

  double cached_input_or_in() const { return cached_input.value_or(in); }
  double cache_write_or_in() const { return cache_write.value_or(in); }
};

// Figures for a call whose prompt has more than `above` tokens.
struct PriceTier : PriceFigures {
  int64_t above = 0;
};

struct Price : PriceFigures {
  std::vector<PriceTier> tiers;  // by `above`, ascending
  std::string valid_from;        // "YYYY-MM-DD"; empty: since ever

  // The figures for counts summed over calls whose prompts each had more
  // than `band` tokens: those of the last tier up to `band`.
  const PriceFigures& for_band(int64_t band) const {
    const PriceFigures* figures = this;
    for (const auto& tier : tiers) {
      if (tier.above <= band) figures = &tier;
    }
    return *figures;
  }
};

}  // namespace tw
