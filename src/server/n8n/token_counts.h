#pragma once
// Token counts of LLM calls. `prompt` counts every input token, those read
// from or written to the provider's prompt cache included; `completion` every
// output token, reasoning included. The cache and reasoning parts are known
// only where the provider's own usage record reached the execution.

#include <cstdint>

namespace tw {

struct TokenCounts {
  int64_t prompt = 0;
  int64_t completion = 0;
  int64_t total = 0;
  int64_t cached_input = 0;  // of `prompt`, read from the cache
  int64_t cache_write = 0;   // of `prompt`, written to the cache
  int64_t reasoning = 0;     // of `completion`

  // Applies `op(field)` to every count, so sums and scalings never miss one.
  template <typename Op>
  void each(Op&& op) {
    op(prompt), op(completion), op(total), op(cached_input), op(cache_write), op(reasoning);
  }
  template <typename Op>
  static TokenCounts combine(const TokenCounts& a, const TokenCounts& b, Op&& op) {
    return {op(a.prompt, b.prompt),
            op(a.completion, b.completion),
            op(a.total, b.total),
            op(a.cached_input, b.cached_input),
            op(a.cache_write, b.cache_write),
            op(a.reasoning, b.reasoning)};
  }
};

inline void add(TokenCounts& to, const TokenCounts& from) {
  to = TokenCounts::combine(to, from, [](int64_t a, int64_t b) { return a + b; });
}

}  // namespace tw
