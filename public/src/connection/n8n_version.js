// The n8n release of the active connection, as the backend read it once per
// connection; the connection dialog shows it, and a release this application
// does not support is said plainly.
import { elementsOf } from '../core/dom.js';
import { t } from '../core/i18n.js';
import { showToast } from '../core/toast.js';
import { apiJson } from './api.js';

const els = elementsOf([
  'n8n-version-line',
]);

// The dialog's line for a reply of /api/n8n/version (null: not asked yet).
export function versionText(info) {
  if (!info) return '';
  if (!info.version) return t('n8n 版本：未知（n8n 没有告诉我们）');
  const line = t('n8n 版本：') + info.version;
  return info.supported === false ? line + t(' — 不支持：需要 n8n 1.100 或更新版本') : line;
}

// The reply for the active connection; null: unknown.
let n8nVersion = null;

export function showVersionLine() {
  els.n8nVersionLine.textContent = versionText(n8nVersion);
  els.n8nVersionLine.classList.toggle('bad', n8nVersion?.supported === false);
}

// After a workflow load; a failure leaves the version unknown and says nothing.
export async function loadN8nVersion() {
  try {
    n8nVersion = await apiJson('/api/n8n/version');
  } catch {
    n8nVersion = null;
  }
  showVersionLine();
  if (n8nVersion?.supported === false) showToast(versionText(n8nVersion), 'error');
}
