// The desktop shell's bridge: a WebKit script message handler with reply.
// Posting a message returns a promise of the shell's answer.
const HANDLER_NAME = 'tokenwarden';

function bridge() {
  return globalThis.webkit?.messageHandlers?.[HANDLER_NAME] ?? null;
}

export function hasDesktopBridge() {
  return bridge() !== null;
}

// Resolves to `{status, body}` (body as text) or rejects with the shell's error text.
export function invokeApiProxy({ method, path, body, headers }) {
  return bridge().postMessage({ cmd: 'api_proxy', method, path, body, headers });
}
