// Web mode behind an access token (a service reachable beyond loopback): every
// "/api/" request carries the token kept in local storage. The first refusal
// asks for it once, one question for all requests refused meanwhile, and sends
// the refused request again with the answer.
import { t } from '../core/i18n.js';
import { safeGetItem, safeSetItem } from '../core/storage.js';
import { hasDesktopBridge } from './desktop_bridge.js';

export const ACCESS_TOKEN_KEY = 'access_token.v1';
const TOKEN_HEADER = 'x-tokenwarden-token';

function withToken(init, token) {
  const headers = new Headers(init?.headers);
  if (token) headers.set(TOKEN_HEADER, token);
  return { ...init, headers };
}

// A fetch that adds the token; `ask` returns the token the user typed, or null.
export function tokenFetch(platformFetch, ask) {
  let question = null;
  const askOnce = () => {
    question ??= Promise.resolve()
      .then(ask)
      .then((answer) => {
        const token = answer ? answer.trim() : '';
        if (token) safeSetItem(ACCESS_TOKEN_KEY, token);
        return token;
      })
      .finally(() => {
        question = null;
      });
    return question;
  };
  return async (input, init) => {
    const path = typeof input === 'string' ? input : input?.url ?? String(input);
    if (!path.startsWith('/api/')) return platformFetch(input, init);
    const sentWith = safeGetItem(ACCESS_TOKEN_KEY);
    const response = await platformFetch(input, withToken(init, sentWith));
    if (response.status !== 401) return response;
    // Refused with a token older than the one entered meanwhile: try that one first.
    const stored = safeGetItem(ACCESS_TOKEN_KEY);
    const token = stored && stored !== sentWith ? stored : await askOnce();
    return token ? platformFetch(input, withToken(init, token)) : response;
  };
}

// Installed once at script load, outside the shell (whose proxy adds its own token).
export function installAccessToken() {
  if (hasDesktopBridge()) return;
  globalThis.fetch = tokenFetch(globalThis.fetch.bind(globalThis), () =>
    globalThis.prompt(t('这个 Tokenwarden 需要访问令牌，请输入：')),
  );
}
