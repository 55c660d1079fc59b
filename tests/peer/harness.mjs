// Brings up the test peer (fake LLM server + real n8n, owner, API key, seeded
// workflows and executions), runs one command against it and tears it all down,
// also when the command fails or the harness is interrupted. Exits with the
// command's status.
//
// usage: node harness.mjs N8N_INSTALL_DIR CMD [ARGS...]
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync, readFileSync, existsSync } from 'node:fs';
import { constants, tmpdir } from 'node:os';
import { join, dirname, delimiter } from 'node:path';
import { startFakeLlm } from './fake-llm.mjs';
import { spawnN8n } from './n8n-process.mjs';
import { createOwnerAndApiKey, OWNER } from './n8n-owner.mjs';
import { n8nApi } from './n8n-api.mjs';
import { seedPeer } from './seed.mjs';

const [installDir, ...command] = process.argv.slice(2);
if (!installDir || command.length === 0) {
  console.error('usage: harness.mjs N8N_INSTALL_DIR CMD [ARGS...]');
  process.exit(2);
}

const log = (msg) => console.error(`peer: ${msg}`);
const seconds = (since) => ((Date.now() - since) / 1000).toFixed(1);

const cleanups = [];
let child = null;
let tornDown = null;

function teardown() {
  tornDown ??= (async () => {
    for (const cleanup of cleanups.reverse()) {
      try {
        await cleanup();
      } catch (e) {
        log(`cleanup failed: ${e.message}`);
      }
    }
  })();
  return tornDown;
}

function tailOf(path, lines = 40) {
  if (!existsSync(path)) return '';
  return readFileSync(path, 'utf8').split('\n').slice(-lines).join('\n');
}

// During set-up an interruption tears down at once; while the command runs it
// is passed on, and the normal path tears down when the command has ended.
let interruptedStatus = null;
for (const sig of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.on(sig, () => {
    if (child) {
      child.kill(sig);
      return;
    }
    if (interruptedStatus !== null) return;
    interruptedStatus = 128 + constants.signals[sig];
    log(`${sig} during set-up, stopping`);
    teardown().then(() => process.exit(interruptedStatus));
  });
}

function runCommand(env) {
  return new Promise((resolve) => {
    child = spawn(command[0], command.slice(1), { stdio: 'inherit', env: { ...process.env, ...env } });
    child.once('error', (e) => {
      log(`cannot run ${command[0]}: ${e.message}`);
      resolve(127);
    });
    child.once('exit', (code, signal) => resolve(code ?? 128 + constants.signals[signal]));
  });
}

async function bringUp(workDir, n8nLog) {
  const started = Date.now();
  const fakeLlm = await startFakeLlm();
  cleanups.push(fakeLlm.stop);

  const n8nStarted = Date.now();
  const n8n = await spawnN8n({ installDir, logPath: n8nLog });
  cleanups.push(n8n.stop);
  await n8n.ready();
  log(`n8n ${n8n.version} ready at ${n8n.url} in ${seconds(n8nStarted)} s`);

  const seedStarted = Date.now();
  const apiKey = await createOwnerAndApiKey(n8n.url);
  const seed = await seedPeer({ api: n8nApi(n8n.url, apiKey), n8nUrl: n8n.url, fakeLlm });
  seed.owner = { email: OWNER.email, password: OWNER.password };
  const seedPath = join(workDir, 'seed.json');
  writeFileSync(seedPath, JSON.stringify(seed, null, 2));
  log(`seeded ${Object.keys(seed.workflows).length} workflows and ${seed.executions.length} executions in ${seconds(seedStarted)} s`);
  log(`peer up in ${seconds(started)} s`);
  return {
    // The command runs on n8n's Node, so the native modules of the install
    // (sqlite3 for the history generator) load in it.
    PATH: `${dirname(n8n.node)}${delimiter}${process.env.PATH}`,
    N8N_URL: n8n.url,
    N8N_API_KEY: apiKey,
    N8N_DATABASE: n8n.databasePath,
    N8N_INSTALL_DIR: installDir,
    N8N_VERSION: n8n.version,
    N8N_PID: String(n8n.pid),
    FAKE_LLM_URL: fakeLlm.url,
    PEER_SEED: seedPath,
  };
}

async function main() {
  const workDir = mkdtempSync(join(tmpdir(), 'tw-peer-'));
  cleanups.push(() => rmSync(workDir, { recursive: true, force: true }));
  const n8nLog = join(workDir, 'n8n.log');
  let status = 1;
  try {
    const env = await bringUp(workDir, n8nLog);
    if (interruptedStatus === null) status = await runCommand(env);
    if (status !== 0) log(`command exited with ${status}; last lines of the n8n log:\n${tailOf(n8nLog)}`);
  } catch (e) {
    if (interruptedStatus === null) log(`set-up failed: ${e.message}\n${tailOf(n8nLog)}`);
  }
  const stopping = Date.now();
  await teardown();
  log(`stopped in ${seconds(stopping)} s`);
  process.exit(interruptedStatus ?? status);
}

main();
