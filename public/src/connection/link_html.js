// Links into n8n's web interface as markup: always a new window.
import { escapeHtml } from '../core/escape.js';
import { t } from '../core/i18n.js';
import { workflowUrl } from './n8n_links.js';

export function newWindowLinkHtml(url, innerHtml, attributes = '') {
  return `<a href="${escapeHtml(url)}" target="_blank" rel="noopener"${attributes}>${innerHtml}</a>`;
}

// The workflow's name + " ↗" linked to it in n8n, or `plainHtml(name)` when
// there is no address.
export function workflowLinkHtml(workflowId, name, { className = '', plainHtml = escapeHtml } = {}) {
  const url = workflowUrl(workflowId);
  if (!url) return plainHtml(name);
  const classAttr = className ? ` class="${className}"` : '';
  return newWindowLinkHtml(url, escapeHtml(name) + ' ↗', `${classAttr} title="${escapeHtml(t('在 n8n 打开'))}"`);
}
