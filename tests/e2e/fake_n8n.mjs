// A small in-process stand-in for n8n's public API (/api/v1), for the cases a
// real n8n cannot be made to show on demand: a release that refuses settings
// keys it returned itself, and n8n 2.x's drafts (a workflow with an
// `activeVersionId` keeps its published `activeVersion` apart from its draft,
// and an update publishes unless told publishIfActive=false), and executions
// with the token usage of their chat-model calls. Keeps workflows in memory and
// records each request.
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

// The editor page's release tag, as n8n serves it at its root.
function editorPage(release) {
  const tag = Buffer.from(JSON.stringify({ release: `n8n@${release}` })).toString('base64');
  return `<!DOCTYPE html><html><head><meta name="n8n:config:sentry" content="${tag}"></head></html>`;
}

// An update of a workflow as n8n 2.x stores it: a new draft version, put live
// unless the caller kept it in the draft.
function savedWithVersions(stored, body, version, publish) {
  if (typeof stored.activeVersionId !== 'string') return { ...stored, ...body };
  const versionId = `saved-${version}`;
  const saved = { ...stored, ...body, versionId };
  if (publish) Object.assign(saved, { activeVersionId: versionId, activeVersion: { versionId, nodes: body.nodes, connections: body.connections } });
  return saved;
}

// An execution as n8n keeps it, without its data unless asked for.
function shownExecution(record, withData) {
  if (withData) return record;
  const { data, workflowData, customData, ...rest } = record;
  return rest;
}

// The executions of a list request, newest first, in one page.
function listExecutions(executions, params) {
  const workflowId = params.get('workflowId');
  const status = params.get('status');
  const matches = (e) =>
    (!workflowId || e.workflowId === workflowId) &&
    (status ? e.status === status : e.status !== 'running');
  const withData = params.get('includeData') === 'true';
  const data = executions.filter(matches).sort((a, b) => Number(b.id) - Number(a.id));
  return { data: data.map((e) => shownExecution(e, withData)), nextCursor: null };
}

// workflows: full workflow objects; credentials: [{ id, name, type }];
// release: the n8n version the editor page names (none: no editor page);
// executions: full execution records (with data) the API lists and shows.
export async function startFakeN8n({ workflows, credentials, release, executions = [] }) {
  const store = new Map(workflows.map((wf) => [wf.id, structuredClone(wf)]));
  const requests = [];
  let version = 0;

  async function handle(req, res) {
    const url = new URL(req.url, 'http://fake');
    const body = req.method === 'PUT' ? await readBody(req) : null;
    requests.push({ method: req.method, path: url.pathname, query: url.search, body });
    if (url.pathname === '/' && release) {
      res.writeHead(200, { 'Content-Type': 'text/html' });
      return res.end(editorPage(release));
    }
    const id = decodeURIComponent(url.pathname.match(/^\/api\/v1\/workflows\/(.+)$/)?.[1] ?? '');
    if (url.pathname === '/api/v1/workflows') {
      const activeOnly = url.searchParams.get('active') === 'true';
      return send(res, 200, { data: [...store.values()].filter((wf) => !activeOnly || wf.active), nextCursor: null });
    }
    if (url.pathname === '/api/v1/credentials') return send(res, 200, { data: credentials, nextCursor: null });
    if (url.pathname === '/api/v1/executions') return send(res, 200, listExecutions(executions, url.searchParams));
    const executionId = url.pathname.match(/^\/api\/v1\/executions\/(\d+)$/)?.[1];
    if (executionId) {
      const found = executions.find((e) => e.id === executionId);
      return found
        ? send(res, 200, shownExecution(found, url.searchParams.get('includeData') === 'true'))
        : send(res, 404, { message: 'Not Found' });
    }
    if (!id || !store.has(id)) return send(res, 404, { message: 'Not Found' });
    if (req.method === 'GET') return send(res, 200, store.get(id));
    if (Object.keys(body.settings || {}).some((key) => REFUSED_SETTINGS.has(key))) {
      return send(res, 400, { message: SETTINGS_REFUSAL });
    }
    const publish = url.searchParams.get('publishIfActive') !== 'false';
    const n = ++version;
    const saved = { ...savedWithVersions(store.get(id), body, n, publish), updatedAt: `2026-01-01T00:00:${String(n).padStart(2, '0')}.000Z` };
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
