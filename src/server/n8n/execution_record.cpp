/*
 * Reads n8n execution JSON with simdjson. ExecutionPage checks that a list reply has a data array
 * and keeps its optional nextCursor; parse_execution checks that a single record is an object.
 * execution_head_of pulls the header fields from one record. The elements these return point into
 * the parser's buffer, so they stay valid only until that parser is reused or destroyed.
 */
#include "server/n8n/execution_record.h"

#include <charconv>

#include "common/time_util.h"
#include "server/errors/domain_error.h"

namespace tw {
namespace {

// A missing field and a non-string field both give an empty string.
std::string text_of(simdjson::dom::element record, std::string_view field) {
  std::string_view text;
  if (record[field].get_string().get(text) == simdjson::SUCCESS) return std::string(text);
  return {};
}

// The id may be a JSON integer or a string holding nothing but a decimal number. For example, "42"
// gives 42, while "42a" and "" give nullopt.
std::optional<int64_t> numeric_id(simdjson::dom::element record) {
  simdjson::dom::element id;
  if (record["id"].get(id) != simdjson::SUCCESS) return std::nullopt;
  int64_t number;
  if (id.get_int64().get(number) == simdjson::SUCCESS) return number;
  std::string_view text;
  if (id.get_string().get(text) != simdjson::SUCCESS) return std::nullopt;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

}  // namespace

// A record without a usable id or with an empty workflowId gives nullopt. started_ms is parsed
// only when startedAt is present; other missing fields stay empty.
std::optional<ExecutionHead> execution_head_of(simdjson::dom::element record) {
  auto id = numeric_id(record);
  if (!id) return std::nullopt;
  ExecutionHead head;
  head.id = *id;
  head.workflow_id = text_of(record, "workflowId");
  if (head.workflow_id.empty()) return std::nullopt;
  head.status = text_of(record, "status");
  head.mode = text_of(record, "mode");
  head.started_at = text_of(record, "startedAt");
  head.stopped_at = text_of(record, "stoppedAt");
  if (!head.started_at.empty()) head.started_ms = parse_iso8601_ms(head.started_at);
  return head;
}

// Any status other than new, running or waiting counts as finished, including an empty or unknown
// one.
bool is_finished_status(std::string_view status) {
  return status != "new" && status != "running" && status != "waiting";
}

// Only error and crashed count as failures; other finished statuses do not.
bool is_failed_status(std::string_view status) { return status == "error" || status == "crashed"; }

ExecutionPage::ExecutionPage(simdjson::dom::parser& parser, const std::string& json) {
  simdjson::dom::element page;
  if (parser.parse(json).get(page) != simdjson::SUCCESS ||
      page["data"].get(records_) != simdjson::SUCCESS) {
    throw DomainError(ErrorKind::kN8nBadReply, "n8n_bad_reply",
                      "n8n's execution list is not JSON with a data array.");
  }
  std::string_view cursor;
  // nextCursor is kept only when it is a string, so a null or missing cursor leaves none.
  if (page["nextCursor"].get_string().get(cursor) == simdjson::SUCCESS) next_cursor_ = cursor;
}

simdjson::dom::element parse_execution(simdjson::dom::parser& parser, const std::string& json) {
  simdjson::dom::element record;
  if (parser.parse(json).get(record) != simdjson::SUCCESS || !record.is_object()) {
    throw DomainError(ErrorKind::kN8nBadReply, "n8n_bad_reply",
                      "n8n's execution record is not a JSON object.");
  }
  return record;
}

}  // namespace tw
