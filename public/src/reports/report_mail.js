// Mail actions around the settings: the test mail (from the dialog, which
// saves first, or from the reports panel) and the one-click Gmail relay
// workflow in the user's n8n.
import { whileBusy } from '../core/busy_button.js';
import { els } from '../core/dom.js';
import { t } from '../core/i18n.js';
import { showToast } from '../core/toast.js';
import { defaultRecipient } from '../state/delivery_state.js';
import { apiJson } from '../connection/api.js';
import { relayInfoHtml } from './delivery_texts.js';
import { saveReportSettingsCore } from './report_settings.js';

// Asks for a mail's recipient, offering the stored default; null when cancelled.
export function askRecipient() {
  return prompt(t('收件人电邮（留空用设置里的默认收件人）'), defaultRecipient());
}

// The recipient typed in the dialog after a successful save, or the prompt's
// answer from the panel; null when the test mail is off.
async function testRecipient(fromModal) {
  if (fromModal) return (await saveReportSettingsCore()) ? els.rsRecipient.value.trim() : null;
  return askRecipient()?.trim() ?? null;
}

// An empty recipient is left out: the service then mails the stored one.
export async function sendTestEmail(fromModal) {
  const recipient = await testRecipient(fromModal);
  if (recipient === null) return;
  const button = fromModal ? els.btnRsTest : els.btnTestEmail;
  await whileBusy(button, t('发送中…'), async () => {
    try {
      await apiJson('/api/reports/test-email', { method: 'POST', body: JSON.stringify(recipient ? { recipient } : {}) });
      showToast('✉️ ' + t('测试邮件已发送'));
    } catch (e) {
      showToast(t('测试邮件发送失败：') + e.message, 'error');
    }
  });
}

// Uses the page's own n8n connection; the webhook URL lands in the form and
// is stored with the next save.
export async function createRelay() {
  if (!confirm(t('确定在你的 n8n 里创建一个 Webhook → Gmail 的转发 workflow 吗？（会使用你已有的 Gmail 授权，不会读取任何密码）'))) return;
  await whileBusy(els.btnRsCreateRelay, t('正在 n8n 里创建…'), async () => {
    try {
      const reply = await apiJson('/api/reports/n8n-email-setup', { method: 'POST', body: '{}' });
      els.rsWebhookUrl.value = reply?.webhookUrl ?? '';
      els.rsRelayInfo.innerHTML = relayInfoHtml(reply);
    } catch (e) {
      showToast(t('创建失败：') + e.message, 'error');
    }
  });
}

export function bindReportMailControls() {
  els.btnTestEmail.addEventListener('click', () => sendTestEmail(false));
  els.btnRsTest.addEventListener('click', () => sendTestEmail(true));
  els.btnRsCreateRelay.addEventListener('click', createRelay);
}
