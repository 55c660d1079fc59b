/*
 * Turns one page of n8n's execution list into short JSON rows. The page is parsed once with
 * simdjson, and each record in its "data" array is read field by field. The helpers give JSON null
 * for a field that is missing or of the wrong type, so one odd record never rejects the page. Only
 * text that is not JSON, or that has no "data" array, throws.
 */
#include "server/n8n/execution_summary.h"

#include <simdjson.h>

#include "common/time_util.h"
#include "server/errors/domain_error.h"
#include "server/n8n/token_usage.h"

namespace tw {
namespace {

nlohmann::ordered_json text_or_null(simdjson::dom::element record, const char* field) {
  std::string_view text;
  if (record[field].get_string().get(text) == simdjson::SUCCESS) return std::string(text);
  return nullptr;
}

// Accepts the id as a string or as an integer and always returns a string, so 42 and "42" both
// become "42"; any other type, or no id, gives null.
nlohmann::ordered_json id_of(simdjson::dom::element record) {
  simdjson::dom::element id;
  if (record["id"].get(id) != simdjson::SUCCESS) return nullptr;
  std::string_view text;
  if (id.get_string().get(text) == simdjson::SUCCESS) return std::string(text);
  int64_t number;
  if (id.get_int64().get(number) == simdjson::SUCCESS) return std::to_string(number);
  return nullptr;
}

nlohmann::ordered_json duration_of(const nlohmann::ordered_json& started,
                                   const nlohmann::ordered_json& stopped) {
  if (!started.is_string() || !stopped.is_string()) return nullptr;
  auto a = parse_iso8601_ms(started.get<std::string>());
  auto b = parse_iso8601_ms(stopped.get<std::string>());
  // A missing or unparsable time, or a stop before the start, gives null rather than a negative
  // value; a start of 10:00:00.000 and a stop of 10:00:01.500 give 1500.
  if (!a || !b || *b < *a) return nullptr;
  return *b - *a;
}

nlohmann::ordered_json tokens_of(simdjson::dom::element record) {
  auto usage = token_usage_of(record);
  // No recorded usage gives null, which keeps it apart from a recorded total of 0.
  if (usage.empty()) return nullptr;
  int64_t total = 0;
  for (const auto& run : usage) total += run.total;
  return total;
}

}  // namespace

nlohmann::ordered_json summarize_executions(const std::string& page_json) {
  simdjson::dom::parser parser;
  simdjson::dom::element page;
  simdjson::dom::array records;
  if (parser.parse(page_json).get(page) != simdjson::SUCCESS ||
      page["data"].get(records) != simdjson::SUCCESS) {
    throw DomainError(ErrorKind::kN8nBadReply, "n8n_bad_reply",
                      "n8n's execution list is not JSON with a data array.");
  }
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (simdjson::dom::element record : records) {
    auto started = text_or_null(record, "startedAt");
    auto stopped = text_or_null(record, "stoppedAt");
    out.push_back({{"id", id_of(record)},
                   {"status", text_or_null(record, "status")},
                   {"startedAt", started},
                   {"durationMs", duration_of(started, stopped)},
                   {"tokens", tokens_of(record)},
                   {"mode", text_or_null(record, "mode")}});
  }
  return out;
}

}  // namespace tw
