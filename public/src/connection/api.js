// Requests to the backend service. Calls that need n8n carry the active
// instance's URL and key in two headers, which the backend forwards to n8n; in
// team mode they carry the id of the connection the backend stores instead.
// Every call names the page's language, in which the service writes its messages.
import { lang } from '../core/i18n.js';
import { callerStore, connectionHeaders } from './caller.js';
import { activeInstance } from './instances.js';

function languageHeader() {
  return { 'Accept-Language': lang };
}

export function getHeaders() {
  return { ...connectionHeaders(activeInstance(), callerStore.state.team), 'Content-Type': 'application/json' };
}

function parseJsonOrNull(text) {
  if (!text) return null;
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

// The text of a failed reply: the backend's `message`, else its `error`.
export function replyErrorText(status, data) {
  const detail = data !== null && typeof data === 'object' ? data.message || data.error : null;
  return detail ? String(detail) : `Request failed (${status})`;
}

// A failure carries the status and the backend's short kind (`code`), so a
// caller can tell a refusal it expects from a fault.
async function judgeReply(response) {
  const data = parseJsonOrNull(await response.text());
  if (!response.ok) {
    const error = new Error(replyErrorText(response.status, data));
    error.status = response.status;
    if (typeof data?.error === 'string') error.code = data.error;
    throw error;
  }
  return data;
}

// One request with the connection headers; resolves to the parsed JSON
// (null for an empty body) or fails with the backend's error text.
export async function apiJson(path, options = {}) {
  const response = await fetch(path, {
    method: options.method || 'GET',
    headers: { ...(options.headers || getHeaders()), ...languageHeader() },
    body: options.body,
  });
  return judgeReply(response);
}

// A file the backend makes from data it stores (an export): its bytes, or a
// failure with the backend's error text.
export async function plainBlob(path) {
  const response = await fetch(path, { headers: languageHeader() });
  if (!response.ok) await judgeReply(response);
  return response.blob();
}

// A plain read of data the backend stores itself: no connection headers.
export async function plainJson(path) {
  return judgeReply(await fetch(path, { headers: languageHeader() }));
}
