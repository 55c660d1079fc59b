/*
 * Keeps the tier sizes sorted and each once, and maps a prompt size to its band, the largest size
 * strictly below it.
 */
#include "server/pricing/prompt_bands.h"

#include <algorithm>
#include <iterator>

namespace tw {

PromptBands::PromptBands(std::vector<int64_t> sizes) : sizes_(std::move(sizes)) {
  std::sort(sizes_.begin(), sizes_.end());
  sizes_.erase(std::unique(sizes_.begin(), sizes_.end()), sizes_.end());
}

int64_t PromptBands::band_of(int64_t prompt) const {
  // With sizes {128000, 200000}: prompt 200000 gives 128000, 200001 gives 200000, 100 gives 0.
  const auto above = std::lower_bound(sizes_.begin(), sizes_.end(), prompt);
  return above == sizes_.begin() ? 0 : *std::prev(above);
}

}  // namespace tw
