/*
 * Keeps the per-workflow execution ledger in SQL tables: one row per execution with a progress
 * state, one row per LLM call, and running totals per quarter-hour slot and per model. `record`
 * moves rows forward and, in the same transaction, adds to the slot totals only what each move
 * newly counts, so totals and rows stay in step. The listing state, gaps, too-big marks and tag
 * rechecks are small side tables the scanner reads and writes between passes. Readers
 * (`unread_ids`, `window_facts`, `totals`) answer from indexes and totals rather than walking
 * every execution, and `prune` drops old detail rows while leaving the totals.
 */
#include "server/ledger/ledger_store.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "common/time_util.h"
#include "server/ledger/custom_data_totals.h"
#include "server/storage/sql/sqlite_hint.h"

namespace tw {
namespace {

// Gone is as far as read: neither is looked at again.
int64_t progress_of(int64_t state) { return state == kGone ? kRead : state; }

// Adds the counts of every call of one execution into one sum; an empty list gives the
// default-constructed counts.
TokenCounts sum_of(const std::vector<LlmRunUsage>& usage) {
  TokenCounts sum;
  for (const auto& run : usage) tw::add(sum, run.counts());
  return sum;
}

// True when at least one call's counts were estimated; the whole execution is then counted once in
// `estimated_runs`.
bool any_estimated(const std::vector<LlmRunUsage>& usage) {
  for (const auto& run : usage) {
    if (run.estimated) return true;
  }
  return false;
}

// Changes to the totals of one transaction, gathered per quarter hour and
// written once each.
class TotalsDelta {
 public:
  // Holds a reference to the bands, so the bands must outlive the delta; both uses below keep it
  // within one transaction.
  explicit TotalsDelta(const PromptBands& bands) : bands_(bands) {}
  // Counts a run in the quarter hour it started; two runs starting in the same quarter hour share
  // one map entry, so the slot's row gets one upsert that adds 2.
  void add_run(int64_t started_ms, bool failed) {
    PeriodTotals& t = slots_[slot_of(started_ms)];
    t.runs += 1;
    t.failed_runs += failed ? 1 : 0;
  }
  // Adds the tokens of a read execution to its slot, and each call's counts to its own model slot
  // keyed by slot, node, provider, model and prompt band.
  void add_read(int64_t started_ms, bool failed, const std::vector<LlmRunUsage>& usage) {
    const TokenCounts sum = sum_of(usage);
    PeriodTotals& t = slots_[slot_of(started_ms)];
    t.read_runs += 1;
    t.read_failed_runs += failed ? 1 : 0;
    t.estimated_runs += any_estimated(usage) ? 1 : 0;
    tw::add(t.tokens, sum);
    // Failed tokens use the summed total only, so a failed run with calls totalling 1200 adds 1200
    // here and to `tokens.total`.
    t.failed_tokens += failed ? sum.total : 0;
    for (const auto& run : usage) {
      const ModelSlot where{slot_of(started_ms), run.node, run.provider, run.model,
                            bands_.band_of(run.prompt)};
      tw::add(models_[where], run.counts());
    }
  }
  // Only bumps the gone count: the run's earlier `runs` and token counts stay in the slot.
  void add_gone(int64_t started_ms) { slots_[slot_of(started_ms)].gone_runs += 1; }

  // Every column is added to the stored value on conflict, so writing one delta twice would count
  // it twice; each delta is written once, at the end of its transaction.
  void write(sql::Session& session, const LedgerKey& key) const {
    const auto totals = session.prepare(
        "INSERT INTO ledger_slot_totals AS t VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?)"
        " ON CONFLICT (instance, workflow_id, slot) DO UPDATE SET runs=t.runs+excluded.runs,"
        " failed_runs=t.failed_runs+excluded.failed_runs,"
        " read_runs=t.read_runs+excluded.read_runs,"
        " read_failed_runs=t.read_failed_runs+excluded.read_failed_runs,"
        " gone_runs=t.gone_runs+excluded.gone_runs,"
        " estimated_runs=t.estimated_runs+excluded.estimated_runs,"
        " prompt=t.prompt+excluded.prompt, completion=t.completion+excluded.completion,"
        " total=t.total+excluded.total, failed_tokens=t.failed_tokens+excluded.failed_tokens");
    // One upsert per touched slot; the statement is reset before each rebinding so it can be
    // reused.
    for (const auto& [slot, t] : slots_) {
      totals->reset().bind(1, key.instance).bind(2, key.workflow_id).bind(3, slot);
      totals->bind(4, t.runs).bind(5, t.failed_runs).bind(6, t.read_runs);
      totals->bind(7, t.read_failed_runs).bind(8, t.gone_runs).bind(9, t.estimated_runs);
      totals->bind(10, t.tokens.prompt).bind(11, t.tokens.completion).bind(12, t.tokens.total);
      totals->bind(13, t.failed_tokens).run();
    }
    const auto models = session.prepare(
        "INSERT INTO ledger_slot_model_totals AS t (instance, workflow_id, slot, node, provider,"
        " model, prompt, completion, total, cached_input, cache_write, reasoning, band)"
        " VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?)"
        " ON CONFLICT (instance, workflow_id, slot, node, provider, model, band) DO UPDATE SET"
        " prompt=t.prompt+excluded.prompt, completion=t.completion+excluded.completion,"
        " total=t.total+excluded.total, cached_input=t.cached_input+excluded.cached_input,"
        " cache_write=t.cache_write+excluded.cache_write,"
        " reasoning=t.reasoning+excluded.reasoning");
    // The structured binding unpacks the tuple key in the order given by `ModelSlot`.
    for (const auto& [where, counts] : models_) {
      const auto& [slot, node, provider, model, band] = where;
      models->reset().bind(1, key.instance).bind(2, key.workflow_id).bind(3, slot);
      models->bind(4, node).bind(5, provider).bind(6, model).bind(7, counts.prompt);
      models->bind(8, counts.completion).bind(9, counts.total).bind(10, counts.cached_input);
      models->bind(11, counts.cache_write).bind(12, counts.reasoning).bind(13, band).run();
    }
  }

 private:
  // Slot, node, provider, model, band.
  using ModelSlot = std::tuple<int64_t, std::string, std::string, std::string, int64_t>;
  // Used only to put each call's prompt into a band for the model totals.
  const PromptBands& bands_;
  std::map<int64_t, PeriodTotals> slots_;
  std::map<ModelSlot, TokenCounts> models_;
};

// What the ledger holds of one execution before this transaction changes it.
struct Row {
  int64_t state = -1;  // -1: not in the ledger
  std::optional<int64_t> started_ms;
};

// Reuses the prepared lookup for each id; a missing row leaves state at -1 and no start time.
Row row_of(sql::Statement& get, int64_t wf, int64_t id) {
  get.reset().bind(1, wf).bind(2, id);
  Row row;
  if (get.step()) {
    row.state = get.integer(0);
    if (!get.is_null(1)) row.started_ms = get.integer(1);
  }
  return row;
}

// Collects the first column of every result row in query order.
std::vector<int64_t> ids_of(sql::Statement& query) {
  std::vector<int64_t> ids;
  while (query.step()) ids.push_back(query.integer(0));
  return ids;
}

// Collects the first column of every result row as text, in query order.
std::vector<std::string> texts_of(sql::Statement& query) {
  std::vector<std::string> texts;
  while (query.step()) texts.push_back(query.text(0));
  return texts;
}

// One row per execution, keyed by the workflow number and the execution id.
constexpr sql::Sql kGetRow =
    "SELECT state, started_at FROM ledger_runs WHERE wf=? AND execution_id=?";

// The number of a workflow of an instance; nullopt when the ledger has none.
std::optional<int64_t> find_wf(sql::Session& session, const LedgerKey& key) {
  // Workflows are stored by a small number so the run and call tables do not repeat instance and
  // workflow id.
  const auto q = session.prepare("SELECT id FROM ledger_keys WHERE instance=? AND workflow_id=?");
  q->bind(1, key.instance).bind(2, key.workflow_id);
  if (q->step()) return q->integer(0);
  return std::nullopt;
}

// Finds the workflow number or creates it; used by writers that must store rows, while readers and
// the markers use `find_wf` and do nothing for an unknown workflow.
int64_t wf_of(sql::Session& session, const LedgerKey& key) {
  if (auto found = find_wf(session, key)) return *found;
  const auto put =
      session.prepare("INSERT INTO ledger_keys (instance, workflow_id) VALUES(?,?) RETURNING id");
  put->bind(1, key.instance).bind(2, key.workflow_id).step();
  return put->integer(0);
}

// One upsert per call keyed by node and run index, so reading an execution again replaces its
// calls instead of adding rows.
void put_usage(sql::Statement& put_call, int64_t wf, int64_t id,
               const std::vector<LlmRunUsage>& usage) {
  for (const auto& run : usage) {
    put_call.reset().bind(1, wf).bind(2, id).bind(3, run.node).bind(4, run.run_index);
    put_call.bind(5, run.provider).bind(6, run.model).bind(7, run.prompt);
    put_call.bind(8, run.completion).bind(9, run.total).bind(10, int64_t{run.estimated});
    put_call.bind(11, run.cached_input).bind(12, run.cache_write).bind(13, run.reasoning).run();
  }
}

// Turns a missing value into SQL NULL rather than a number.
void bind_optional(sql::Statement& statement, int index, std::optional<int64_t> value) {
  if (value) {
    statement.bind(index, *value);
  } else {
    statement.bind_null(index);
  }
}

// The reverse of `bind_optional`: NULL in the column becomes nullopt.
std::optional<int64_t> optional_integer(const sql::Statement& statement, int column) {
  if (statement.is_null(column)) return std::nullopt;
  return statement.integer(column);
}

}  // namespace

// Adds every counter of `from` to `to`, tokens included.
void add(PeriodTotals& to, const PeriodTotals& from) {
  to.runs += from.runs;
  to.failed_runs += from.failed_runs;
  to.read_runs += from.read_runs;
  to.read_failed_runs += from.read_failed_runs;
  to.gone_runs += from.gone_runs;
  to.estimated_runs += from.estimated_runs;
  add(to.tokens, from.tokens);
  to.failed_tokens += from.failed_tokens;
}

// An empty list returns without opening a transaction.
void LedgerStore::record(const LedgerKey& key, const std::vector<ExecutionFacts>& facts) {
  if (facts.empty()) return;
  db_.transaction([&](sql::Session& session) {
    // All statements are prepared once per transaction and reused for every fact.
    const int64_t wf = wf_of(session, key);
    const auto get = session.prepare(kGetRow);
    const auto put = session.prepare(
        "INSERT INTO ledger_runs VALUES(?,?,?,?,?,?,?,?,?) ON CONFLICT (wf, execution_id)"
        " DO UPDATE SET started_at=excluded.started_at, status=excluded.status,"
        " state=excluded.state, prompt=excluded.prompt, completion=excluded.completion,"
        " total=excluded.total, estimated=excluded.estimated");
    const auto put_call = session.prepare(
        "INSERT INTO ledger_calls VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?)"
        " ON CONFLICT (wf, execution_id, node, run_index) DO UPDATE SET"
        " provider=excluded.provider, model=excluded.model, prompt=excluded.prompt,"
        " completion=excluded.completion, total=excluded.total, estimated=excluded.estimated,"
        " cached_input=excluded.cached_input, cache_write=excluded.cache_write,"
        " reasoning=excluded.reasoning");
    TotalsDelta delta(bands_);
    CustomDataDelta custom(bands_);
    for (const auto& fact : facts) {
      const ExecutionHead& head = fact.head;
      const bool finished = is_finished_status(head.status);
      // An unfinished run targets the unfinished state even if data was read; a finished one
      // targets read only when its data came with it.
      const int64_t target = !finished ? kUnfinished : fact.data_read ? kRead : kFinished;
      const Row row = row_of(*get, wf, head.id);
      // Progress is compared as a number, so a row already at or past the target is left alone and
      // nothing is counted twice; a gone row counts as read, so a later listing cannot bring it
      // back to finished.
      if (row.state >= 0 && progress_of(row.state) >= target) continue;
      // A finished run counts on the day it started; one without a start is not dated.
      if (finished && !head.started_ms) continue;
      // The row keeps the summed counts of all calls and whether any was estimated.
      const TokenCounts sum = sum_of(fact.usage);
      put->reset().bind(1, wf).bind(2, head.id);
      // An unfinished run without a start is stored with a NULL start.
      bind_optional(*put, 3, head.started_ms);
      put->bind(4, head.status).bind(5, target).bind(6, sum.prompt).bind(7, sum.completion);
      put->bind(8, sum.total).bind(9, int64_t{any_estimated(fact.usage)}).run();
      const bool failed = is_failed_status(head.status);
      // A run joins the slot totals once, when it first becomes finished: a row that was missing
      // (-1) or unfinished and now is finished. A row going from finished to read is not counted
      // again as a run.
      if (row.state <= kUnfinished && finished) delta.add_run(*head.started_ms, failed);
      // Reaching the read state happens once per row, because of the skip above, so calls, token
      // totals and custom-data totals are added once.
      if (target == kRead) {
        put_usage(*put_call, wf, head.id, fact.usage);
        delta.add_read(*head.started_ms, failed, fact.usage);
        custom.add_read(head.id, *head.started_ms, failed, fact.usage, fact.custom_data);
      }
    }
    // Totals are written inside the same transaction as the rows, so a failure leaves neither.
    delta.write(session, key);
    custom.write(session, key);
  });
}

// An empty list or an unknown workflow changes nothing.
void LedgerStore::mark_gone(const LedgerKey& key, const std::vector<int64_t>& ids) {
  if (ids.empty()) return;
  db_.transaction([&](sql::Session& session) {
    const auto wf = find_wf(session, key);
    if (!wf) return;
    const auto get = session.prepare(kGetRow);
    const auto gone =
        session.prepare("UPDATE ledger_runs SET state=3 WHERE wf=? AND execution_id=?");
    TotalsDelta delta(bands_);
    for (int64_t id : ids) {
      const Row row = row_of(*get, *wf, id);
      // Only finished, unread rows with a start become gone; unfinished, read or missing rows are
      // skipped, so a gone run is counted once.
      if (row.state != kFinished || !row.started_ms) continue;
      gone->reset().bind(1, *wf).bind(2, id).run();
      delta.add_gone(*row.started_ms);
    }
    delta.write(session, key);
  });
}

// Deletes the row only while it is still at state 0, so a run recorded as finished in the meantime
// is kept.
void LedgerStore::forget_unfinished(const LedgerKey& key, int64_t id) {
  db_.transaction([&](sql::Session& session) {
    const auto wf = find_wf(session, key);
    if (!wf) return;
    const auto drop =
        session.prepare("DELETE FROM ledger_runs WHERE wf=? AND execution_id=? AND state=0");
    drop->bind(1, *wf).bind(2, id).run();
  });
}

// A workflow never listed gives a default `ListingState`.
ListingState LedgerStore::listing(const LedgerKey& key) {
  return db_.read([&](sql::Session& session) {
    const auto q = session.prepare(
        "SELECT listed_to, capped, newest_started, listed_at, horizon_ms, horizon_id"
        " FROM ledger_workflows WHERE instance=? AND workflow_id=?");
    q->bind(1, key.instance).bind(2, key.workflow_id);
    ListingState state;
    if (q->step()) {
      state.listed_to = optional_integer(*q, 0);
      // A stored 0 stands for no cap, so it reads back as nullopt; `set_listing` writes nullopt as
      // 0.
      if (q->integer(1) != 0) state.capped_at_ms = q->integer(1);
      state.newest_started_ms = optional_integer(*q, 2);
      state.listed_at_ms = optional_integer(*q, 3);
      state.horizon_ms = optional_integer(*q, 4);
      state.horizon_id = optional_integer(*q, 5);
    }
    return state;
  });
}

// Replaces every listing field at once, so the caller passes the whole state, not just what
// changed.
void LedgerStore::set_listing(const LedgerKey& key, const ListingState& state) {
  db_.transaction([&](sql::Session& session) {
    const auto put = session.prepare(
        "INSERT INTO ledger_workflows (instance, workflow_id, listed_to, capped, newest_started,"
        " listed_at, horizon_ms, horizon_id) VALUES(?,?,?,?,?,?,?,?)"
        " ON CONFLICT (instance, workflow_id) DO UPDATE SET listed_to=excluded.listed_to,"
        " capped=excluded.capped, newest_started=excluded.newest_started,"
        " listed_at=excluded.listed_at, horizon_ms=excluded.horizon_ms,"
        " horizon_id=excluded.horizon_id");
    put->bind(1, key.instance).bind(2, key.workflow_id);
    bind_optional(*put, 3, state.listed_to);
    put->bind(4, state.capped_at_ms.value_or(0));
    bind_optional(*put, 5, state.newest_started_ms);
    bind_optional(*put, 6, state.listed_at_ms);
    bind_optional(*put, 7, state.horizon_ms);
    bind_optional(*put, 8, state.horizon_id);
    put->run();
  });
}

// Keyed by the gap's start: a gap recorded again from the same start gets the new end instead of a
// second row.
void LedgerStore::add_gap(const LedgerKey& key, const Gap& gap) {
  db_.transaction([&](sql::Session& session) {
    const auto put = session.prepare(
        "INSERT INTO ledger_gaps VALUES(?,?,?,?)"
        " ON CONFLICT (instance, workflow_id, from_ms) DO UPDATE SET to_ms=excluded.to_ms");
    put->bind(1, key.instance).bind(2, key.workflow_id).bind(3, gap.from_ms).bind(4, gap.to_ms);
    put->run();
  });
}

// Gaps come back ordered by their start.
std::vector<Gap> LedgerStore::gaps(const LedgerKey& key) {
  return db_.read([&](sql::Session& session) {
    const auto q = session.prepare(
        "SELECT from_ms, to_ms FROM ledger_gaps WHERE instance=? AND workflow_id=?"
        " ORDER BY from_ms");
    q->bind(1, key.instance).bind(2, key.workflow_id);
    std::vector<Gap> out;
    while (q->step()) out.push_back({q->integer(0), q->integer(1)});
    return out;
  });
}

// Ids of rows at state 0, newest id first; an unknown workflow gives none.
std::vector<int64_t> LedgerStore::unfinished_ids(const LedgerKey& key) {
  return db_.read([&](sql::Session& session) {
    const auto wf = find_wf(session, key);
    if (!wf) return std::vector<int64_t>();
    const auto q = session.prepare(
        TW_SQL_HINTED("SELECT execution_id FROM ledger_runs", "INDEXED BY ledger_runs_pending",
                      "WHERE wf=? AND state<2 AND state=0 ORDER BY execution_id DESC"));
    q->bind(1, *wf);
    return ids_of(*q);
  });
}

// Copies the row's start along so `prune` can drop the mark by age; only a row at state 1 is
// marked, and marking twice does nothing more.
void LedgerStore::mark_too_big(const LedgerKey& key, int64_t id) {
  db_.transaction([&](sql::Session& session) {
    const auto wf = find_wf(session, key);
    if (!wf) return;
    const auto put = session.prepare(
        "INSERT INTO ledger_too_big SELECT wf, execution_id, started_at FROM ledger_runs"
        " WHERE wf=? AND execution_id=? AND state=1 ON CONFLICT DO NOTHING");
    put->bind(1, *wf).bind(2, id).run();
  });
}

// Creates the workflow number if needed; an id already queued is kept once.
void LedgerStore::recheck_tags_later(const LedgerKey& key, const std::vector<int64_t>& ids) {
  if (ids.empty()) return;
  db_.transaction([&](sql::Session& session) {
    const int64_t wf = wf_of(session, key);
    const auto put =
        session.prepare("INSERT INTO ledger_tag_rechecks VALUES(?,?) ON CONFLICT DO NOTHING");
    for (int64_t id : ids) put->reset().bind(1, wf).bind(2, id).run();
  });
}

// Queued ids, oldest id first; an unknown workflow gives none.
std::vector<int64_t> LedgerStore::tag_rechecks(const LedgerKey& key) {
  return db_.read([&](sql::Session& session) {
    const auto wf = find_wf(session, key);
    if (!wf) return std::vector<int64_t>();
    const auto q = session.prepare(
        "SELECT execution_id FROM ledger_tag_rechecks WHERE wf=? ORDER BY execution_id");
    q->bind(1, *wf);
    return ids_of(*q);
  });
}

// Moves an already counted execution's custom-data totals from its old tags to `custom_data` when
// the tags differ.
void LedgerStore::retag(const LedgerKey& key, int64_t id,
                        const std::optional<CustomData>& custom_data) {
  db_.transaction([&](sql::Session& session) {
    const auto wf = find_wf(session, key);
    if (!wf) return;
    const auto done =
        session.prepare("DELETE FROM ledger_tag_rechecks WHERE wf=? AND execution_id=?");
    // The recheck entry is deleted first, before any of the early returns, so each queued id is
    // rechecked once whatever the outcome.
    done->bind(1, *wf).bind(2, id).run();
    const auto run = session.prepare(
        "SELECT started_at, status FROM ledger_runs WHERE wf=? AND execution_id=?"
        " AND state=2 AND started_at IS NOT NULL");
    run->bind(1, *wf).bind(2, id);
    // Nothing more when no tags were read or the run is not at state 2 with a start.
    if (!custom_data || !run->step()) return;
    const int64_t started_ms = run->integer(0);
    const bool failed = is_failed_status(run->text(1));
    const auto tags = session.prepare(
        "SELECT key, value FROM ledger_custom_data WHERE instance=? AND workflow_id=?"
        " AND execution_id=?");
    tags->bind(1, key.instance).bind(2, key.workflow_id).bind(3, id);
    CustomData old_tags;
    while (tags->step()) old_tags.emplace_back(tags->text(0), tags->text(1));
    // In byte order on every engine, whatever the database's collation.
    std::sort(old_tags.begin(), old_tags.end());
    CustomData new_sorted = *custom_data;
    std::sort(new_sorted.begin(), new_sorted.end());
    // Both sides are sorted, so the same pairs in another order count as unchanged and nothing is
    // rewritten.
    if (old_tags == new_sorted) return;
    // The stored calls stand in for the execution's usage, since the data itself is not read
    // again.
    const auto calls = session.prepare(
        "SELECT provider, model, prompt, completion, total, estimated, cached_input,"
        " cache_write, reasoning FROM ledger_calls WHERE wf=? AND execution_id=?");
    calls->bind(1, *wf).bind(2, id);
    std::vector<LlmRunUsage> usage;
    while (calls->step()) {
      LlmRunUsage call;
      call.provider = calls->text(0);
      call.model = calls->text(1);
      call.prompt = calls->integer(2);
      call.completion = calls->integer(3);
      call.total = calls->integer(4);
      call.estimated = calls->integer(5) != 0;
      call.cached_input = calls->integer(6);
      call.cache_write = calls->integer(7);
      call.reasoning = calls->integer(8);
      usage.push_back(std::move(call));
    }
    // Old tag rows go before `move_tags` writes the new ones for this execution.
    const auto drop = session.prepare(
        "DELETE FROM ledger_custom_data WHERE instance=? AND workflow_id=? AND execution_id=?");
    drop->bind(1, key.instance).bind(2, key.workflow_id).bind(3, id).run();
    CustomDataDelta custom(bands_);
    custom.move_tags(id, started_ms, failed, usage, old_tags, *custom_data);
    custom.write(session, key);
  });
}

// Workflows with a listing state on this instance, ordered by id.
std::vector<std::string> LedgerStore::listed_workflows(const std::string& instance) {
  return db_.read([&](sql::Session& session) {
    const auto q = session.prepare(
        "SELECT workflow_id FROM ledger_workflows WHERE instance=? ORDER BY workflow_id");
    q->bind(1, instance);
    return texts_of(*q);
  });
}

// Workflows of the instance that still hold a row at state 0.
std::vector<std::string> LedgerStore::workflows_with_unfinished(const std::string& instance) {
  return db_.read([&](sql::Session& session) {
    const auto q = session.prepare(
        TW_SQL_HINTED("SELECT workflow_id FROM ledger_keys k WHERE instance=? AND EXISTS (SELECT 1"
                      " FROM ledger_runs",
                      "INDEXED BY ledger_runs_pending", "WHERE wf=k.id AND state<2 AND state=0)"));
    q->bind(1, instance);
    return texts_of(*q);
  });
}

// Pages down through unread rows: each call gives up to `limit` ids below `below`, newest first,
// so passing the smallest id of one page as the next `below` gives the next page. Rows started
// before `since_ms`, rows with no start and rows marked too big are left out.
std::vector<int64_t> LedgerStore::unread_ids(const LedgerKey& key, int64_t since_ms, int64_t below,
                                             int limit) {
  return db_.read([&](sql::Session& session) {
    const auto wf = find_wf(session, key);
    if (!wf) return std::vector<int64_t>();
    const auto q = session.prepare(
        TW_SQL_HINTED("SELECT execution_id FROM ledger_runs", "INDEXED BY ledger_runs_pending",
                      "WHERE wf=? AND state<2 AND state=1 AND execution_id<? AND started_at>=?"
                      " AND NOT EXISTS (SELECT 1 FROM ledger_too_big b WHERE b.wf=ledger_runs.wf"
                      " AND b.execution_id=ledger_runs.execution_id)"
                      " ORDER BY execution_id DESC LIMIT ?"));
    q->bind(1, *wf).bind(2, below).bind(3, since_ms).bind(4, int64_t{limit});
    return ids_of(*q);
  });
}

// Counts rows of every state started at or after `since_ms`; an unknown workflow gives 0.
int64_t LedgerStore::started_since(const LedgerKey& key, int64_t since_ms) {
  return db_.read([&](sql::Session& session) -> int64_t {
    const auto wf = find_wf(session, key);
    if (!wf) return 0;
    const auto q = session.prepare(TW_SQL_HINTED("SELECT COUNT(*) FROM ledger_runs",
                                                 "INDEXED BY ledger_runs_by_start",
                                                 "WHERE wf=? AND started_at>=?"));
    q->bind(1, *wf).bind(2, since_ms);
    return q->step() ? q->integer(0) : 0;
  });
}

// Rows with a NULL start fail the `>=` test, so every returned run has a start to format.
std::vector<ExecutionHead> LedgerStore::runs_since(const std::string& instance, int64_t since_ms) {
  return db_.read([&](sql::Session& session) {
    const auto q = session.prepare(TW_SQL_HINTED(
        "SELECT k.workflow_id, r.execution_id, r.started_at, r.status FROM ledger_keys k"
        " JOIN ledger_runs r",
        "INDEXED BY ledger_runs_by_start", "ON r.wf=k.id AND r.started_at>=? WHERE k.instance=?"));
    q->bind(1, since_ms).bind(2, instance);
    std::vector<ExecutionHead> runs;
    while (q->step()) {
      ExecutionHead run;
      run.workflow_id = q->text(0);
      run.id = q->integer(1);
      run.started_ms = q->integer(2);
      run.started_at = format_iso8601_ms(*run.started_ms);
      run.status = q->text(3);
      runs.push_back(std::move(run));
    }
    return runs;
  });
}

// Runs from the quarter-hour totals and the unread from the small pending
// index: neither walks the window's executions.
WindowFacts LedgerStore::window_facts(const LedgerKey& key, int64_t since_ms) {
  // Runs come from every slot at or after the one holding `since_ms`, so runs earlier in that same
  // quarter hour are counted too.
  return db_.read([&](sql::Session& session) {
    WindowFacts facts;
    const auto runs = session.prepare(
        "SELECT COALESCE(SUM(runs), 0) FROM ledger_slot_totals"
        " WHERE instance=? AND workflow_id=? AND slot>=?");
    runs->bind(1, key.instance).bind(2, key.workflow_id).bind(3, slot_of(since_ms));
    if (runs->step()) facts.runs = runs->integer(0);
    // The totals are keyed by instance and workflow id, so runs are known even when the workflow
    // has no number yet.
    const auto wf = find_wf(session, key);
    if (!wf) return facts;
    // Oldest start among rows past state 0, so running executions do not set it.
    const auto oldest = session.prepare(
        TW_SQL_HINTED("SELECT started_at FROM ledger_runs", "INDEXED BY ledger_runs_by_start",
                      "WHERE wf=? AND started_at>=? AND state>0 ORDER BY started_at LIMIT 1"));
    oldest->bind(1, *wf).bind(2, since_ms);
    if (oldest->step()) facts.oldest_started_ms = oldest->integer(0);
    // Rows at state 1 started in the window; rows marked too big are counted here though
    // `unread_ids` skips them.
    const auto unread = session.prepare(
        TW_SQL_HINTED("SELECT COUNT(*) FROM ledger_runs", "INDEXED BY ledger_runs_pending",
                      "WHERE wf=? AND state<2 AND state=1 AND started_at>=?"));
    unread->bind(1, *wf).bind(2, since_ms);
    if (unread->step()) facts.unread = unread->integer(0);
    return facts;
  });
}

// Keeps at least `kMinDays` plus one day: with `detail_days` at 30 and not below `kMinDays`, the
// cutoff is `now_ms` less 31 days, 2,678,400,000 ms.
int64_t LedgerRetention::cutoff_ms(int64_t now_ms) const {
  constexpr int64_t kDayMs = 24 * 3600 * 1000;
  return now_ms - (std::max(detail_days, kMinDays) + 1) * kDayMs;
}

// Drops detail of runs started before the cutoff and returns how many runs went; slot and model
// totals are not touched, so they outlive the rows.
int64_t LedgerStore::prune(int64_t now_ms) {
  const int64_t cutoff = retention_.cutoff_ms(now_ms);
  return db_.transaction([&](sql::Session& session) {
    // Rows at state 0 are never pruned, whatever their start.
    const auto old = session.prepare(TW_SQL_HINTED("SELECT execution_id FROM ledger_runs",
                                                   "INDEXED BY ledger_runs_by_start",
                                                   "WHERE wf=? AND started_at<? AND state>0"));
    const auto drop_run = session.prepare("DELETE FROM ledger_runs WHERE wf=? AND execution_id=?");
    const auto drop_calls =
        session.prepare("DELETE FROM ledger_calls WHERE wf=? AND execution_id=?");
    const auto keys = session.prepare("SELECT id FROM ledger_keys");
    const auto too_big = session.prepare("DELETE FROM ledger_too_big WHERE started_at<?");
    // Too-big marks go by the start copied into them, so they age out with their runs.
    too_big->bind(1, cutoff).run();
    int64_t pruned = 0;
    // Each query's ids are gathered in full before any delete runs, so rows are not deleted while
    // the same query is still being stepped.
    for (int64_t wf : ids_of(*keys)) {
      old->reset().bind(1, wf).bind(2, cutoff);
      for (int64_t id : ids_of(*old)) {
        drop_run->reset().bind(1, wf).bind(2, id).run();
        drop_calls->reset().bind(1, wf).bind(2, id).run();
        ++pruned;
      }
    }
    return pruned;
  });
}

// One entry per quarter-hour slot, oldest first.
std::vector<SlotTotals> LedgerStore::totals(const LedgerKey& key) {
  return db_.read([&](sql::Session& session) {
    const auto q = session.prepare(
        "SELECT slot, runs, failed_runs, read_runs, read_failed_runs, gone_runs,"
        " estimated_runs, prompt, completion, total, failed_tokens FROM ledger_slot_totals"
        " WHERE instance=? AND workflow_id=? ORDER BY slot");
    q->bind(1, key.instance).bind(2, key.workflow_id);
    std::vector<SlotTotals> out;
    while (q->step()) {
      SlotTotals slot;
      slot.slot_ms = q->integer(0);
      PeriodTotals& t = slot.totals;
      t.runs = q->integer(1);
      t.failed_runs = q->integer(2);
      t.read_runs = q->integer(3);
      t.read_failed_runs = q->integer(4);
      t.gone_runs = q->integer(5);
      t.estimated_runs = q->integer(6);
      // Only prompt, completion and total are kept per slot; the cache and reasoning counts live
      // in the model totals.
      t.tokens = {q->integer(7), q->integer(8), q->integer(9)};
      t.failed_tokens = q->integer(10);
      out.push_back(std::move(slot));
    }
    return out;
  });
}

// One entry per slot, node, provider, model and band, in that order.
std::vector<SlotModelTotals> LedgerStore::model_totals(const LedgerKey& key) {
  return db_.read([&](sql::Session& session) {
    const auto q = session.prepare(
        "SELECT slot, node, provider, model, prompt, completion, total, cached_input,"
        " cache_write, reasoning, band FROM ledger_slot_model_totals"
        " WHERE instance=? AND workflow_id=? ORDER BY slot, node, provider, model, band");
    q->bind(1, key.instance).bind(2, key.workflow_id);
    std::vector<SlotModelTotals> out;
    while (q->step()) {
      // The two empty strings fill fields this table does not keep.
      out.push_back({q->integer(0),
                     {"",
                      q->text(1),
                      q->text(2),
                      q->text(3),
                      {q->integer(4), q->integer(5), q->integer(6), q->integer(7), q->integer(8),
                       q->integer(9)},
                      "",
                      q->integer(10)}});
    }
    return out;
  });
}

}  // namespace tw
