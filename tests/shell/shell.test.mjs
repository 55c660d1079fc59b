// The real shell in a real window under Xvfb (tests/shell/run starts the display):
// it starts the real backend, shows the embedded page and docks its tray icon,
// answers the page's api_proxy calls, asks natively, hides on close, hands a
// second launch to the first, and takes the backend down when it quits.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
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

// The system opener is a stand-in that notes each address it is given.
const OPENER_DIR = join(WORK, 'opener');
const OPENED = join(WORK, 'opened.txt');
const env = { ...isolatedUserEnv(WORK), PATH: `${OPENER_DIR}:${process.env.PATH}` };

// Whether another process could listen on `port` now (and take the next call's token).
const portCanBeTaken = (port) =>
  new Promise((resolve) => {
    const squatter = createServer();
    squatter.once('error', () => resolve(false));
    squatter.listen({ port, host: '127.0.0.1', exclusive: true }, () => squatter.close(() => resolve(true)));
  });

const proxyCall = (path, extra = '') => `
  const reply = await window.webkit.messageHandlers.tokenwarden.postMessage(
    { cmd: 'api_proxy', method: 'GET', path: '${path}', body: null, headers: {} ${extra} });
  return reply;`;

const isShown = async (id) => (await visibleWindows()).includes(id);
const POLICY_VIOLATION = /Content Security Policy|Refused to/;

describe('desktop shell under Xvfb', { timeout: 180000 }, () => {
  let shell, page, backend, window, tray;

  before(async () => {
    mkdirSync(OPENER_DIR, { recursive: true });
    writeFileSync(join(OPENER_DIR, 'xdg-open'), `#!/bin/sh\necho "$1" >> '${OPENED}'\n`);
    chmodSync(join(OPENER_DIR, 'xdg-open'), 0o755);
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

  test('the page is served with its security policy and loads with no violation', async () => {
    const policy = await page.run(`
      const response = await fetch('/index.html');
      return response.headers.get('content-security-policy');`);
    assert.equal(
      policy,
      "default-src 'none'; script-src 'self'; style-src 'self'; style-src-attr 'unsafe-inline'; " +
        "img-src 'self' data:; connect-src 'self'; base-uri 'none'; form-action 'none'; " +
        "frame-ancestors 'none'",
    );
    // The page's script ran and its style sheet applies.
    assert.equal(await page.run("return getComputedStyle(document.querySelector('.wrap')).display !== '';"), true);
    // The driven webview writes the page's console out; WebKitGTK writes its errors,
    // security ones included, to standard error.
    assert.doesNotMatch(shell.stdout + shell.stderr, POLICY_VIOLATION);
  });

  test('a script the policy forbids is refused, and the refusal shows in that output', async () => {
    await page.run(`
      const inline = document.createElement('script');
      inline.textContent = 'window.__inlineRan = true;';
      document.body.append(inline);
      return true;`);
    await until('the refusal in the output', () => POLICY_VIOLATION.test(shell.stdout + shell.stderr));
    assert.equal(await page.run('return window.__inlineRan === true;'), false, 'the inline script ran');
  });

  test('only the packed page stays in the window; web addresses go to the system browser', async () => {
    await page.run('window.__marker = 43; return true;');
    const { PORT } = environmentOf(backend);
    const targets = ['file:///etc/passwd', 'data:text/html,<h1>x</h1>', 'about:blank',
      `http://127.0.0.1:${PORT}/index.html`, 'http://localhost:5678/workflow/1'];
    for (const target of targets) {
      await page.run(`location.href = ${JSON.stringify(target)}; return true;`);
    }
    await until('the web addresses to reach the opener', () =>
      existsSync(OPENED) && readFileSync(OPENED, 'utf8').split('\n').filter(Boolean).length === 2);
    assert.deepEqual(readFileSync(OPENED, 'utf8').split('\n').filter(Boolean), targets.slice(3));
    assert.equal(await page.url(), 'tokenwarden://app/index.html');
    assert.equal(await page.run('return window.__marker;'), 43, 'the page never left');
  });

  test('a backend killed with -9 is started again on the same, still-held port', async () => {
    const { PORT, TOKENWARDEN_TOKEN } = environmentOf(backend);
    const killed = backend;
    process.kill(killed, 'SIGKILL');
    // Until the next backend runs, and after, no other process can take the port.
    let next = null;
    for (const deadline = Date.now() + 20000; !next && Date.now() < deadline; ) {
      assert.equal(await portCanBeTaken(Number(PORT)), false, 'the port was free');
      // A backend caught in the middle of its exec shows no environment yet.
      next = backendsOf(shell.child.pid).find((pid) => pid !== killed && environmentOf(pid).PORT) ?? null;
    }
    assert.ok(next, 'a new backend');
    assert.deepEqual(
      [environmentOf(next).PORT, environmentOf(next).TOKENWARDEN_TOKEN], [PORT, TOKENWARDEN_TOKEN]);
    assert.equal((await page.run(proxyCall('/api/pricing'))).status, 200, "the page's next call");
    assert.match(shell.stderr, /the backend ended \(signal 9\); starting it again in \d+ ms \(restart 1 of 5\)/);
    backend = next;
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
