// The few WebDriver commands the shell tests use, spoken to WebKitWebDriver.
import { spawn } from 'node:child_process';

async function command(base, method, path, body) {
  const res = await fetch(base + path, {
    method,
    headers: { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const json = await res.json();
  if (!res.ok) throw new Error(`WebDriver ${method} ${path}: ${JSON.stringify(json.value)}`);
  return json.value;
}

async function untilAnswers(base, deadline) {
  while (Date.now() < deadline) {
    try {
      await command(base, 'GET', '/status');
      return;
    } catch {
      await new Promise((r) => setTimeout(r, 100));
    }
  }
  throw new Error('WebKitWebDriver did not start');
}

// Starts WebKitWebDriver attached to a running shell's inspector server and opens
// a session on its webview.
export async function attachDriver({ driverPort, inspectorPort }) {
  const driver = spawn(
    'WebKitWebDriver',
    [`--port=${driverPort}`, `--target=127.0.0.1:${inspectorPort}`],
    { stdio: 'ignore' },
  );
  const base = `http://127.0.0.1:${driverPort}`;
  try {
    await untilAnswers(base, Date.now() + 10000);
    const session = await command(base, 'POST', '/session', { capabilities: {} });
    const prefix = `/session/${session.sessionId}`;
    return {
      url: () => command(base, 'GET', `${prefix}/url`),
      title: () => command(base, 'GET', `${prefix}/title`),
      // Runs `body` as an async function in the page and returns its result.
      run: (body) =>
        command(base, 'POST', `${prefix}/execute/async`, {
          script: `const done = arguments[arguments.length - 1];
                   (async () => { ${body} })().then(done, (e) => done({ thrown: String(e && e.message || e) }));`,
          args: [],
        }),
      async close() {
        await command(base, 'DELETE', prefix).catch(() => {});
        driver.kill();
      },
    };
  } catch (error) {
    driver.kill();
    throw error;
  }
}
