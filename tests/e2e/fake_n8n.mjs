// A small in-process stand-in for n8n's public API (/api/v1), for the cases a
// real n8n cannot be made to show on demand: a release that refuses settings
// keys it returned itself. Keeps workflows in memory and records each request.
import { createServer } from 'node:http';

// Keys n8n 1.123 returns from GET on some installs yet refuses on PUT.
const REFUSED_SETTINGS = new Set(['binaryMode', 'timeSavedMode', 'redactionPolicy', 'customTelemetryTags', 'credentialResolverId']);
const SETTINGS_REFUSAL = 'request/body/settings must NOT have additional properties';

function send(res, status, body) {
  res.writeHead(status, { 'Content-Type': 'application/json' });
  res.end(JSON.stringify(body));
}

function readBody(req) {
  return new Promise((resolve) => {
    let text = '';
    req.on('data', (chunk) => (text += chunk));
    req.on('end', () => resolve(text ? JSON.parse(text) : null));
  });
}

// workflows: full workflow objects; credentials: [{ id, name, type }].
export async function startFakeN8n({ workflows, credentials }) {
  const store = new Map(workflows.map((wf) => [wf.id, structuredClone(wf)]));
  const requests = [];
  let version = 0;

  async function handle(req, res) {
    const url = new URL(req.url, 'http://fake');
    const body = req.method === 'PUT' ? await readBody(req) : null;
    requests.push({ method: req.method, path: url.pathname, body });
    const id = decodeURIComponent(url.pathname.match(/^\/api\/v1\/workflows\/(.+)$/)?.[1] ?? '');
    if (url.pathname === '/api/v1/workflows') {
      const activeOnly = url.searchParams.get('active') === 'true';
      return send(res, 200, { data: [...store.values()].filter((wf) => !activeOnly || wf.active), nextCursor: null });
    }
    if (url.pathname === '/api/v1/credentials') return send(res, 200, { data: credentials, nextCursor: null });
    if (url.pathname === '/api/v1/executions') return send(res, 200, { data: [], nextCursor: null });
    if (!id || !store.has(id)) return send(res, 404, { message: 'Not Found' });
    if (req.method === 'GET') return send(res, 200, store.get(id));
    if (Object.keys(body.settings || {}).some((key) => REFUSED_SETTINGS.has(key))) {
      return send(res, 400, { message: SETTINGS_REFUSAL });
    }
    const saved = { ...store.get(id), ...body, updatedAt: `2026-01-01T00:00:${String(++version).padStart(2, '0')}.000Z` };
    store.set(id, saved);
    return send(res, 200, saved);
  }

  const server = createServer((req, res) => {
    handle(req, res).catch((error) => send(res, 500, { message: error.message }));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    requests,
    workflow: (wfId) => store.get(wfId),
    stop: () => new Promise((resolve) => server.close(resolve)),
  };
}
