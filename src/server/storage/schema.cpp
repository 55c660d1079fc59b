#include "server/storage/schema.h"

namespace tw {

const std::vector<const char*>& schema_migrations() {
  static const std::vector<const char*> steps = {
      // 1: settings documents and the change log.
      "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
      "CREATE TABLE changelog (id INTEGER PRIMARY KEY AUTOINCREMENT, ts TEXT NOT NULL,"
      " entry TEXT NOT NULL);",
      // 2: the usage ledger. One row per n8n execution and per LLM node run,
      // totals per day ("YYYY-MM-DD") and per month ("YYYY-MM"), and how far
      // each workflow's executions have been listed (`capped`: the start of the
      // oldest execution listed when a listing stopped at its limit, else 0).
      // `instance` is the n8n base URL. Execution state: 0 not finished,
      // 1 finished and not read, 2 read, 3 finished but n8n had no data for it.
      "CREATE TABLE ledger_workflows (instance TEXT NOT NULL, workflow_id TEXT NOT NULL,"
      " listed_to INTEGER, capped INTEGER NOT NULL DEFAULT 0,"
      " PRIMARY KEY (instance, workflow_id)) WITHOUT ROWID;"
      "CREATE TABLE ledger_executions (instance TEXT NOT NULL, workflow_id TEXT NOT NULL,"
      " execution_id INTEGER NOT NULL, started_at INTEGER, status TEXT NOT NULL,"
      " state INTEGER NOT NULL, prompt INTEGER NOT NULL DEFAULT 0,"
      " completion INTEGER NOT NULL DEFAULT 0, total INTEGER NOT NULL DEFAULT 0,"
      " estimated INTEGER NOT NULL DEFAULT 0,"
      " PRIMARY KEY (instance, workflow_id, execution_id)) WITHOUT ROWID;"
      "CREATE INDEX ledger_executions_by_state ON ledger_executions"
      " (instance, workflow_id, state, execution_id);"
      "CREATE TABLE ledger_llm_runs (instance TEXT NOT NULL, workflow_id TEXT NOT NULL,"
      " execution_id INTEGER NOT NULL, node TEXT NOT NULL, run_index INTEGER NOT NULL,"
      " model TEXT NOT NULL, prompt INTEGER NOT NULL, completion INTEGER NOT NULL,"
      " total INTEGER NOT NULL, estimated INTEGER NOT NULL,"
      " PRIMARY KEY (instance, workflow_id, execution_id, node, run_index)) WITHOUT ROWID;"
      "CREATE TABLE ledger_totals (instance TEXT NOT NULL, workflow_id TEXT NOT NULL,"
      " period TEXT NOT NULL, runs INTEGER NOT NULL, failed_runs INTEGER NOT NULL,"
      " read_runs INTEGER NOT NULL, read_failed_runs INTEGER NOT NULL,"
      " gone_runs INTEGER NOT NULL, estimated_runs INTEGER NOT NULL,"
      " prompt INTEGER NOT NULL, completion INTEGER NOT NULL, total INTEGER NOT NULL,"
      " failed_tokens INTEGER NOT NULL,"
      " PRIMARY KEY (instance, workflow_id, period)) WITHOUT ROWID;"
      "CREATE TABLE ledger_model_totals (instance TEXT NOT NULL, workflow_id TEXT NOT NULL,"
      " period TEXT NOT NULL, node TEXT NOT NULL, model TEXT NOT NULL,"
      " prompt INTEGER NOT NULL, completion INTEGER NOT NULL, total INTEGER NOT NULL,"
      " PRIMARY KEY (instance, workflow_id, period, node, model)) WITHOUT ROWID;",
      // 3: listings that look again at recent time, and the spans whose
      // executions n8n deleted before a listing reached them.
      "ALTER TABLE ledger_workflows ADD COLUMN newest_started INTEGER;"
      "ALTER TABLE ledger_workflows ADD COLUMN listed_at INTEGER;"
      "UPDATE ledger_workflows SET newest_started = (SELECT started_at FROM ledger_executions e"
      " WHERE e.instance = ledger_workflows.instance"
      " AND e.workflow_id = ledger_workflows.workflow_id"
      " AND e.execution_id = ledger_workflows.listed_to);"
      "CREATE TABLE ledger_gaps (instance TEXT NOT NULL, workflow_id TEXT NOT NULL,"
      " from_ms INTEGER NOT NULL, to_ms INTEGER NOT NULL,"
      " PRIMARY KEY (instance, workflow_id, from_ms)) WITHOUT ROWID;",
      // 4: totals per quarter hour (`slot`: its start in epoch milliseconds)
      // instead of per UTC day and month, so that days and months can be cut
      // in any time zone; calls keep the provider of their node's type. The
      // new totals are rebuilt from the execution and call rows.
      "ALTER TABLE ledger_llm_runs ADD COLUMN provider TEXT NOT NULL DEFAULT '';"
      "CREATE TABLE ledger_slot_totals (instance TEXT NOT NULL, workflow_id TEXT NOT NULL,"
      " slot INTEGER NOT NULL, runs INTEGER NOT NULL, failed_runs INTEGER NOT NULL,"
      " read_runs INTEGER NOT NULL, read_failed_runs INTEGER NOT NULL,"
      " gone_runs INTEGER NOT NULL, estimated_runs INTEGER NOT NULL,"
      " prompt INTEGER NOT NULL, completion INTEGER NOT NULL, total INTEGER NOT NULL,"
      " failed_tokens INTEGER NOT NULL,"
      " PRIMARY KEY (instance, workflow_id, slot)) WITHOUT ROWID;"
      "CREATE TABLE ledger_slot_model_totals (instance TEXT NOT NULL,"
      " workflow_id TEXT NOT NULL, slot INTEGER NOT NULL, node TEXT NOT NULL,"
      " provider TEXT NOT NULL, model TEXT NOT NULL, prompt INTEGER NOT NULL,"
      " completion INTEGER NOT NULL, total INTEGER NOT NULL,"
      " PRIMARY KEY (instance, workflow_id, slot, node, provider, model)) WITHOUT ROWID;"
      "INSERT INTO ledger_slot_totals SELECT instance, workflow_id,"
      " started_at - started_at % 900000, COUNT(*), SUM(status IN ('error', 'crashed')),"
      " SUM(state = 2), SUM(state = 2 AND status IN ('error', 'crashed')), SUM(state = 3),"
      " SUM(state = 2 AND estimated), SUM(prompt), SUM(completion), SUM(total),"
      " SUM(CASE WHEN status IN ('error', 'crashed') THEN total ELSE 0 END)"
      " FROM ledger_executions WHERE state > 0 AND started_at IS NOT NULL GROUP BY 1, 2, 3;"
      "INSERT INTO ledger_slot_model_totals SELECT r.instance, r.workflow_id,"
      " e.started_at - e.started_at % 900000, r.node, '', r.model, SUM(r.prompt),"
      " SUM(r.completion), SUM(r.total) FROM ledger_llm_runs r JOIN ledger_executions e"
      " USING (instance, workflow_id, execution_id) WHERE e.started_at IS NOT NULL"
      " GROUP BY 1, 2, 3, 4, 6;"
      "DROP TABLE ledger_totals;"
      "DROP TABLE ledger_model_totals;",
      // 5: billing reports, each frozen with the n8n instance (base URL) it
      // covers. `source` is "manual" or "scheduled"; `record` holds the summary.
      "CREATE TABLE reports (id INTEGER PRIMARY KEY AUTOINCREMENT, instance TEXT NOT NULL,"
      " source TEXT NOT NULL, period_type TEXT NOT NULL, label TEXT NOT NULL,"
      " saved_at INTEGER NOT NULL, summary TEXT NOT NULL);"
      "CREATE INDEX reports_by_month ON reports (instance, period_type, label);",
      // 6: reports read an instance's executions by start time.
      "CREATE INDEX ledger_executions_by_start ON ledger_executions (instance, started_at);",
      // 7: execution custom data (the tags a workflow sets on its own runs),
      // per read execution, with quarter-hour totals per key and value so that
      // one key's values are summed over a range without the executions. The
      // key '' holds every read execution; a key's untagged runs are what it
      // lacks of them. Executions read before this step count as untagged.
      "CREATE TABLE ledger_custom_data (instance TEXT NOT NULL, workflow_id TEXT NOT NULL,"
      " execution_id INTEGER NOT NULL, key TEXT NOT NULL, value TEXT NOT NULL,"
      " PRIMARY KEY (instance, workflow_id, execution_id, key)) WITHOUT ROWID;"
      "CREATE TABLE ledger_custom_keys (instance TEXT NOT NULL, key TEXT NOT NULL,"
      " PRIMARY KEY (instance, key)) WITHOUT ROWID;"
      "CREATE TABLE ledger_slot_custom_totals (instance TEXT NOT NULL, key TEXT NOT NULL,"
      " slot INTEGER NOT NULL, value TEXT NOT NULL, workflow_id TEXT NOT NULL,"
      " runs INTEGER NOT NULL, failed_runs INTEGER NOT NULL, estimated_runs INTEGER NOT NULL,"
      " PRIMARY KEY (instance, key, slot, value, workflow_id)) WITHOUT ROWID;"
      "CREATE TABLE ledger_slot_custom_model_totals (instance TEXT NOT NULL, key TEXT NOT NULL,"
      " slot INTEGER NOT NULL, value TEXT NOT NULL, workflow_id TEXT NOT NULL,"
      " provider TEXT NOT NULL, model TEXT NOT NULL, prompt INTEGER NOT NULL,"
      " completion INTEGER NOT NULL, total INTEGER NOT NULL,"
      " PRIMARY KEY (instance, key, slot, value, workflow_id, provider, model)) WITHOUT ROWID;"
      "INSERT INTO ledger_slot_custom_totals SELECT instance, '',"
      " started_at - started_at % 900000, '', workflow_id, COUNT(*),"
      " SUM(status IN ('error', 'crashed')), SUM(estimated) FROM ledger_executions"
      " WHERE state = 2 AND started_at IS NOT NULL GROUP BY 1, 3, 5;"
      "INSERT INTO ledger_slot_custom_model_totals SELECT r.instance, '',"
      " e.started_at - e.started_at % 900000, '', r.workflow_id, r.provider, r.model,"
      " SUM(r.prompt), SUM(r.completion), SUM(r.total) FROM ledger_llm_runs r"
      " JOIN ledger_executions e USING (instance, workflow_id, execution_id)"
      " WHERE e.state = 2 AND e.started_at IS NOT NULL GROUP BY 1, 3, 5, 6, 7;",
      // 8: a ledger that stays small for years. Each (instance, workflow) is
      // numbered once in `ledger_keys`; executions (`ledger_runs`) and their
      // LLM calls (`ledger_calls`) refer to that number. Only unfinished and
      // unread runs are indexed by state. Calls keep the parts of their
      // counts read from or written to a prompt cache and spent on reasoning,
      // and so do the quarter-hour model totals. Reports read the totals of
      // a span of time, workflow by workflow; runs are found by start for
      // pruning.
      "CREATE TABLE ledger_keys (id INTEGER PRIMARY KEY, instance TEXT NOT NULL,"
      " workflow_id TEXT NOT NULL, UNIQUE (instance, workflow_id));"
      "INSERT INTO ledger_keys (instance, workflow_id) SELECT instance, workflow_id"
      " FROM ledger_workflows UNION SELECT instance, workflow_id FROM ledger_executions;"
      "CREATE TABLE ledger_runs (wf INTEGER NOT NULL, execution_id INTEGER NOT NULL,"
      " started_at INTEGER, status TEXT NOT NULL, state INTEGER NOT NULL,"
      " prompt INTEGER NOT NULL, completion INTEGER NOT NULL, total INTEGER NOT NULL,"
      " estimated INTEGER NOT NULL, PRIMARY KEY (wf, execution_id)) WITHOUT ROWID;"
      "INSERT INTO ledger_runs SELECT k.id, e.execution_id, e.started_at, e.status, e.state,"
      " e.prompt, e.completion, e.total, e.estimated FROM ledger_executions e"
      " JOIN ledger_keys k USING (instance, workflow_id);"
      "CREATE INDEX ledger_runs_pending ON ledger_runs (wf, state, execution_id) WHERE state<2;"
      "CREATE INDEX ledger_runs_by_start ON ledger_runs (wf, started_at);"
      "CREATE TABLE ledger_calls (wf INTEGER NOT NULL, execution_id INTEGER NOT NULL,"
      " node TEXT NOT NULL, run_index INTEGER NOT NULL, provider TEXT NOT NULL,"
      " model TEXT NOT NULL, prompt INTEGER NOT NULL, completion INTEGER NOT NULL,"
      " total INTEGER NOT NULL, estimated INTEGER NOT NULL, cached_input INTEGER NOT NULL,"
      " cache_write INTEGER NOT NULL, reasoning INTEGER NOT NULL,"
      " PRIMARY KEY (wf, execution_id, node, run_index)) WITHOUT ROWID;"
      "INSERT INTO ledger_calls SELECT k.id, r.execution_id, r.node, r.run_index, r.provider,"
      " r.model, r.prompt, r.completion, r.total, r.estimated, 0, 0, 0 FROM ledger_llm_runs r"
      " JOIN ledger_keys k USING (instance, workflow_id);"
      "DROP TABLE ledger_llm_runs;"
      "DROP TABLE ledger_executions;"
      "ALTER TABLE ledger_slot_model_totals ADD COLUMN cached_input INTEGER NOT NULL DEFAULT 0;"
      "ALTER TABLE ledger_slot_model_totals ADD COLUMN cache_write INTEGER NOT NULL DEFAULT 0;"
      "ALTER TABLE ledger_slot_model_totals ADD COLUMN reasoning INTEGER NOT NULL DEFAULT 0;",
      // 9: what scheduled delivery sent: one row per report period or budget
      // month (`key`), so that none is sent twice across restarts. `status` is
      // "sending", "sent" or "failed"; `at` the last change, epoch ms.
      "CREATE TABLE report_deliveries (key TEXT PRIMARY KEY, kind TEXT NOT NULL,"
      " status TEXT NOT NULL, attempts INTEGER NOT NULL, at INTEGER NOT NULL,"
      " late INTEGER NOT NULL DEFAULT 0, error TEXT NOT NULL DEFAULT '') WITHOUT ROWID;",
      // 10: the custom-data model totals keep the parts of their counts read
      // from or written to a prompt cache, so that each value is priced as the
      // calls were; they are filled in from the calls the ledger still holds.
      "ALTER TABLE ledger_slot_custom_model_totals"
      " ADD COLUMN cached_input INTEGER NOT NULL DEFAULT 0;"
      "ALTER TABLE ledger_slot_custom_model_totals"
      " ADD COLUMN cache_write INTEGER NOT NULL DEFAULT 0;"
      "UPDATE ledger_slot_custom_model_totals AS t SET (cached_input, cache_write) ="
      " (SELECT COALESCE(SUM(c.cached_input), 0), COALESCE(SUM(c.cache_write), 0)"
      " FROM ledger_keys k JOIN ledger_runs r ON r.wf=k.id"
      " JOIN ledger_calls c ON c.wf=r.wf AND c.execution_id=r.execution_id"
      " WHERE k.instance=t.instance AND k.workflow_id=t.workflow_id AND r.state=2"
      " AND r.started_at>=t.slot AND r.started_at<t.slot+900000"
      " AND c.provider=t.provider AND c.model=t.model AND (t.key='' OR EXISTS"
      " (SELECT 1 FROM ledger_custom_data d WHERE d.instance=k.instance"
      " AND d.workflow_id=k.workflow_id AND d.execution_id=r.execution_id AND d.key=t.key"
      " AND d.value=t.value)))"
      " WHERE EXISTS (SELECT 1 FROM ledger_calls WHERE cached_input>0 OR cache_write>0);",
      // 11: how far back each workflow has been listed without a break
      // (`horizon_ms`: every execution started since is in the ledger apart
      // from its gaps, 0 when the listing reached n8n's oldest; `horizon_id`:
      // where a listing further back goes on). Earlier listings ran without a
      // break from the oldest run they recorded (or their cap) up to now.
      // Executions too large for n8n to send even alone (`ledger_too_big`)
      // stay unread and are not asked for again. Read executions that had
      // just finished (`ledger_tag_rechecks`) have their tags read once more:
      // n8n writes them after the execution.
      "ALTER TABLE ledger_workflows ADD COLUMN horizon_ms INTEGER;"
      "ALTER TABLE ledger_workflows ADD COLUMN horizon_id INTEGER;"
      "UPDATE ledger_workflows SET horizon_ms = (SELECT MAX(MIN(r.started_at),"
      " ledger_workflows.capped) FROM ledger_runs r JOIN ledger_keys k ON r.wf = k.id"
      " WHERE k.instance = ledger_workflows.instance"
      " AND k.workflow_id = ledger_workflows.workflow_id),"
      " horizon_id = (SELECT MIN(r.execution_id) FROM ledger_runs r JOIN ledger_keys k"
      " ON r.wf = k.id WHERE k.instance = ledger_workflows.instance"
      " AND k.workflow_id = ledger_workflows.workflow_id);"
      "CREATE TABLE ledger_too_big (wf INTEGER NOT NULL, execution_id INTEGER NOT NULL,"
      " started_at INTEGER NOT NULL, PRIMARY KEY (wf, execution_id)) WITHOUT ROWID;"
      "CREATE TABLE ledger_tag_rechecks (wf INTEGER NOT NULL, execution_id INTEGER NOT NULL,"
      " PRIMARY KEY (wf, execution_id)) WITHOUT ROWID;",
      // 12: the n8n connections the collector follows. `api_key` is sealed;
      // `newest_seen` is the newest execution id the collector has listed,
      // `collected_at` (epoch ms) when its last listing of the connection
      // went through and `error` what failed in its last round.
      "CREATE TABLE n8n_connections (id INTEGER PRIMARY KEY AUTOINCREMENT,"
      " name TEXT NOT NULL, url TEXT NOT NULL, api_key TEXT NOT NULL,"
      " newest_seen INTEGER, collected_at INTEGER, error TEXT NOT NULL DEFAULT '');",
      // 13: spend guards. `rule` holds a rule's JSON; each trip is kept for
      // good, `at` (epoch ms) when it tripped and `undone_at` when it was
      // undone, so that cooldowns hold across restarts.
      "CREATE TABLE guard_rules (id INTEGER PRIMARY KEY AUTOINCREMENT, rule TEXT NOT NULL);"
      "CREATE TABLE guard_trips (id INTEGER PRIMARY KEY AUTOINCREMENT,"
      " rule_id INTEGER NOT NULL, at INTEGER NOT NULL, trip TEXT NOT NULL, undone_at INTEGER);"
      "CREATE INDEX guard_trips_by_rule ON guard_trips (rule_id, at);"
      "CREATE INDEX guard_trips_by_time ON guard_trips (at);",
      // 14: the people who may use the service, each with the hash of their
      // access token (never the token), and who made each change: a change
      // log entry, a settings document, a guard rule. '' where nobody was
      // named (no tokens in use, or the service itself).
      "CREATE TABLE users (name TEXT PRIMARY KEY, role TEXT NOT NULL,"
      " token_hash TEXT NOT NULL UNIQUE, created_at INTEGER NOT NULL);"
      "ALTER TABLE changelog ADD COLUMN author TEXT NOT NULL DEFAULT '';"
      "ALTER TABLE settings ADD COLUMN changed_by TEXT NOT NULL DEFAULT '';"
      "ALTER TABLE guard_rules ADD COLUMN changed_by TEXT NOT NULL DEFAULT '';",
      // 15: the model totals come apart by prompt band: the largest prompt
      // size at which a price of the catalogue changes tier that the call's
      // prompt was above, else 0, so that each part is priced at its calls'
      // tier. Totals summed before stay in band 0. The key's columns lead, as
      // SQLite's own check of a table without rowid needs.
      "CREATE TABLE ledger_slot_model_totals_banded (instance TEXT NOT NULL,"
      " workflow_id TEXT NOT NULL, slot INTEGER NOT NULL, node TEXT NOT NULL,"
      " provider TEXT NOT NULL, model TEXT NOT NULL, band INTEGER NOT NULL,"
      " prompt INTEGER NOT NULL, completion INTEGER NOT NULL, total INTEGER NOT NULL,"
      " cached_input INTEGER NOT NULL, cache_write INTEGER NOT NULL,"
      " reasoning INTEGER NOT NULL,"
      " PRIMARY KEY (instance, workflow_id, slot, node, provider, model, band)) WITHOUT ROWID;"
      "INSERT INTO ledger_slot_model_totals_banded SELECT instance, workflow_id, slot, node,"
      " provider, model, 0, prompt, completion, total, cached_input, cache_write, reasoning"
      " FROM ledger_slot_model_totals;"
      "DROP TABLE ledger_slot_model_totals;"
      "ALTER TABLE ledger_slot_model_totals_banded RENAME TO ledger_slot_model_totals;"
      "CREATE TABLE ledger_slot_custom_model_totals_banded (instance TEXT NOT NULL,"
      " key TEXT NOT NULL, slot INTEGER NOT NULL, value TEXT NOT NULL,"
      " workflow_id TEXT NOT NULL, provider TEXT NOT NULL, model TEXT NOT NULL,"
      " band INTEGER NOT NULL, prompt INTEGER NOT NULL, completion INTEGER NOT NULL,"
      " total INTEGER NOT NULL, cached_input INTEGER NOT NULL, cache_write INTEGER NOT NULL,"
      " PRIMARY KEY (instance, key, slot, value, workflow_id, provider, model, band))"
      " WITHOUT ROWID;"
      "INSERT INTO ledger_slot_custom_model_totals_banded SELECT instance, key, slot, value,"
      " workflow_id, provider, model, 0, prompt, completion, total, cached_input, cache_write"
      " FROM ledger_slot_custom_model_totals;"
      "DROP TABLE ledger_slot_custom_model_totals;"
      "ALTER TABLE ledger_slot_custom_model_totals_banded"
      " RENAME TO ledger_slot_custom_model_totals;",
  };
  return steps;
}

}  // namespace tw
