// The Debian package that scripts/package makes, installed on this machine with
// dpkg: its menu entry starts the app from the installed path under Xvfb, its
// web-mode server guards a bind beyond loopback, and removing it leaves the
// user's data folder.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readlinkSync, statSync } from 'node:fs';
import { join } from 'node:path';
import {
  argumentsOf, backendsOf, endProcess, freePort, isolatedUserEnv, processesOf, until,
  visibleWindows,
} from './shell_process.mjs';

const WORK = process.env.TW_WORK;
const PACKAGE = process.env.TW_PACKAGE;
const HERE = join(WORK, 'package');
const INSTALLED = '/opt/tokenwarden/bin/tokenwarden';
const DATA_DIR = join(HERE, 'data-home', 'app.tokenwarden.desktop');

const asRoot = (args) =>
  execFileSync(process.getuid() === 0 ? args[0] : 'sudo', process.getuid() === 0 ? args.slice(1) : args,
    { stdio: ['ignore', 'pipe', 'pipe'] });

// dpkg as root, waiting while another package manager holds its lock.
function dpkg(...args) {
  for (let attempt = 0; ; attempt += 1) {
    try {
      return asRoot(['dpkg', ...args]);
    } catch (error) {
      if (attempt === 60 || !/lock/.test(String(error.stderr))) throw error;
      execFileSync('sleep', ['2']);
    }
  }
}
const timed = (action) => {
  const started = process.hrtime.bigint();
  action();
  return Number(process.hrtime.bigint() - started) / 1e9;
};
const figures = [];

const env = isolatedUserEnv(HERE);

// tokenwarden-server as installed, started with `extra` in its environment;
// resolves with its exit code, or with the running process once it listens.
function startInstalledServer(extra) {
  const child = spawn('/usr/bin/tokenwarden-server', [], {
    env: { ...env, DASHBOARD_DATA_DIR: join(HERE, 'web', 'data'), ...extra },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  child.stdout.on('data', (d) => (output += d));
  child.stderr.on('data', (d) => (output += d));
  return new Promise((resolve) => {
    child.on('exit', (code) => resolve({ code, output }));
    child.stdout.on('data', () => output.includes('listening') && resolve({ child, output }));
  });
}

describe('Debian package installed with dpkg', { timeout: 180000 }, () => {
  before(() => {
    mkdirSync(join(HERE, 'runtime'), { recursive: true, mode: 0o700 });
    figures.push(`package ${(statSync(PACKAGE).size / 1048576).toFixed(1)} MiB`);
    figures.push(`dpkg -i ${timed(() => dpkg('-i', PACKAGE)).toFixed(2)} s`);
  });

  after(() => {
    // Leaves the machine as it was, configuration included.
    dpkg('--purge', 'tokenwarden');
    console.log(`package: ${figures.join(', ')}`);
  });

  test('installs the application tree, the system links and declared dependencies', () => {
    for (const [link, target] of [
      ['/usr/bin/tokenwarden', INSTALLED],
      ['/usr/bin/tokenwarden-server', '/opt/tokenwarden/bin/tokenwarden-server'],
      ['/usr/share/applications/tokenwarden.desktop', '/opt/tokenwarden/share/applications/tokenwarden.desktop'],
      ['/usr/share/icons/hicolor/128x128/apps/tokenwarden.png', '/opt/tokenwarden/share/icons/hicolor/128x128/apps/tokenwarden.png'],
    ]) {
      assert.equal(readlinkSync(link), target);
      assert.ok(existsSync(target), target);
    }
    assert.ok(existsSync('/opt/tokenwarden/share/tokenwarden/resources-app/custom_models/models.json'));
    assert.equal(statSync('/etc/tokenwarden/server.env').mode & 0o777, 0o600);
    const depends = execFileSync('dpkg-query', ['-W', '-f=${Depends}', 'tokenwarden']).toString();
    for (const library of ['libwebkit2gtk-4.1-0', 'libgtk-3-0', 'libcurl4', 'libsodium23', 'libarchive13', 'libsqlite3-0']) {
      assert.match(depends, new RegExp(`\\b${library}\\b`), library);
    }
    const unit = readFileSync('/lib/systemd/system/tokenwarden-server.service', 'utf8');
    assert.match(unit, /^ExecStart=\/opt\/tokenwarden\/bin\/tokenwarden-server$/m);
    assert.doesNotMatch(unit, /^Environment=BIND/m, 'loopback unless the admin says otherwise');
  });

  test("the menu entry's Exec line starts the installed app", async () => {
    const entry = readFileSync('/usr/share/applications/tokenwarden.desktop', 'utf8');
    assert.match(entry, /^Exec=tokenwarden$/m);
    const windowsBefore = await visibleWindows();
    // The app keeps what gio hands it; nothing of ours to wait for.
    execFileSync('gio', ['launch', '/usr/share/applications/tokenwarden.desktop'], { env, stdio: 'ignore' });
    const [app] = await until('the installed app', () => {
      const list = processesOf(INSTALLED);
      return list.length ? list : null;
    });
    const [backend] = await until('its backend', () => {
      const list = backendsOf(app);
      return list.length ? list : null;
    });
    assert.deepEqual(argumentsOf(backend), [
      '/opt/tokenwarden/bin/tokenwarden-server', '/opt/tokenwarden/share/tokenwarden/resources-app',
    ]);
    await until('its window', async () => (await visibleWindows()).some((w) => !windowsBefore.includes(w)));
    await endProcess(app);
    assert.ok(existsSync(join(DATA_DIR, 'data')));
  });

  test('web mode refuses a bind beyond loopback without a token, and then requests without it', async () => {
    const refused = await startInstalledServer({ BIND: '0.0.0.0', PORT: String(await freePort()) });
    assert.equal(refused.code, 2);
    assert.match(refused.output, /set TOKENWARDEN_TOKEN first/);

    const port = await freePort();
    const token = 'a'.repeat(64);
    const { child, output } = await startInstalledServer({ BIND: '0.0.0.0', PORT: String(port), TOKENWARDEN_TOKEN: token });
    assert.ok(child, output);
    try {
      const url = `http://127.0.0.1:${port}`;
      assert.equal((await fetch(`${url}/api/pricing`)).status, 401);
      assert.equal((await fetch(`${url}/api/pricing`, { headers: { 'x-tokenwarden-token': 'wrong' } })).status, 401);
      assert.equal((await fetch(`${url}/api/pricing`, { headers: { 'x-tokenwarden-token': token } })).status, 200);
      assert.equal((await fetch(`${url}/`)).status, 200, 'the page loads to ask for the token');
    } finally {
      child.kill('SIGTERM');
    }
  });

  test('dpkg -r removes the application and keeps the user data folder', () => {
    figures.push(`dpkg -r ${timed(() => dpkg('-r', 'tokenwarden')).toFixed(2)} s`);
    for (const path of ['/opt/tokenwarden', '/usr/bin/tokenwarden', '/usr/share/applications/tokenwarden.desktop',
      '/lib/systemd/system/tokenwarden-server.service']) {
      assert.ok(!existsSync(path), path);
    }
    assert.ok(existsSync(join(DATA_DIR, 'data')), 'the data folder stays');
  });
});
