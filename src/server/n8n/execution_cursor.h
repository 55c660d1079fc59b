#pragma once
// n8n's cursors for its execution list: base64 of {"lastId", "limit"}, listing
// the executions below lastId, limit at a time. Building one lets a scan resume
// right below what the ledger holds.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tw {

struct ExecutionCursor {
  int64_t last_id = 0;
  int limit = 0;
};

std::string encode_execution_cursor(const ExecutionCursor& cursor);
// Nullopt for text that is not such a cursor.
std::optional<ExecutionCursor> decode_execution_cursor(std::string_view text);

}  // namespace tw
