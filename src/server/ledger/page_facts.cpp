/*
 * Turns execution records read with their data into ExecutionFacts marked data_read, with their
 * token usage and custom data; records without a usable head are skipped.
 */
#include "server/ledger/page_facts.h"

namespace tw {

std::optional<ExecutionFacts> read_execution(simdjson::dom::element record) {
  auto head = execution_head_of(record);
  if (!head) return std::nullopt;
  return ExecutionFacts{std::move(*head), /*data_read=*/true, token_usage_of(record),
                        custom_data_of(record)};
}

PageReading read_page(const ExecutionPage& page, const std::function<bool(int64_t)>& wanted) {
  PageReading out;
  for (simdjson::dom::element record : page.records()) {
    auto head = execution_head_of(record);
    if (!head) continue;
    out.ids.push_back(head->id);
    // The id is kept before the wanted filter, so `ids` covers every parsed record on the page
    // while `facts` holds only the wanted ones.
    if (!wanted(head->id)) continue;
    out.facts.push_back(
        {std::move(*head), /*data_read=*/true, token_usage_of(record), custom_data_of(record)});
  }
  return out;
}

}  // namespace tw
