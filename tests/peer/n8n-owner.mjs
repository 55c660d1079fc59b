// Creates the owner account of a fresh n8n and an API key for its public API,
// through the same REST routes n8n's own setup screens use.
import { randomUUID } from 'node:crypto';

export const OWNER = {
  email: 'owner@tokenwarden.test',
  firstName: 'Test',
  lastName: 'Owner',
  password: 'Warden-Peer-2024',
};

// A small cookie-keeping client for n8n's internal REST API. The auth cookie is
// bound to the browser id sent at login, so every call sends the same one.
export function restSession(baseUrl) {
  const browserId = randomUUID();
  let cookie = '';
  return async function rest(method, path, body) {
    const res = await fetch(`${baseUrl}/rest${path}`, {
      method,
      headers: {
        'content-type': 'application/json',
        'browser-id': browserId,
        ...(cookie ? { cookie } : {}),
      },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const setCookie = res.headers.getSetCookie().find((c) => c.startsWith('n8n-auth='));
    if (setCookie) cookie = setCookie.split(';')[0];
    const text = await res.text();
    if (!res.ok) throw new Error(`n8n ${method} /rest${path} answered ${res.status}: ${text.slice(0, 300)}`);
    return text ? JSON.parse(text).data : undefined;
  };
}

export async function createOwnerAndApiKey(baseUrl) {
  const rest = restSession(baseUrl);
  await rest('POST', '/owner/setup', OWNER);
  await rest('POST', '/login', { emailOrLdapLoginId: OWNER.email, password: OWNER.password });
  const scopes = await rest('GET', '/api-keys/scopes');
  const key = await rest('POST', '/api-keys', { label: 'tokenwarden-tests', scopes, expiresAt: null });
  if (!key?.rawApiKey) throw new Error('n8n created an API key but did not return it');
  return key.rawApiKey;
}
