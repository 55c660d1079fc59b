// A real SMTP server on loopback for one test: tests/support/smtp-test-server
// (aiosmtpd) as a child process, plain (no TLS). What it received is read back
// from its spool folder.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { REPO, stopChild } from './backend.mjs';

// options.refuse: a recipient the server refuses.
export async function startSmtpServer(options = {}) {
  const spool = mkdtempSync(join(tmpdir(), 'tw-smtp-'));
  const args = [join(REPO, 'tests', 'support', 'smtp-test-server'), '--spool', spool, '--tls', 'none'];
  if (options.refuse) args.push('--refuse', options.refuse);
  const child = spawn('/usr/bin/python3', args, { stdio: ['ignore', 'pipe', 'inherit'] });
  const firstLine = await new Promise((resolve, reject) => {
    const lines = createInterface({ input: child.stdout });
    lines.once('line', resolve);
    child.once('exit', (code) => reject(new Error(`smtp-test-server exited with ${code}`)));
  });
  const stop = async () => {
    await stopChild(child);
    rmSync(spool, { recursive: true, force: true });
  };
  // The summaries of the messages received so far, oldest first.
  const received = () => {
    const out = [];
    for (let n = 1; existsSync(join(spool, String(n))); n++) {
      out.push(JSON.parse(readFileSync(join(spool, String(n), 'summary.json'), 'utf8')));
    }
    return out;
  };
  return { port: Number(firstLine), received, stop };
}
