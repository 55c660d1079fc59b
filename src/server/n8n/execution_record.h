#pragma once
// The fields of one n8n execution record that say which run it was, and pages
// of n8n's execution list, read with simdjson (pages with data can be large).

#include <simdjson.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tw {

struct ExecutionHead {
  int64_t id = 0;  // n8n numbers its executions; newer runs have larger ids
  std::string workflow_id;
  std::string status;  // "success", "error", "crashed", "canceled", "running", "waiting", "new"…
  std::string mode;
  std::string started_at;  // n8n's time stamps; empty when absent
  std::string stopped_at;
  std::optional<int64_t> started_ms;
};

// Nullopt for a record without a numeric id or a workflow id.
std::optional<ExecutionHead> execution_head_of(simdjson::dom::element record);

// A run that will not change any more.
bool is_finished_status(std::string_view status);
// A run that ended in failure; n8n lists "crashed" with "error" too.
bool is_failed_status(std::string_view status);

// One page of n8n's execution list, parsed in place by `parser` (which must
// outlive it, and parse nothing else meanwhile). Throws a bad-reply DomainError
// when the text is not an execution list.
class ExecutionPage {
 public:
  ExecutionPage(simdjson::dom::parser& parser, const std::string& json);
  simdjson::dom::array records() const { return records_; }
  size_t size() const { return records_.size(); }
  // Empty on the last page.
  const std::string& next_cursor() const { return next_cursor_; }

 private:
  simdjson::dom::array records_;
  std::string next_cursor_;
};

// One execution record (n8n's answer for a single execution); throws a
// bad-reply DomainError when the text is not a JSON object.
simdjson::dom::element parse_execution(simdjson::dom::parser& parser, const std::string& json);

}  // namespace tw
