// What every integration test shares: the peer the harness brought up (its
// environment and seed record) and a real tokenwarden-server for the test file.
import { readFileSync } from 'node:fs';
import { before, after } from 'node:test';
import { startBackend } from '../support/backend.mjs';
import { n8nApi } from '../peer/n8n-api.mjs';

function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run the tests through tests/peer/with-peer`);
  return value;
}

export const N8N_URL = required('N8N_URL');
export const N8N_API_KEY = required('N8N_API_KEY');
export const N8N_DATABASE = required('N8N_DATABASE');
export const N8N_INSTALL_DIR = required('N8N_INSTALL_DIR');
export const N8N_MAJOR = Number(required('N8N_VERSION').split('.')[0]);
export const seed = JSON.parse(readFileSync(required('PEER_SEED'), 'utf8'));

// n8n's own view, to check what the backend wrote or reported.
export const n8n = n8nApi(N8N_URL, N8N_API_KEY);

// Starts one backend for the calling test file; `call` sends an /api/ request
// with the connection headers (override them through `headers`).
export function useBackend() {
  let backend;
  before(async () => {
    backend = await startBackend();
  });
  after(async () => {
    await backend?.stop();
  });
  async function call(method, path, { body, headers = {} } = {}) {
    const res = await fetch(backend.url + path, {
      method,
      headers: {
        'x-n8n-url': N8N_URL,
        'x-n8n-api-key': N8N_API_KEY,
        'content-type': 'application/json',
        ...headers,
      },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await res.text();
    return { status: res.status, body: text ? JSON.parse(text) : undefined };
  }
  return { call };
}
