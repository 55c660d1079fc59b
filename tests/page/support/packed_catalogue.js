// The price catalogue as the build writes it (scripts/price-catalogue.mjs).
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export function packedCatalogue() {
  const dir = mkdtempSync(join(tmpdir(), 'price-catalogue-'));
  try {
    const out = join(dir, 'price-catalogue.json');
    execFileSync(process.execPath, [new URL('../../../scripts/price-catalogue.mjs', import.meta.url).pathname, out]);
    return JSON.parse(readFileSync(out));
  } finally {
    rmSync(dir, { recursive: true });
  }
}
