#pragma once
// What the schedule sent, one row per report period or budget month, kept
// across restarts so that no period is sent twice.

#include <optional>
#include <string>

#include "server/delivery/report_schedule.h"
#include "server/delivery/report_settings.h"
#include "server/storage/sql/database.h"

namespace tw {

enum class DeliveryKind { report, budget_alert };

class DeliveryLog {
 public:
  explicit DeliveryLog(sql::Database& db) : db_(db) {}

  std::optional<DeliveryAttempt> attempt(const std::string& key);
  // Marks the key as being sent, when its earlier attempts allow another one
  // (checked and written in one transaction); false when they do not.
  bool claim(const std::string& key, DeliveryKind kind, int64_t now_ms);
  // Records the outcome of the claimed sending.
  void finish(const std::string& key, bool sent, bool late, const std::string& error,
              int64_t now_ms);
  // The latest scheduled report's sending.
  std::optional<LastSent> last_sent();

 private:
  sql::Database& db_;
};

}  // namespace tw
