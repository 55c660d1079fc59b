// Starts a real tokenwarden-server (web mode) for a test on a free loopback port
// with its own temporary data folder, and stops it again.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, cpSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

export const REPO = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const SERVER_BIN =
  process.env.TOKENWARDEN_SERVER || join(REPO, 'build', 'src', 'server', 'tokenwarden-server');

export function freePort() {
  return new Promise((resolve, reject) => {
    const srv = createServer();
    srv.once('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

async function waitReady(url, child, headers, ms = 10000) {
  const deadline = Date.now() + ms;
  while (Date.now() < deadline) {
    if (child.exitCode !== null) throw new Error(`tokenwarden-server exited with ${child.exitCode}`);
    try {
      const res = await fetch(url + '/api/pricing/base', { headers });
      if (res.ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error('tokenwarden-server did not become ready');
}

// Ends a child process a test started, and waits until it is gone.
export async function stopChild(child) {
  if (child.exitCode === null && child.signalCode === null) {
    const exited = new Promise((r) => child.once('exit', r));
    child.kill('SIGTERM');
    await exited;
  }
}

// options.env: extra environment; options.seedModels: a models.json to start from.
export async function startBackend(options = {}) {
  const port = await freePort();
  const dataDir = mkdtempSync(join(tmpdir(), 'tw-backend-'));
  const modelsFile = join(dataDir, 'custom_models.json');
  if (options.seedModels) cpSync(options.seedModels, modelsFile);
  const child = spawn(SERVER_BIN, [join(REPO, 'resources-app')], {
    env: {
      ...process.env,
      PORT: String(port),
      DASHBOARD_DATA_DIR: join(dataDir, 'data'),
      DASHBOARD_CUSTOM_MODELS_FILE: modelsFile,
      // Tests never ask the real update endpoint.
      TOKENWARDEN_UPDATE_ENDPOINT: '',
      // Nor the desktop's keyring: the sealing key stays in the temporary folder.
      DBUS_SESSION_BUS_ADDRESS: '',
      ...(options.env || {}),
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  child.stdout.on('data', (d) => (output += d));
  child.stderr.on('data', (d) => (output += d));
  const url = `http://127.0.0.1:${port}`;
  const stop = async () => {
    await stopChild(child);
    rmSync(dataDir, { recursive: true, force: true });
  };
  try {
    const token = options.env?.TOKENWARDEN_TOKEN;
    await waitReady(url, child, token ? { 'x-tokenwarden-token': token } : {});
  } catch (e) {
    await stop();
    throw new Error(`${e.message}\n${output}`);
  }
  return { url, port, pid: child.pid, dataDir, modelsFile, stop, output: () => output };
}
