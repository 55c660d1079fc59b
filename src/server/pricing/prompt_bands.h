#pragma once
// The prompt sizes above which some price of the catalogue changes tier. The
// ledger sums calls apart by band (the largest of these sizes the call's
// prompt was above, else 0), so that a sum is priced at its calls' tier:
// exactly for every price whose tiers start at these sizes, and never above
// the calls' own tier for one whose tiers start elsewhere.

#include <cstdint>
#include <vector>

namespace tw {

class PromptBands {
 public:
  // None: every call is in band 0.
  PromptBands() = default;
  explicit PromptBands(std::vector<int64_t> sizes);

  int64_t band_of(int64_t prompt) const;

 private:
  std::vector<int64_t> sizes_;  // ascending, each once
};

}  // namespace tw
