// Seeds a fresh n8n through its public API: credentials pointing at the fake LLM
// server, the sample workflows, and real executions made by calling their webhooks.
import { WORKFLOWS, RUNS } from './workflows.mjs';
import { postWebhook } from './webhook.mjs';

const EXECUTION_WAIT_MS = 60_000;
const FINISHED = new Set(['success', 'error', 'crashed', 'canceled']);

// Only the OpenAI one is ever called; the others point at loopback too, so that
// nothing leaves the machine even if someone runs them.
function credentialBodies(llmUrl) {
  return {
    openAi: { name: 'Fake OpenAI', type: 'openAiApi', data: { apiKey: 'sk-fake-tests', url: `${llmUrl}/v1`, header: false } },
    gemini: { name: 'Fake Gemini', type: 'googlePalmApi', data: { host: llmUrl, apiKey: 'fake-gemini-key' } },
    anthropic: { name: 'Fake Anthropic', type: 'anthropicApi', data: { apiKey: 'fake-anthropic-key', url: llmUrl, header: false } },
    ollama: { name: 'Fake Ollama', type: 'ollamaApi', data: { baseUrl: llmUrl } },
  };
}

async function createCredentials(api, llmUrl) {
  const credentials = {};
  for (const [role, body] of Object.entries(credentialBodies(llmUrl))) {
    const created = await api.createCredential(body);
    credentials[role] = { id: created.id, name: created.name, type: created.type };
  }
  return credentials;
}

async function createWorkflows(api, credentials) {
  const workflows = {};
  for (const [role, spec] of Object.entries(WORKFLOWS)) {
    const created = await api.createWorkflow(spec.build(credentials));
    if (spec.active) await api.activateWorkflow(created.id);
    workflows[role] = { id: created.id, name: created.name, active: spec.active, webhookPath: spec.path ?? null };
  }
  return workflows;
}

async function executionIds(api, workflowId) {
  const page = await api.listExecutions({ workflowId, limit: 250 });
  return new Map(page.data.map((e) => [e.id, e]));
}

// n8n answers the webhook when the last node is done but may save the execution
// a moment later, so wait for a new, finished one to show up.
async function waitNewExecution(api, workflowId, before) {
  const deadline = Date.now() + EXECUTION_WAIT_MS;
  while (Date.now() < deadline) {
    for (const [id, e] of await executionIds(api, workflowId)) {
      if (!before.has(id) && FINISHED.has(e.status)) return e;
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`no finished execution of workflow ${workflowId} within ${EXECUTION_WAIT_MS / 1000} s`);
}

function sumTokens(reports) {
  return reports.reduce(
    (sum, r) => ({
      prompt: sum.prompt + r.promptTokens,
      completion: sum.completion + r.completionTokens,
      total: sum.total + r.totalTokens,
      calls: sum.calls + 1,
    }),
    { prompt: 0, completion: 0, total: 0, calls: 0 },
  );
}

// Runs are sequential, so the fake server's reports between two marks belong to
// exactly one execution.
async function runOnce({ api, n8nUrl, fakeLlm, workflows, run }) {
  const workflow = workflows[run.role];
  const before = await executionIds(api, workflow.id);
  const mark = fakeLlm.mark();
  const res = await postWebhook(`${n8nUrl}/webhook/${workflow.webhookPath}`, run.body);
  const execution = await waitNewExecution(api, workflow.id, before);
  if (execution.status !== run.expect) {
    throw new Error(`seed run of ${run.role} ended ${execution.status}, expected ${run.expect} (webhook answered ${res.status})`);
  }
  return {
    id: execution.id,
    workflowId: workflow.id,
    role: run.role,
    status: execution.status,
    mode: execution.mode,
    tokens: sumTokens(fakeLlm.reportsSince(mark)),
  };
}

export async function seedPeer({ api, n8nUrl, fakeLlm }) {
  const credentials = await createCredentials(api, fakeLlm.url);
  const workflows = await createWorkflows(api, credentials);
  const executions = [];
  for (const run of RUNS) executions.push(await runOnce({ api, n8nUrl, fakeLlm, workflows, run }));
  return { n8nUrl, fakeLlmUrl: fakeLlm.url, credentials, workflows, executions };
}
