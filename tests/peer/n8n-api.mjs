// A minimal client of n8n's public REST API (/api/v1), for seeding and for tests
// that check what n8n itself stored.
export function n8nApi(baseUrl, apiKey) {
  async function call(method, path, body) {
    const res = await fetch(`${baseUrl}/api/v1${path}`, {
      method,
      headers: { 'x-n8n-api-key': apiKey, 'content-type': 'application/json', accept: 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await res.text();
    if (!res.ok) throw new Error(`n8n ${method} /api/v1${path} answered ${res.status}: ${text.slice(0, 300)}`);
    return text ? JSON.parse(text) : undefined;
  }
  const listExecutions = (query) => call('GET', `/executions?${new URLSearchParams(query)}`);
  // Every page of the list, following nextCursor.
  async function allExecutions(query = {}) {
    const out = [];
    let cursor;
    do {
      const page = await listExecutions({ limit: 250, ...query, ...(cursor ? { cursor } : {}) });
      out.push(...page.data);
      cursor = page.nextCursor;
    } while (cursor);
    return out;
  }
  // n8n 2.x deletes no published workflow, and unpublishes a moment after it
  // was asked to (answering 409 until then); a workflow published a moment ago,
  // or with a run still going, may refuse to be unpublished at first.
  async function removeWorkflow(id) {
    const path = `/workflows/${encodeURIComponent(id)}`;
    const deadline = Date.now() + 30_000;
    for (;;) {
      try {
        await call('POST', `${path}/deactivate`);
        return await call('DELETE', path);
      } catch (e) {
        if (Date.now() > deadline) throw e;
        await new Promise((r) => setTimeout(r, 250));
      }
    }
  }
  return {
    call,
    removeWorkflow,
    createCredential: (credential) => call('POST', '/credentials', credential),
    createWorkflow: (workflow) => call('POST', '/workflows', workflow),
    getWorkflow: (id) => call('GET', `/workflows/${encodeURIComponent(id)}`),
    activateWorkflow: (id) => call('POST', `/workflows/${encodeURIComponent(id)}/activate`),
    listExecutions,
    allExecutions,
    getExecution: (id, includeData = false) =>
      call('GET', `/executions/${encodeURIComponent(id)}?includeData=${includeData}`),
  };
}
