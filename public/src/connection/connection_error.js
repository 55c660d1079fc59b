// What the connection dialog says when the service would not keep a
// connection: a sentence of the page by the error's kind, and the service's
// own words (n8n's or a library's reply) only as the detail line under it.
import { t } from '../core/i18n.js';

const SENTENCES = {
  n8n_refused_key: 'n8n 拒绝了这个 API Key：请检查 Key 是否填对、是否过期或被删除。',
  n8n_unreachable: '连不上这个地址的 n8n：请检查网址和端口，确认 n8n 正在运行。',
  n8n_bad_reply: '这个地址回复的不是 n8n 的 API：请检查网址。',
  n8n_error: 'n8n 报错了，连接没有保存。',
  bad_api_key: 'API Key 里不能有换行。',
};

// Answers that say this address or key is wrong, not that n8n is away.
const WRONG_ADDRESS = ['n8n_bad_reply', 'n8n_error'];

// A refusal the user can act on in the dialog (a 4xx reply, or an address
// that is not n8n's API): the dialog stays open with it. Other failures (the
// service or n8n unreachable) keep the connection in this browser to try
// again later.
export function isRefusal(error) {
  const status = error?.status;
  return (Number.isInteger(status) && status >= 400 && status < 500) || WRONG_ADDRESS.includes(error?.code);
}

// { text, detail }: the detail is the last line of the service's message (a
// localized message leads with its own sentence, then the original words).
export function connectionErrorText(error) {
  const message = String(error?.message ?? '');
  const lines = message.split('\n');
  const detail = lines[lines.length - 1].trim();
  const sentence = SENTENCES[error?.code] ?? '连接没有保存：n8n 或服务拒绝了它。';
  return { text: t(sentence), detail: detail === t(sentence) ? '' : detail };
}
