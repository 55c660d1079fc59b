// n8n's own SQLite tables of executions, read and written with the sqlite3 and
// flatted packages of the n8n install, the way n8n itself stores them. n8n runs
// its SQLite in WAL mode, so writing while it runs is safe; a busy timeout
// waits out its own writes.
import { createRequire } from 'node:module';
import { join } from 'node:path';

const BATCH = 500; // copies per transaction, so n8n's own writes are not held up long

// 'YYYY-MM-DD HH:MM:SS.SSS' in UTC, as n8n's SQLite columns hold dates.
const sqlDate = (ms) => new Date(ms).toISOString().replace('T', ' ').replace('Z', '');
const msOf = (sqlText) => Date.parse(sqlText.replace(' ', 'T') + 'Z');

export async function openN8nStore(installDir, databasePath) {
  const requireFromN8n = createRequire(join(installDir, 'node_modules', 'n8n', 'package.json'));
  const sqlite3 = requireFromN8n('sqlite3');
  const flatted = requireFromN8n('flatted');
  const db = await new Promise((resolve, reject) => {
    const opened = new sqlite3.Database(databasePath, sqlite3.OPEN_READWRITE, (e) => (e ? reject(e) : resolve(opened)));
  });
  db.configure('busyTimeout', 30_000);
  const all = (sql, params = []) => new Promise((resolve, reject) => db.all(sql, params, (e, rows) => (e ? reject(e) : resolve(rows))));
  const run = (sql, params = []) =>
    new Promise((resolve, reject) =>
      db.run(sql, params, function done(e) {
        return e ? reject(e) : resolve(this.lastID);
      }),
    );

  async function readExecution(id) {
    const [row] = await all(
      `SELECT e.id, e.workflowId, e.finished, e.mode, e.status, e.startedAt, e.stoppedAt, d.data, d.workflowData
         FROM execution_entity e JOIN execution_data d ON d.executionId = e.id WHERE e.id = ?`,
      [id],
    );
    if (!row) throw new Error(`execution ${id} is not in n8n's database`);
    const metadata = await all('SELECT key, value FROM execution_metadata WHERE executionId = ?', [id]);
    return {
      id: String(row.id),
      workflowId: row.workflowId,
      finished: row.finished,
      mode: row.mode,
      status: row.status,
      startedAtMs: msOf(row.startedAt),
      stoppedAtMs: msOf(row.stoppedAt),
      data: flatted.parse(row.data),
      workflowData: JSON.parse(row.workflowData),
      metadata,
    };
  }

  async function workflowName(id) {
    const [row] = await all('SELECT name FROM workflow_entity WHERE id = ?', [id]);
    if (!row) throw new Error(`workflow ${id} is not in n8n's database`);
    return row.name;
  }

  // records: [{ workflowId, finished, mode, status, startedAt, stoppedAt, data,
  // workflowData, metadata }], oldest first; n8n gives them ascending ids.
  async function insertExecutions(records) {
    for (let from = 0; from < records.length; from += BATCH) {
      await run('BEGIN IMMEDIATE');
      try {
        for (const r of records.slice(from, from + BATCH)) {
          const id = await run(
            `INSERT INTO execution_entity (workflowId, finished, mode, status, startedAt, stoppedAt, createdAt)
             VALUES (?, ?, ?, ?, ?, ?, ?)`,
            [r.workflowId, r.finished, r.mode, r.status, sqlDate(r.startedAt), sqlDate(r.stoppedAt), sqlDate(r.startedAt)],
          );
          await run('INSERT INTO execution_data (executionId, workflowData, data) VALUES (?, ?, ?)', [
            id,
            JSON.stringify(r.workflowData),
            flatted.stringify(r.data),
          ]);
          for (const m of r.metadata) {
            await run('INSERT INTO execution_metadata (executionId, key, value) VALUES (?, ?, ?)', [id, m.key, m.value]);
          }
        }
        await run('COMMIT');
      } catch (e) {
        await run('ROLLBACK');
        throw e;
      }
    }
  }

  return {
    readExecution,
    workflowName,
    insertExecutions,
    close: () => new Promise((resolve) => db.close(() => resolve())),
  };
}
