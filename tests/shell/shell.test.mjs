// The real shell in a real window under Xvfb (tests/shell/run starts the display):
// it starts the real backend, shows the embedded page and docks its tray icon,
// answers the page's api_proxy calls, asks natively, hides on close, hands a
// second launch to the first, and takes the backend down when it quits.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { attachDriver } from './webdriver.mjs';
import {
  argumentsOf, backendsOf, environmentOf, freePort, isolatedUserEnv, isRunning, run, startShell,
  until, visibleWindows,
} from './shell_process.mjs';

const BUILD = process.env.TW_BUILD;
const WORK = process.env.TW_WORK;
const REPO = process.env.TW_REPO;
const SHELL_BIN = join(BUILD, 'src/shell/tokenwarden');
const CLOSE_HELPER = join(BUILD, 'tests/cpp/shell/send_close_request');
const TRAY_HOST = join(BUILD, 'tests/cpp/shell/tray_host');
const DATA_DIR = join(WORK, 'data-home', 'app.tokenwarden.desktop');

const env = isolatedUserEnv(WORK);

const proxyCall = (path, extra = '') => `
  const reply = await window.webkit.messageHandlers.tokenwarden.postMessage(
    { cmd: 'api_proxy', method: 'GET', path: '${path}', body: null, headers: {} ${extra} });
  return reply;`;

const isShown = async (id) => (await visibleWindows()).includes(id);

describe('desktop shell under Xvfb', { timeout: 180000 }, () => {
  let shell, page, backend, window, tray;

  before(async () => {
    tray = startShell(TRAY_HOST, env);
    await until('the tray host', () => tray.stdout.includes('ready'));
    const inspectorPort = await freePort();
    shell = startShell(SHELL_BIN, {
      ...env,
      TOKENWARDEN_AUTOMATION: '1',
      WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspectorPort}`,
    });
    const some = (list) => (list.length ? list : null);
    [backend] = await until('the backend child', () => some(backendsOf(shell.child.pid)));
    window = await until('the main window', async () => {
      for (const id of await visibleWindows()) {
        const { stdout } = await run('xdotool', ['getwindowgeometry', id]);
        if (stdout.includes('Geometry: 1280x860')) return id;
      }
      return null;
    });
    // The tray icon exists and docks (its clicks and menu are covered by the unit tests).
    await until('the tray icon', () => tray.stdout.includes('docked'));
    page = await attachDriver({ driverPort: await freePort(), inspectorPort });
  });

  after(async () => {
    await page?.close();
    for (const process of [shell, tray]) {
      if (process && process.exit === null) {
        process.child.kill('SIGKILL');
        await process.exited;
      }
    }
  });

  test('starts the backend with its root, port, folders and run token', async () => {
    assert.deepEqual(argumentsOf(backend).slice(1), [join(REPO, 'resources-app')]);
    const backendEnv = environmentOf(backend);
    assert.match(backendEnv.PORT, /^\d+$/);
    assert.equal(backendEnv.DASHBOARD_DATA_DIR, join(DATA_DIR, 'data'));
    assert.equal(backendEnv.DASHBOARD_CUSTOM_MODELS_FILE, join(DATA_DIR, 'custom_models', 'models.json'));
    assert.match(backendEnv.TOKENWARDEN_TOKEN, /^[0-9a-f]{64}$/);
    for (const folder of ['data', 'custom_models']) {
      assert.equal(statSync(join(DATA_DIR, folder)).mode & 0o777, 0o700, folder);
    }
    assert.equal(
      readFileSync(backendEnv.DASHBOARD_CUSTOM_MODELS_FILE, 'utf8'),
      readFileSync(join(REPO, 'resources-app', 'custom_models', 'models.json'), 'utf8'),
    );
  });

  test('shows the embedded page in the main window', async () => {
    assert.equal(await page.url(), 'tokenwarden://app/index.html');
    assert.equal(await page.title(), 'Tokenwarden · Cost Console');
    await until('the page to draw', () => page.run("return document.readyState === 'complete';"));
    mkdirSync(join(REPO, 'artifacts', 'screenshots'), { recursive: true });
    await run('import', ['-window', window, join(REPO, 'artifacts', 'screenshots', 'shell.png')]);
  });

  test("the page's api_proxy call gets the backend's own reply", async () => {
    const reply = await page.run(proxyCall('/api/pricing'));
    const { PORT, TOKENWARDEN_TOKEN } = environmentOf(backend);
    const direct = await fetch(`http://127.0.0.1:${PORT}/api/pricing`, {
      headers: { 'x-tokenwarden-token': TOKENWARDEN_TOKEN },
    });
    assert.deepEqual(reply, { status: direct.status, body: await direct.text() });
    assert.equal(reply.status, 200);

    const refused = await page.run(`
      return window.webkit.messageHandlers.tokenwarden.postMessage({ cmd: 'open', path: '/bin/sh' });`);
    assert.deepEqual(refused, { thrown: 'command "open" not found' });
  });

  test("the page's confirmation is a native dialog whose Cancel answers false", async () => {
    const before = await visibleWindows();
    await page.run("setTimeout(() => { window.__answer = confirm('删除这个实例？'); }, 0); return true;");
    // No WebDriver command while the dialog is up: the driver would dismiss it itself.
    const dialog = await until('the native dialog', async () =>
      (await visibleWindows()).find((id) => !before.includes(id)));
    await run('xdotool', ['windowfocus', '--sync', dialog, 'key', 'Escape']);
    await until('the dialog to close', async () => !(await visibleWindows()).includes(dialog));
    assert.equal(await page.run('return window.__answer;'), false);
  });

  test('closing the window hides it; the backend and the page stay', async () => {
    await page.run('window.__marker = 42; return true;');
    await run(CLOSE_HELPER, [window], { env });
    await until('the window to hide', async () => !(await isShown(window)));
    assert.ok(isRunning(shell.child.pid));
    assert.ok(isRunning(backend));
    assert.equal(await page.run('return window.__marker;'), 42);
    assert.equal((await page.run(proxyCall('/api/pricing'))).status, 200);
  });

  test('a second launch shows the first window and exits at once', async () => {
    const second = startShell(SHELL_BIN, env);
    const { code } = await second.exited;
    assert.equal(code, 0, second.stderr);
    await until('the first window to show again', () => isShown(window));
    assert.deepEqual(backendsOf(shell.child.pid), [backend], 'one backend, the first one');
    assert.equal(second.stdout, '');
  });

  test('quitting kills the backend and exits with status 0', async () => {
    await page.close();
    page = null;
    shell.child.kill('SIGTERM');
    const { code } = await shell.exited;
    assert.equal(code, 0, shell.stderr);
    await until('the backend to be gone', () => !isRunning(backend), 5000);
    const lines = shell.stdout.split('\n').filter(Boolean);
    assert.ok(lines.length > 0);
    for (const line of lines) assert.match(line, /^node: /);
  });
});
