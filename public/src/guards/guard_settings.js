// The guards' webhook: where every trip is posted as well as mailed. The
// service answers the address masked; sending the masked form back keeps it,
// an empty field clears it.
import { elementsOf } from '../core/dom.js';
import { t } from '../core/i18n.js';
import { showToast } from '../core/toast.js';
import { apiJson, plainJson } from '../connection/api.js';

const els = elementsOf(['guard-webhook-url', 'btn-guard-webhook-save']);

const JSON_HEADERS = { 'Content-Type': 'application/json' };

function showSettings(settings) {
  els.guardWebhookUrl.value = settings?.hasWebhook ? settings.webhookUrl : '';
}

export async function loadGuardSettings() {
  try {
    showSettings(await plainJson('/api/guards/settings'));
  } catch {
    // a service without guards: the section is hidden anyway
  }
}

async function saveSettings() {
  try {
    const body = JSON.stringify({ webhookUrl: els.guardWebhookUrl.value.trim() });
    showSettings(await apiJson('/api/guards/settings', { method: 'PUT', headers: JSON_HEADERS, body }));
    showToast('🔔 ' + t('Webhook 已保存'));
  } catch (e) {
    showToast(t('保存 Webhook 失败：') + '\n' + e.message, 'error');
  }
}

export function bindGuardSettings() {
  els.btnGuardWebhookSave.addEventListener('click', saveSettings);
}
