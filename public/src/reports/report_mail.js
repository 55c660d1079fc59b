// Mail actions around the settings: the test mail (from the dialog, with the
// form's values as they stand and nothing saved, or from the reports panel
// with the stored settings) and the one-click Gmail relay workflow in the
// user's n8n.
import { whileBusy } from '../core/busy_button.js';
import { elementsOf, els as sharedEls } from '../core/dom.js';
import { t } from '../core/i18n.js';
import { showToast } from '../core/toast.js';
import { defaultRecipient } from '../state/delivery_state.js';
import { apiJson } from '../connection/api.js';
import { relayInfoHtml } from './delivery_texts.js';
import { askRecipient, bindRecipientDialog } from './recipient_dialog.js';
import { checkedFormSettings } from './report_settings.js';

const els = elementsOf([
  'btn-test-email', 'btn-rs-create-relay', 'btn-rs-test',
], sharedEls);

// The request body of a test mail, or null when it is off. The dialog's form
// names its recipient; without one, and from the panel, the user is asked
// (blank: the stored recipient).
async function testMailBody(fromModal) {
  const settings = fromModal ? checkedFormSettings() : undefined;
  if (settings === null) return null;
  if (settings?.recipient) return { settings };
  const recipient = await askRecipient(settings ? '' : defaultRecipient());
  if (recipient === null) return null;
  return { ...(settings ? { settings } : {}), ...(recipient ? { recipient } : {}) };
}

export async function sendTestEmail(fromModal) {
  const body = await testMailBody(fromModal);
  if (body === null) return;
  const button = fromModal ? els.btnRsTest : els.btnTestEmail;
  await whileBusy(button, t('发送中…'), async () => {
    try {
      await apiJson('/api/reports/test-email', { method: 'POST', body: JSON.stringify(body) });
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
  bindRecipientDialog();
}
