#include "server/ledger/facts_buffer.h"

#include <iterator>

namespace tw {

FactsBuffer::~FactsBuffer() {
  try {
    flush();
  } catch (...) {
    // The executions stay unread and are read again by the next scan.
  }
}

void FactsBuffer::add(std::vector<ExecutionFacts>&& facts) {
  std::move(facts.begin(), facts.end(), std::back_inserter(facts_));
  if (facts_.size() >= kBatch) flush();
}

void FactsBuffer::flush() {
  if (facts_.empty()) return;
  store_.record(key_, facts_);
  facts_.clear();
}

}  // namespace tw
