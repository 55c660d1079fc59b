#pragma once
// The spend guards: after every collector round each enabled rule is measured
// over the ledger the round just brought up to date; a crossing outside the
// rule's cooldown is claimed as a trip, acted on, and told by mail (the report
// settings' transport) and to the guard settings' webhook. Trips are undone on
// request, and a rule can be tried over the ledger's history (a backtest).

#include <cstdint>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "common/http_client.h"
#include "server/connections/connection_store.h"
#include "server/delivery/report_mailer.h"
#include "server/delivery/report_settings_store.h"
#include "server/guards/guard_actions.h"
#include "server/guards/guard_store.h"
#include "server/ledger/known_workflows.h"
#include "server/storage/database.h"
#include "server/storage/pricing_store.h"

namespace tw {

struct GuardServiceParts {
  GuardStore& store;
  Database& ledger;
  ConnectionStore& connections;
  PricingStore& pricing;
  ReportSettingsStore& report_settings;
  ReportMailer& mailer;
  GuardActionParts actions;
};

enum class UndoStatus { undone, not_found, already_undone, incomplete };

struct UndoOutcome {
  UndoStatus status = UndoStatus::undone;
  nlohmann::ordered_json trip;  // as stored after the attempt
  std::string detail;           // what was not undone, when incomplete
};

class GuardService {
 public:
  GuardService(GuardServiceParts parts, std::function<int64_t()> clock);

  // One evaluation of every enabled rule; after every collector round.
  void run(const KnownWorkflows& known);
  // Undoes a trip for `author` (who asked), whose name the trip keeps.
  UndoOutcome undo(int64_t trip_id, const std::string& author);
  // The trips `rule` would have made in [from_ms, to_ms), acting on nothing.
  nlohmann::ordered_json backtest(const GuardRule& rule, int64_t from_ms, int64_t to_ms,
                                  const KnownWorkflows& known);
  // The rules, each with its last trip ("lastTrip", null when none).
  nlohmann::ordered_json rules_with_state();
  GuardStore& store() { return parts_.store; }

 private:
  void evaluate(const GuardRule& rule, const KnownWorkflows& known, int64_t now_ms);
  nlohmann::ordered_json act(const GuardRule& rule, const N8nConnection& connection,
                             nlohmann::ordered_json trip);
  void tell(nlohmann::ordered_json& trip);

  GuardServiceParts parts_;
  std::function<int64_t()> clock_;
  // Held while acting on n8n, so that a round and an undo never interleave.
  std::mutex acting_;
};

}  // namespace tw
