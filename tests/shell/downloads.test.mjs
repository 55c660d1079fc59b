// Files the page hands over in the real window under Xvfb. A driven window
// answers its save questions from a file (TOKENWARDEN_SAVE_ANSWER): the file
// lands where the answer says with the page's exact bytes, a same-named file is
// replaced once the chooser agreed, a cancel writes nothing anywhere, and the
// page's toast names the saved path. A last run answers GTK's own chooser with
// keystrokes, its overwrite question included.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { attachDriver } from './webdriver.mjs';
import { freePort, isolatedUserEnv, run, startShell, until, visibleWindows } from './shell_process.mjs';

const BUILD = process.env.TW_BUILD;
const REPO = process.env.TW_REPO;
const WORK = process.env.TW_WORK;
const SHELL_BIN = join(BUILD, 'src/shell/tokenwarden');
const HERE = join(WORK, 'downloads');
const HOME = join(HERE, 'home');
const EXPORTS = join(HERE, 'exports');
const ANSWER = join(HERE, 'save-answer');
const SETTINGS = join(HERE, 'data-home', 'app.tokenwarden.desktop', 'shell.json');

// Bytes a spreadsheet export may hold: a byte-order mark, Chinese, CRLF, quotes.
const CSV_BYTES = Buffer.from('\ufeff工作流,节点,费用\r\n"Ticket, Triage",分类,0.22\r\n', 'utf8');

// Every file under `folder`, as paths relative to it.
function filesUnder(folder) {
  return readdirSync(folder, { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile())
    .map((entry) => join(entry.parentPath ?? entry.path, entry.name).slice(folder.length + 1))
    .sort();
}

// The shell's visible windows: the main window and any dialog it shows.
async function appWindows() {
  try {
    const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--class', '^tokenwarden$']);
    return stdout.split('\n').filter(Boolean);
  } catch {
    return [];
  }
}

async function startDrivenShell(extra) {
  const inspectorPort = await freePort();
  const shell = startShell(SHELL_BIN, {
    ...isolatedUserEnv(HERE),
    LC_ALL: 'C.UTF-8',
    TOKENWARDEN_AUTOMATION: '1',
    WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspectorPort}`,
    ...extra,
  });
  await until('the main window', async () => (await visibleWindows()).length > 0, 30000);
  const page = await attachDriver({ driverPort: await freePort(), inspectorPort });
  await until('the page', () => page.run("return document.readyState === 'complete';"));
  return { shell, page };
}

async function stopShell(running) {
  await running?.page.close();
  if (running && running.shell.exit === null) {
    running.shell.child.kill('SIGTERM');
    await running.shell.exited;
  }
}

// Hands `bytes` to the window as the page's exports do, through a download link.
const offer = (page, bytes, name) =>
  page.run(`
    const bytes = Uint8Array.from(${JSON.stringify([...bytes])});
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([bytes], { type: 'text/csv' }));
    link.download = ${JSON.stringify(name)};
    link.click();
    return true;`);

const toastText = (page) => page.run("return document.getElementById('toast').textContent;");
const asked = () => (existsSync(`${ANSWER}.asked`) ? readFileSync(`${ANSWER}.asked`, 'utf8').split('\n').filter(Boolean) : []);

describe('page downloads in the desktop window under Xvfb', { timeout: 180000 }, () => {
  let driven;

  before(async () => {
    mkdirSync(HOME, { recursive: true });
    mkdirSync(EXPORTS, { recursive: true });
    mkdirSync(join(HERE, 'runtime'), { recursive: true, mode: 0o700 });
    writeFileSync(ANSWER, '');
    driven = await startDrivenShell({ TOKENWARDEN_SAVE_ANSWER: ANSWER });
  });

  after(async () => stopShell(driven));

  test('the file lands where the user chose with the exact bytes, and the toast names it', async () => {
    const target = join(EXPORTS, '费用 11 月.csv');
    writeFileSync(ANSWER, `${target}\n`);
    await offer(driven.page, CSV_BYTES, 'n8n-llm-agents.csv');
    await until('the saved toast', async () => (await toastText(driven.page)) === `💾 已保存到 ${target}`);
    assert.deepEqual(readFileSync(target), CSV_BYTES);
    assert.deepEqual(asked(), [`n8n-llm-agents.csv\t${HOME}`], 'offered first in the home folder');
    assert.deepEqual(filesUnder(EXPORTS), ['费用 11 月.csv'], 'no partial or temporary file beside it');
    assert.equal(JSON.parse(readFileSync(SETTINGS, 'utf8')).lastSaveFolder, EXPORTS);
  });

  test("the table's CSV button goes the same way, offered in the folder used last, in English too", async () => {
    const target = join(EXPORTS, 'agents.csv');
    writeFileSync(ANSWER, `${target}\n`);
    await driven.page.run("document.getElementById('btn-lang').click(); return true;");
    await driven.page.run("document.getElementById('btn-export').click(); return true;");
    await until('the saved toast', async () => (await toastText(driven.page)) === `💾 Saved to ${target}`);
    assert.equal(asked().at(-1), `n8n-llm-agents.csv\t${EXPORTS}`);
    assert.ok(readFileSync(target, 'utf8').length > 0);
    await driven.page.run("document.getElementById('btn-lang').click(); return true;");
  });

  test('a file of the same name is replaced once the chooser agreed', async () => {
    const target = join(EXPORTS, 'agents.csv');
    writeFileSync(ANSWER, `${target}\n`);
    await driven.page.run("document.getElementById('toast').textContent = ''; return true;");
    await offer(driven.page, CSV_BYTES, 'agents.csv');
    await until('the saved toast', async () => (await toastText(driven.page)) === `💾 已保存到 ${target}`);
    assert.deepEqual(readFileSync(target), CSV_BYTES);
  });

  test('a cancelled chooser writes nothing anywhere and says nothing', async () => {
    writeFileSync(ANSWER, '');
    const before = { exports: filesUnder(EXPORTS), home: filesUnder(HOME) };
    await driven.page.run("document.getElementById('toast').textContent = ''; return true;");
    const questions = asked().length;
    await offer(driven.page, CSV_BYTES, 'report.xls');
    await until('the question', () => asked().length === questions + 1);
    // Time for a transfer that should not happen: the cancel comes before any byte.
    await new Promise((resolve) => setTimeout(resolve, 1500));
    assert.deepEqual({ exports: filesUnder(EXPORTS), home: filesUnder(HOME) }, before);
    assert.equal(await toastText(driven.page), '');
  });

  test('a destination that cannot be written is reported in the page with its path', async () => {
    const target = join(EXPORTS, 'gone', 'report.csv');
    writeFileSync(ANSWER, `${target}\n`);
    await offer(driven.page, CSV_BYTES, 'report.csv');
    await until('the failure toast', async () =>
      (await toastText(driven.page)).startsWith(`⚠ 文件未能保存：${target}`));
    assert.ok(!existsSync(target));
  });

  test("GTK's own chooser opens in the folder used last and asks before replacing", async () => {
    await stopShell(driven);
    driven = await startDrivenShell({});
    const target = join(EXPORTS, 'agents.csv');
    const known = await appWindows();
    await offer(driven.page, Buffer.from('typed,path\n'), 'agents.csv');
    const chooser = await until('the file chooser', async () =>
      (await appWindows()).find((id) => !known.includes(id)), 20000);
    mkdirSync(join(REPO, 'artifacts', 'screenshots'), { recursive: true });
    await run('import', ['-window', chooser, join(REPO, 'artifacts', 'screenshots', 'shell-save-chooser.png')]);
    await run('xdotool', ['windowfocus', '--sync', chooser, 'key', 'ctrl+a']);
    await run('xdotool', ['type', '--delay', '20', 'agents.csv']);
    await run('xdotool', ['key', 'Return']);
    // agents.csv is there already: GTK asks before replacing it.
    const question = await until('the overwrite question', async () =>
      (await appWindows()).find((id) => !known.includes(id) && id !== chooser), 10000);
    await run('xdotool', ['windowfocus', '--sync', question, 'key', 'alt+r']);
    await until('the saved toast', async () => (await toastText(driven.page)) === `💾 已保存到 ${target}`);
    assert.equal(readFileSync(target, 'utf8'), 'typed,path\n');
  });
});
