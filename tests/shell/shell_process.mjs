// Starts the real tokenwarden shell for a test, collects its output and finds
// its backend child through /proc.
import { spawn, execFile } from 'node:child_process';
import { readFileSync, readdirSync, readlinkSync } from 'node:fs';
import { basename, join } from 'node:path';
import { promisify } from 'node:util';

export const run = promisify(execFile);

export { freePort } from '../support/backend.mjs';

// The environment of a user whose home and XDG folders all lie under `dir`, so a
// test run never touches the real user's data or meets another instance.
export function isolatedUserEnv(dir) {
  return {
    ...process.env,
    HOME: join(dir, 'home'),
    XDG_DATA_HOME: join(dir, 'data-home'),
    XDG_CONFIG_HOME: join(dir, 'config'),
    XDG_CACHE_HOME: join(dir, 'cache'),
    XDG_RUNTIME_DIR: join(dir, 'runtime'),
  };
}

export async function until(what, check, ms = 20000) {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

export function startShell(binary, env) {
  const child = spawn(binary, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  const shell = { child, stdout: '', stderr: '', exit: null };
  child.stdout.on('data', (d) => (shell.stdout += d));
  child.stderr.on('data', (d) => (shell.stderr += d));
  shell.exited = new Promise((resolve) =>
    child.on('exit', (code, signal) => resolve((shell.exit = { code, signal }))),
  );
  return shell;
}

function statOf(pid) {
  try {
    // "pid (comm) state ppid ...": comm may hold spaces, so split after ")".
    const text = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const [state, ppid] = text.slice(text.lastIndexOf(')') + 2).split(' ');
    return { state, ppid: Number(ppid) };
  } catch {
    return null;
  }
}

export function isRunning(pid) {
  const stat = statOf(pid);
  return stat !== null && stat.state !== 'Z';
}

function executableOf(pid) {
  try {
    return readlinkSync(`/proc/${pid}/exe`);
  } catch {
    return null;
  }
}

const executableName = (pid) => basename(executableOf(pid) ?? '');

// The running processes of one executable file, whoever started them.
export function processesOf(executable) {
  return readdirSync('/proc')
    .filter((name) => /^\d+$/.test(name))
    .map(Number)
    .filter((pid) => isRunning(pid) && executableOf(pid) === executable);
}

// Ends a process that is not our child, and waits until it is gone.
export async function endProcess(pid) {
  try {
    process.kill(pid, 'SIGTERM');
  } catch {
    return;
  }
  await until(`process ${pid} to end`, () => !isRunning(pid), 10000);
}

// The running tokenwarden-server children of a shell (WebKit's own helper
// processes are its children too).
export function backendsOf(pid) {
  return readdirSync('/proc')
    .filter((name) => /^\d+$/.test(name))
    .map(Number)
    .filter((c) => statOf(c)?.ppid === pid && isRunning(c) && executableName(c) === 'tokenwarden-server');
}

export function environmentOf(pid) {
  const entries = readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').filter(Boolean);
  return Object.fromEntries(entries.map((e) => [e.slice(0, e.indexOf('=')), e.slice(e.indexOf('=') + 1)]));
}

export function argumentsOf(pid) {
  return readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').filter(Boolean);
}

// The visible top-level windows titled "Tokenwarden".
export async function visibleWindows() {
  try {
    const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--name', '^Tokenwarden$']);
    return stdout.split('\n').filter(Boolean);
  } catch {
    return [];  // xdotool exits 1 when nothing matches
  }
}
