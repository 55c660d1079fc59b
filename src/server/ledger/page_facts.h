#pragma once
// What executions read with their data teach the ledger.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "server/ledger/ledger_store.h"
#include "server/n8n/execution_record.h"

namespace tw {

struct PageReading {
  std::vector<ExecutionFacts> facts;  // of the wanted records, with their token usage
  std::vector<int64_t> ids;           // of every record on the page
};

PageReading read_page(const ExecutionPage& page, const std::function<bool(int64_t)>& wanted);

// One execution record read with its data; nullopt when it has no usable id.
std::optional<ExecutionFacts> read_execution(simdjson::dom::element record);

}  // namespace tw
