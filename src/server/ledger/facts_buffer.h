#pragma once
// Read facts waiting to be written to the ledger, a batch per transaction
// rather than one per page. What was read is written even when a later page
// fails (on destruction).

#include <vector>

#include "server/ledger/ledger_store.h"

namespace tw {

class FactsBuffer {
 public:
  static constexpr size_t kBatch = 200;

  FactsBuffer(LedgerStore& store, const LedgerKey& key) : store_(store), key_(key) {}
  ~FactsBuffer();
  FactsBuffer(const FactsBuffer&) = delete;
  FactsBuffer& operator=(const FactsBuffer&) = delete;

  void add(std::vector<ExecutionFacts>&& facts);
  void flush();

 private:
  LedgerStore& store_;
  const LedgerKey& key_;
  std::vector<ExecutionFacts> facts_;
};

}  // namespace tw
