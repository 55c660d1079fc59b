// Agent-table benchmark: 500 generated workflows with 4 LLM nodes each, parsed
// and rendered by the page's own modules in real Chromium on the real page
// (served by tokenwarden-server). For each phase it prints the median wall
// time and the renderer main thread's CPU time (other processes on a busy
// machine stretch the first, not the second): parsing, the first drawing of
// the table up to a finished layout, and (on the first page load) each
// further page of rows drawn while scrolling to the end. The limit applies to
// the CPU times of parsing and of the first drawing.
import { readFile } from 'node:fs/promises';
import { startBackend } from '../tests/support/backend.mjs';
import { startBrowser } from '../tests/support/browser.mjs';
import { NODES_PER_AGENT, PAGE_SETUP, bundleEntry, median, pageInput, timed } from './support/page_bench.mjs';

const WORKFLOWS = 500;
const ROUNDS = 7;
const LIMIT_MS = 100;

// Runs inside the page: its own copy of the modules, drawing into the page's
// table.
const BENCH_ENTRY = `
import { processWorkflows } from './catalogue/parsing.js';
import { statsCache } from './state/stats_state.js';
import { renderTable } from './inventory/table_render.js';

let workflows = [];
const layout = () => document.body.getBoundingClientRect();
const rowCount = () => document.querySelectorAll('#agent-table-body tr[data-rowkey]').length;
const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));

window.benchSetup = (data) => {
  setupPage(data);
  workflows = data.workflows;
  // Whatever layout the page still owes from its own start is not ours.
  layout();
};

window.benchParse = () => {
  const start = performance.now();
  const groups = processWorkflows(workflows);
  const ms = performance.now() - start;
  const tokens = { total: 3e6, prompt: 2e6, completion: 1e6 };
  for (const wf of groups) {
    const ln = wf.agents[0].lmNodes[0];
    statsCache[wf.workflowId] = { executions: 120, tokens, byModel: [{ model: ln.model, providerKey: ln.providerKey, tokens }] };
  }
  return ms;
};

window.benchRender = () => {
  const start = performance.now();
  renderTable();
  layout();
  return performance.now() - start;
};

// Scrolls the end of the drawn rows into view and waits for the next page
// to be laid out; null once every row is drawn.
window.benchNextPage = async () => {
  const marker = document.querySelector('#agent-table-body tr.more-rows');
  if (!marker) return null;
  const before = rowCount();
  const start = performance.now();
  marker.scrollIntoView();
  while (rowCount() === before) await nextFrame();
  layout();
  return performance.now() - start;
};

window.benchRows = rowCount;
`;

// withPages: also scroll to the end, timing each further page.
async function measureOnce(browser, url, script, input, withPages) {
  const page = await browser.context.newPage();
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  await page.goto(url);
  await page.addScriptTag({ content: script });
  await page.evaluate((data) => window.benchSetup(data), input);
  const parse = await timed(page, cdp, () => window.benchParse());
  const render = await timed(page, cdp, () => window.benchRender());
  const pages = [];
  while (withPages) {
    const next = await timed(page, cdp, () => window.benchNextPage());
    if (!next) break;
    pages.push(next);
  }
  const rows = await page.evaluate(() => window.benchRows());
  await page.close();
  return { parse, render, pages, rows };
}

const ms = (value) => `${value.toFixed(1)} ms`;
const phaseLine = (name, list) =>
  `table: ${name}: ${ms(median(list.map((x) => x.cpu)))} CPU, ${ms(median(list.map((x) => x.wall)))} wall`;

async function main() {
  const script = await bundleEntry(PAGE_SETUP + BENCH_ENTRY);
  const input = await pageInput(WORKFLOWS);
  const backend = await startBackend();
  let browser;
  try {
    browser = await startBrowser();
    const runs = [];
    for (let round = 0; round < ROUNDS; round++) runs.push(await measureOnce(browser, backend.url + '/', script, input, round === 0));
    const expected = WORKFLOWS * NODES_PER_AGENT;
    if (runs[0].rows !== expected) throw new Error(`expected ${expected} rows in the end, drew ${runs[0].rows}`);
    const load = (await readFile('/proc/loadavg', 'utf8')).split(' ')[0];
    console.log(`table: ${WORKFLOWS} workflows x ${NODES_PER_AGENT} LLM nodes = ${expected} rows; medians of ${ROUNDS} page loads; load average ${load}`);
    console.log(phaseLine('parse', runs.map((r) => r.parse)));
    console.log(phaseLine('render (first drawing, laid out)', runs.map((r) => r.render)));
    const pages = runs[0].pages;
    console.log(phaseLine(`each of ${pages.length} further pages while scrolling, first load only (frame waits in wall)`, pages));
    console.log(`table: further pages, first and last: ${ms(pages[0].cpu)} and ${ms(pages.at(-1).cpu)} CPU`);
    const parseCpu = median(runs.map((r) => r.parse.cpu));
    const renderCpu = median(runs.map((r) => r.render.cpu));
    if (parseCpu > LIMIT_MS || renderCpu > LIMIT_MS) {
      console.log(`table: over the ${LIMIT_MS} ms limit`);
      process.exitCode = 1;
    }
  } finally {
    await browser?.stop();
    await backend.stop();
  }
}

await main();
