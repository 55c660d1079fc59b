#pragma once
// Writes the custom data of read executions to the ledger: the tags of each
// execution, the keys seen per instance, and quarter-hour totals per key and
// value (runs, and tokens per recorded model), with the key kEveryRead
// counting every read execution so that a key's untagged runs follow.

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "server/ledger/ledger_store.h"
#include "server/storage/sql/session.h"

namespace tw {

inline constexpr const char* kEveryRead = "";

class CustomDataDelta {
 public:
  // Calls' tokens are summed apart by their prompt's band among `bands`.
  explicit CustomDataDelta(const PromptBands& bands) : bands_(bands) {}
  void add_read(int64_t execution_id, int64_t started_ms, bool failed,
                const std::vector<LlmRunUsage>& usage, const CustomData& custom_data);
  // A read execution's tags replaced: its runs and tokens move from the old
  // values to the new ones.
  void move_tags(int64_t execution_id, int64_t started_ms, bool failed,
                 const std::vector<LlmRunUsage>& usage, const CustomData& old_tags,
                 const CustomData& new_tags);
  // Within the caller's transaction.
  void write(sql::Session& session, const LedgerKey& key) const;

 private:
  struct Runs {
    int64_t runs = 0;
    int64_t failed_runs = 0;
    int64_t estimated_runs = 0;
  };
  using Where = std::tuple<std::string, int64_t, std::string>;  // key, slot, value
  // + provider, model, band
  using ModelWhere =
      std::tuple<std::string, int64_t, std::string, std::string, std::string, int64_t>;

  void add(const Where& where, bool failed, bool estimated, const std::vector<LlmRunUsage>& usage,
           int64_t sign = 1);

  const PromptBands& bands_;
  std::vector<std::pair<int64_t, CustomData>> tags_;  // per execution
  std::map<Where, Runs> runs_;
  std::map<ModelWhere, TokenCounts> models_;
};

}  // namespace tw
