// The update of a real installation: the archive that scripts/package makes is
// unpacked as a scratch installation, then offered as a newer release over HTTPS
// on loopback, signed with a minisign key made for the test. The installed shell
// asks natively, replaces itself, stops its backend, starts again and exits 0.
// The prompt's screenshot goes to artifacts/screenshots/update-prompt.png.
// A tree the user cannot replace (a system package's) gets a notice instead,
// once per version, and nothing is downloaded.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createServer } from 'node:https';
import { chmodSync, mkdirSync, readFileSync, statSync, writeFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import {
  backendsOf, endProcess, isolatedUserEnv, isRunning, processesOf, run, startShell, until,
  visibleWindows,
} from './shell_process.mjs';

const WORK = process.env.TW_WORK;
const REPO = process.env.TW_REPO;
const ARCHIVE = process.env.TW_UPDATE_ARCHIVE;
const HERE = join(WORK, 'update');
const ROOT = join(HERE, 'apps', 'tokenwarden');
const SHELL_BIN = join(ROOT, 'bin', 'tokenwarden');
const MARKER = join(ROOT, 'share', 'tokenwarden', 'installed-before-update');

// Serves the manifest given to offer() and the archive; once the archive went
// out, the manifest offers the running version only, so the restarted shell
// finds nothing newer.
function startReleaseServer() {
  const release = { manifest: null, manifests: 0, archives: 0 };
  release.server = createServer(
    { cert: readFileSync(join(HERE, 'server.pem')), key: readFileSync(join(HERE, 'server.key')) },
    (req, res) => {
      if (req.url === '/updates/latest.json') {
        release.manifests += 1;
        const current = { ...release.manifest, version: '1.1.0' };
        res.setHeader('Content-Type', 'application/json');
        res.end(JSON.stringify(release.archives ? current : release.manifest));
      } else if (req.url === '/releases/tokenwarden.tar.gz') {
        release.archives += 1;
        res.end(readFileSync(ARCHIVE));
      } else {
        res.statusCode = 404;
        res.end();
      }
    },
  );
  return new Promise((resolve) =>
    release.server.listen(0, '127.0.0.1', () => {
      release.port = release.server.address().port;
      resolve(release);
    }),
  );
}

describe('update of a real installation under Xvfb', { timeout: 180000 }, () => {
  let release, shell, restarted;

  before(async () => {
    mkdirSync(join(ROOT), { recursive: true });
    execFileSync('tar', ['-xzf', ARCHIVE, '-C', ROOT]);
    writeFileSync(MARKER, 'the tree before the update');
    execFileSync(join(REPO, 'tests/support/make-test-certificates'), [HERE]);
    execFileSync('minisign', ['-G', '-W', '-p', join(HERE, 'maker.pub'), '-s', join(HERE, 'maker.key')]);
    const notes = join(HERE, 'notes.txt');
    writeFileSync(notes, '更快的统计；修复若干问题');
    release = await startReleaseServer();
    const { stdout } = await run(join(REPO, 'scripts/release-manifest'), [
      '--key', join(HERE, 'maker.key'), '--version', '1.1.1', '--notes', notes,
      '--url', `https://127.0.0.1:${release.port}/releases/tokenwarden.tar.gz`, ARCHIVE,
    ]);
    release.manifest = JSON.parse(stdout);
  });

  const updateEnv = (home) => ({
    ...isolatedUserEnv(home),
    LC_ALL: 'C.UTF-8',
    TOKENWARDEN_UPDATE_ENDPOINT: `https://127.0.0.1:${release.port}/updates/latest.json`,
    TOKENWARDEN_UPDATE_PUBKEY: readFileSync(join(HERE, 'maker.pub')).toString('base64'),
    TOKENWARDEN_UPDATE_CA: join(HERE, 'ca.pem'),
  });

  // A system package's tree: the running user may not replace it. Root passes
  // every mode check, so as root the tree belongs to another user (nobody).
  test('a tree the user cannot replace is never offered; the notice comes once per version', async () => {
    const system = join(HERE, 'system');
    const systemRoot = join(system, 'tokenwarden');
    mkdirSync(systemRoot, { recursive: true });
    execFileSync('tar', ['-xzf', ARCHIVE, '-C', systemRoot]);
    if (process.getuid() === 0) execFileSync('chown', ['65534:65534', systemRoot]);
    else chmodSync(system, 0o555);
    const home = join(HERE, 'system-user');
    mkdirSync(join(home, 'runtime'), { recursive: true, mode: 0o700 });
    const settings = join(home, 'data-home', 'app.tokenwarden.desktop', 'shell.json');
    const notice = async () => {
      try {
        const { stdout: ids } = await run('xdotool', ['search', '--onlyvisible', '--name', '^Tokenwarden 更新$']);
        return ids.split('\n').filter(Boolean)[0];
      } catch {
        return null;
      }
    };
    try {
      const first = startShell(join(systemRoot, 'bin', 'tokenwarden'), updateEnv(home));
      const shown = await until('the notice', notice, 60000);
      mkdirSync(join(REPO, 'artifacts', 'screenshots'), { recursive: true });
      await run('import', ['-window', shown, join(REPO, 'artifacts', 'screenshots', 'update-package-notice.png')]);
      await run('xdotool', ['windowfocus', '--sync', shown, 'key', 'Return']);
      await until('the notice to close', async () => !(await notice()));
      assert.equal(JSON.parse(readFileSync(settings, 'utf8')).updateNoticeVersion, '1.1.1');
      assert.equal(first.exit, null, 'the app keeps running');
      first.child.kill('SIGTERM');
      await first.exited;

      const checks = release.manifests;
      const second = startShell(join(systemRoot, 'bin', 'tokenwarden'), updateEnv(home));
      await until('the second check', () => release.manifests > checks, 60000);
      // The notice would follow the check at once.
      await new Promise((resolve) => setTimeout(resolve, 3000));
      assert.equal(await notice(), null, 'told once for this version');
      second.child.kill('SIGTERM');
      await second.exited;
      for (const started of [first, second]) assert.doesNotMatch(started.stderr, /update (install|check) failed/);
      assert.equal(release.archives, 0, 'nothing was downloaded');
    } finally {
      if (process.getuid() === 0) execFileSync('chown', ['0:0', systemRoot]);
      else chmodSync(system, 0o755);
    }
  });

  after(async () => {
    for (const pid of restarted ?? []) await endProcess(pid);
    if (shell && shell.exit === null) {
      shell.child.kill('SIGKILL');
      await shell.exited;
    }
    release?.server.close();
  });

  test('Yes replaces the installation, restarts the same path and exits with 0', async () => {
    const installedInode = statSync(SHELL_BIN).ino;

    mkdirSync(join(HERE, 'runtime'), { recursive: true, mode: 0o700 });
    shell = startShell(SHELL_BIN, updateEnv(HERE));
    const [backend] = await until('the backend', () => {
      const list = backendsOf(shell.child.pid);
      return list.length ? list : null;
    });
    const prompt = await until('the update prompt', async () => {
      try {
        const { stdout: ids } = await run('xdotool', ['search', '--onlyvisible', '--name', '^Tokenwarden 更新$']);
        return ids.split('\n').filter(Boolean)[0];
      } catch {
        return null;
      }
    }, 60000);
    mkdirSync(join(REPO, 'artifacts', 'screenshots'), { recursive: true });
    await run('import', ['-window', prompt, join(REPO, 'artifacts', 'screenshots', 'update-prompt.png')]);
    const checksBeforeRestart = release.manifests;
    const started = Date.now();
    await run('xdotool', ['windowfocus', '--sync', prompt, 'key', 'alt+y']);

    const { code } = await shell.exited;
    const updateSeconds = (Date.now() - started) / 1000;
    assert.equal(code, 0, shell.stderr);
    assert.doesNotMatch(shell.stderr, /update (install|check) failed|updater init failed/);
    await until('the old backend to be gone', () => !isRunning(backend), 5000);
    assert.equal(release.archives, 1);
    assert.ok(!existsSync(MARKER), 'the whole tree was replaced');
    assert.notEqual(statSync(SHELL_BIN).ino, installedInode);
    assert.deepEqual(execFileSync('ls', ['-A', join(HERE, 'apps')]).toString().split('\n').filter(Boolean),
      ['tokenwarden'], 'nothing left beside the installation');

    restarted = await until('the restarted shell', () => {
      const list = processesOf(SHELL_BIN);
      return list.length ? list : null;
    });
    assert.equal(restarted.length, 1);
    await until('the restarted backend', () => backendsOf(restarted[0]).length === 1);
    await until('the restarted check', () => release.manifests > checksBeforeRestart);
    await until('the restarted window', async () => (await visibleWindows()).length >= 1);
    console.log(`update: Yes to restarted shell exit in ${updateSeconds.toFixed(2)} s`);
  });
});
