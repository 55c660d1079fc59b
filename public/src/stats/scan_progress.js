// A first scan of a long history takes the backend several requests; these
// say whether to ask again and what the progress bar reports meanwhile.
import { fmtNum } from '../core/format.js';
import { t } from '../core/i18n.js';

const isCount = (value) => typeof value === 'number' && Number.isFinite(value);

function scanOf(dataset) {
  if (!isCount(dataset?.runsScanned) || !isCount(dataset?.runsKnown)) return null;
  return { scanned: dataset.runsScanned, known: dataset.runsKnown };
}

// Ask again while executions are left and the last request read some (n8n
// may hold no data for the rest).
export function scanContinues(previous, dataset) {
  const now = scanOf(dataset);
  if (!now || now.scanned >= now.known) return false;
  const before = scanOf(previous);
  return !before || now.scanned > before.scanned;
}

// The share of one workflow's scan that is done, 1 when nothing is known.
export function scanFraction(dataset) {
  const scan = scanOf(dataset);
  return scan && scan.known > 0 ? Math.min(1, scan.scanned / scan.known) : 1;
}

// Executions read and known over the datasets that report them.
export function overallScan(datasets) {
  const sum = { scanned: 0, known: 0 };
  for (const dataset of datasets) {
    const scan = scanOf(dataset);
    if (!scan) continue;
    sum.scanned += scan.scanned;
    sum.known += scan.known;
  }
  return sum;
}

// " · <workflow> 1,200/20,000 · 共 3,400/25,000 条执行" while a scan is
// unfinished, else nothing.
export function scanProgressNote(workflowName, dataset, overall) {
  const scan = scanOf(dataset);
  if (!scan || scan.scanned >= scan.known) return '';
  return ` · ${workflowName} ${fmtNum(scan.scanned)}/${fmtNum(scan.known)} · ${t('共 ')}${fmtNum(overall.scanned)}/${fmtNum(overall.known)}${t(' 条执行')}`;
}
