// Saves the demo's first screen as artifacts/demo.png, the README's picture:
// the dashboard in Chromium, connected to the demo's n8n, once its statistics
// are loaded. Runs inside scripts/demo (N8N_URL and N8N_API_KEY set).
//
// The backend is scanned to the end first (as a second visit finds it), so the
// picture shows exact figures rather than the first visit's estimates.
import { join } from 'node:path';
import { startBackend, REPO } from '../tests/support/backend.mjs';
import { startBrowser } from '../tests/support/browser.mjs';
import { n8nApi } from '../tests/peer/n8n-api.mjs';

const { N8N_URL, N8N_API_KEY } = process.env;
const OUTPUT = join(REPO, 'artifacts', 'demo.png');

async function scanToTheEnd(backend, workflowId) {
  for (let attempt = 0; attempt < 60; attempt++) {
    const res = await fetch(`${backend.url}/api/stats/${encodeURIComponent(workflowId)}?range=180d&fresh=1`, {
      method: 'POST',
      headers: { 'x-n8n-url': N8N_URL, 'x-n8n-api-key': N8N_API_KEY, 'content-type': 'application/json' },
      body: JSON.stringify({ nodeMap: {} }),
    });
    const dataset = await res.json();
    if (!res.ok) throw new Error(`stats of ${workflowId}: ${res.status} ${JSON.stringify(dataset)}`);
    if (!dataset.tokensEstimated && dataset.tokenScan !== 'pending') return;
  }
}

async function main() {
  const backend = await startBackend();
  const browser = await startBrowser({ viewport: { width: 1440, height: 1000 } });
  try {
    const { data: workflows } = await n8nApi(N8N_URL, N8N_API_KEY).call('GET', '/workflows?limit=250');
    for (const w of workflows) await scanToTheEnd(backend, w.id);
    const page = await browser.context.newPage();
    await page.goto(`${backend.url}/api/pricing/base`);
    await page.evaluate((instances) => {
      localStorage.clear();
      localStorage.setItem('n8n_instances.v1', instances);
      localStorage.setItem('lang', 'en');
    }, JSON.stringify([{ name: 'demo', url: N8N_URL, key: N8N_API_KEY }]));
    await page.goto(`${backend.url}/`);
    await page.waitForFunction(() => document.getElementById('sp-text').textContent.includes('Done'), null, { timeout: 180_000 });
    await page.locator('#stats-progress.hidden').waitFor({ state: 'attached' });
    await page.screenshot({ path: OUTPUT, fullPage: true });
    console.error(`demo: saved ${OUTPUT}`);
  } finally {
    await browser.stop();
    await backend.stop();
  }
}

main().catch((e) => {
  console.error(`demo-screenshot: ${e.message}`);
  process.exit(1);
});
