// Inside the desktop shell the page cannot reach the backend by a plain web
// request: every "/api/" request goes through the shell's api_proxy command
// and comes back as an ordinary response, so the rest of the page never knows.
import { hasDesktopBridge, invokeApiProxy } from './desktop_bridge.js';

const JSON_HEADERS = { 'Content-Type': 'application/json' };
// Statuses whose response may not carry a body.
const NULL_BODY_STATUSES = new Set([101, 103, 204, 205, 304]);

function requestUrl(input) {
  return typeof input === 'string' ? input : input?.url ?? String(input);
}

function isPlainObject(value) {
  return value !== null && typeof value === 'object' && Object.getPrototypeOf(value) === Object.prototype;
}

function headerRecord(headers) {
  if (!isPlainObject(headers)) return {};
  return Object.fromEntries(Object.entries(headers).map(([name, value]) => [name, String(value)]));
}

function responseFrom(reply) {
  const status = reply?.status;
  if (!Number.isInteger(status)) throw new Error('api_proxy gave no HTTP status');
  const body = NULL_BODY_STATUSES.has(status) ? null : reply.body ?? '';
  return new Response(body, { status, headers: JSON_HEADERS });
}

function failureResponse(error) {
  const text = typeof error === 'string' ? error : error?.message ?? String(error);
  return new Response(JSON.stringify({ error: text }), { status: 502, headers: JSON_HEADERS });
}

// One request as the wrapper handles it; `platformFetch` serves everything
// outside "/api/" (the page's own files), `invoke` is the shell command.
export async function routeRequest(input, init, platformFetch, invoke) {
  const path = requestUrl(input);
  if (!path.startsWith('/api/')) return platformFetch(input, init);
  const options = init ?? {};
  try {
    const reply = await invoke({
      method: (options.method || 'GET').toUpperCase(),
      path,
      body: typeof options.body === 'string' ? options.body : null,
      headers: headerRecord(options.headers),
    });
    return responseFrom(reply);
  } catch (error) {
    return failureResponse(error);
  }
}

// Installed once at script load, before any request; without the shell the
// page talks to its own origin unchanged.
export function installDesktopRouting() {
  if (!hasDesktopBridge()) return;
  const platformFetch = globalThis.fetch.bind(globalThis);
  globalThis.fetch = (input, init) => routeRequest(input, init, platformFetch, invokeApiProxy);
}
