/*
 * Works out which parts of a span the ledger can vouch for, for some workflows of one instance,
 * from one read session over ledger_workflows, ledger_gaps and ledger_slot_totals. A workflow
 * without a listing row is marked not read. Otherwise its horizon and stored gaps are clipped to
 * the span, merged and added to the gaps, and its listing time can raise as_of. Unread runs are
 * summed over the workflows' slots in the span, and coverage_json renders the result with ISO 8601
 * times.
 */
#include "server/ledger/ledger_coverage.h"

#include <algorithm>

#include "common/time_util.h"

namespace tw {
namespace {

// Either column may be null in the table.
struct Listed {
  std::optional<int64_t> listed_at_ms;
  std::optional<int64_t> horizon_ms;
};

std::optional<int64_t> optional_integer(const sql::Statement& q, int column) {
  if (q.is_null(column)) return std::nullopt;
  return q.integer(column);
}

// Reset before binding so one prepared statement serves every workflow; nullopt when the workflow
// has no listing row.
std::optional<Listed> listed_of(sql::Statement& q, const std::string& instance,
                                const std::string& workflow_id) {
  q.reset().bind(1, instance).bind(2, workflow_id);
  if (!q.step()) return std::nullopt;
  return Listed{optional_integer(q, 0), optional_integer(q, 1)};
}

// Overlapping spans of one workflow joined, oldest first.
std::vector<WorkflowGap> joined(std::vector<WorkflowGap> gaps) {
  std::sort(gaps.begin(), gaps.end(),
            [](const WorkflowGap& a, const WorkflowGap& b) { return a.from_ms < b.from_ms; });
  std::vector<WorkflowGap> out;
  for (auto& gap : gaps) {
    // Spans that merely touch join too: [0,10), [5,20) and [20,30) become [0,30).
    if (!out.empty() && gap.from_ms <= out.back().to_ms) {
      out.back().to_ms = std::max(out.back().to_ms, gap.to_ms);
    } else {
      out.push_back(std::move(gap));
    }
  }
  return out;
}

std::vector<WorkflowGap> gaps_of(sql::Statement& q, const std::string& instance,
                                 const std::string& workflow_id, const Listed& listed,
                                 int64_t from_ms, int64_t to_ms) {
  std::vector<Gap> stored;
  // The query keeps only stored gaps overlapping [from_ms, to_ms); workflow_gaps clips them to it.
  q.reset().bind(1, instance).bind(2, workflow_id).bind(3, from_ms).bind(4, to_ms);
  while (q.step()) stored.push_back({q.integer(0), q.integer(1)});
  return workflow_gaps(workflow_id, listed.horizon_ms, stored, from_ms, to_ms);
}

int64_t unread_runs(sql::Session& session, const std::string& instance, int64_t from_ms,
                    int64_t to_ms, const std::vector<std::string>& workflow_ids) {
  // Prepared once and reused for each workflow; COALESCE makes a workflow without slots add 0.
  const auto q = session.prepare(
      "SELECT COALESCE(SUM(runs - read_runs), 0) FROM ledger_slot_totals"
      " WHERE instance=? AND workflow_id=? AND slot>=? AND slot<?");
  int64_t unread = 0;
  for (const auto& id : workflow_ids) {
    q->reset().bind(1, instance).bind(2, id).bind(3, from_ms).bind(4, to_ms);
    if (q->step()) unread += q->integer(0);
  }
  return unread;
}

}  // namespace

std::vector<WorkflowGap> workflow_gaps(const std::string& workflow_id,
                                       std::optional<int64_t> horizon_ms,
                                       const std::vector<Gap>& gaps, int64_t from_ms,
                                       int64_t to_ms) {
  std::vector<WorkflowGap> out;
  // Never listed back to the span's start.
  const int64_t horizon = horizon_ms.value_or(to_ms);
  if (horizon > from_ms) out.push_back({workflow_id, from_ms, std::min(horizon, to_ms)});
  for (const Gap& gap : gaps) {
    const int64_t from = std::max(from_ms, gap.from_ms), to = std::min(to_ms, gap.to_ms);
    if (from < to) out.push_back({workflow_id, from, to});
  }
  return joined(std::move(out));
}

void Coverage::not_read(const std::string& workflow_id) {
  // The linear search keeps the list free of duplicates, in first-seen order.
  if (std::find(workflows_not_read.begin(), workflows_not_read.end(), workflow_id) ==
      workflows_not_read.end()) {
    workflows_not_read.push_back(workflow_id);
  }
}

Coverage ledger_coverage(sql::Database& db, const std::string& instance,
                         const std::vector<std::string>& workflow_ids, int64_t from_ms,
                         int64_t to_ms) {
  return db.read([&](sql::Session& session) {
    Coverage coverage;
    const auto listing = session.prepare(
        "SELECT listed_at, horizon_ms FROM ledger_workflows WHERE instance=? AND workflow_id=?");
    const auto stored_gaps = session.prepare(
        "SELECT from_ms, to_ms FROM ledger_gaps WHERE instance=?"
        " AND workflow_id=? AND to_ms>? AND from_ms<?");
    for (const auto& id : workflow_ids) {
      const auto listed = listed_of(*listing, instance, id);
      if (!listed) {
        coverage.not_read(id);
        continue;
      }
      const auto& horizon = listed->horizon_ms;
      // A horizon of 0 is excluded: the scanner sets 0 when its listing back ran out, not from an
      // execution's start.
      if (horizon && *horizon > 0 && *horizon <= from_ms) coverage.older_runs_seen = true;
      if (listed->listed_at_ms) {
        // as_of is the newest listing time among the workflows, not the oldest.
        coverage.as_of_ms = std::max(coverage.as_of_ms.value_or(0), *listed->listed_at_ms);
      }
      for (auto& gap : gaps_of(*stored_gaps, instance, id, *listed, from_ms, to_ms)) {
        coverage.gaps.push_back(std::move(gap));
      }
    }
    // Counted over all workflow_ids, including those marked not read.
    coverage.unread_runs = unread_runs(session, instance, from_ms, to_ms, workflow_ids);
    return coverage;
  });
}

nlohmann::ordered_json coverage_json(const Coverage& coverage) {
  nlohmann::ordered_json gaps = nlohmann::ordered_json::array();
  for (const auto& gap : coverage.gaps) {
    gaps.push_back({{"workflowId", gap.workflow_id},
                    {"from", format_iso8601_ms(gap.from_ms)},
                    {"to", format_iso8601_ms(gap.to_ms)}});
  }
  // asOf is null when no workflow has a listing time.
  return {{"asOf", coverage.as_of_ms ? nlohmann::ordered_json(format_iso8601_ms(*coverage.as_of_ms))
                                     : nlohmann::ordered_json(nullptr)},
          {"complete", coverage.complete()},
          {"unreadRuns", coverage.unread_runs},
          {"gaps", std::move(gaps)},
          {"workflowsNotRead", coverage.workflows_not_read}};
}

}  // namespace tw
