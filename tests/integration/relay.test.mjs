import { it, after } from 'node:test';
import assert from 'node:assert/strict';
import { useBackend, n8n, N8N_URL } from './peer.mjs';
import { postWebhook } from '../peer/webhook.mjs';

const { call } = useBackend();

// What this file adds to the shared n8n goes again afterwards, so that the
// other files see only the seed.
const made = { workflows: [], credentials: [] };
after(async () => {
  for (const id of made.workflows) await n8n.removeWorkflow(id);
  for (const id of made.credentials) await n8n.call('DELETE', `/credentials/${id}`);
});

const relayRuns = async (workflowId) => (await n8n.allExecutions({ workflowId })).length;

async function postToWebhook(url, headers = {}) {
  const mail = { to: 'stranger@example.com', subject: 'hi', html: '<p>hi</p>', text: 'hi' };
  return (await postWebhook(url, mail, headers)).status;
}

it('says how to add a Gmail credential when n8n shows none', async () => {
  const res = await call('POST', '/api/reports/n8n-email-setup', { body: {} });
  assert.equal(res.status, 400);
  assert.equal(res.body.error, 'no_gmail_credential');
  assert.match(res.body.message, /Gmail OAuth2 API/);
});

it('creates an active relay with the Gmail credential whose webhook answers only with its secret', async () => {
  // A credential that was never authorized with Google, used by one workflow
  // so that this n8n (which refuses to list credentials) shows it.
  const gmail = await n8n.createCredential({
    name: 'Reports Gmail',
    type: 'gmailOAuth2',
    // The fields n8n's public API requires of this type.
    data: {
      serverUrl: 'https://accounts.google.com',
      clientId: 'test-client-id',
      clientSecret: 'test-client-secret',
      sendAdditionalBodyProperties: false,
      additionalBodyProperties: {},
    },
  });
  made.credentials.push(gmail.id);
  const user = await n8n.createWorkflow({
    name: 'Sends with Gmail',
    nodes: [
      {
        name: 'Gmail',
        type: 'n8n-nodes-base.gmail',
        typeVersion: 2.1,
        position: [0, 0],
        parameters: { sendTo: 'me@example.com', subject: 'x', message: 'y', options: {} },
        credentials: { gmailOAuth2: { id: gmail.id, name: gmail.name } },
      },
    ],
    connections: {},
    settings: {},
  });
  made.workflows.push(user.id);

  const res = await call('POST', '/api/reports/n8n-email-setup', { body: {} });
  assert.equal(res.status, 200, JSON.stringify(res.body));
  const relay = res.body;
  made.workflows.push(relay.workflowId);
  const stored = await n8n.getWorkflow(relay.workflowId);
  const webhook = stored.nodes.find((node) => node.type === 'n8n-nodes-base.webhook');
  made.credentials.push(webhook.credentials.httpHeaderAuth.id);

  assert.equal(relay.activated, true);
  assert.equal(relay.workflowUrl, `${N8N_URL}/workflow/${relay.workflowId}`);
  assert.deepEqual(relay.credential, { name: 'Reports Gmail' });
  assert.match(relay.webhookUrl, new RegExp(`^${N8N_URL}/webhook/tokenwarden-relay-[0-9a-f]{48}$`));
  assert.equal(stored.active, true);
  assert.equal(webhook.parameters.authentication, 'headerAuth');
  const senders = stored.nodes.filter((node) => node.type === 'n8n-nodes-base.gmail');
  assert.equal(senders.length, 2);
  for (const node of senders) assert.equal(node.credentials.gmailOAuth2.id, gmail.id);

  // Strangers are turned away before anything runs.
  assert.equal(await postToWebhook(relay.webhookUrl), 403);
  assert.equal(await postToWebhook(relay.webhookUrl, { 'x-tokenwarden-relay-secret': 'guess' }), 403);
  assert.equal(await relayRuns(relay.workflowId), 0);

  // The service sends the secret: n8n lets the mail in and the Gmail node runs
  // (and fails, this credential never having been authorized with Google).
  const saved = await call('PUT', '/api/report-settings', {
    body: { recipient: 'me@example.com', email: { provider: 'n8n-webhook', webhookUrl: relay.webhookUrl } },
  });
  assert.equal(saved.status, 200, JSON.stringify(saved.body));
  const sent = await call('POST', '/api/reports/test-email', { body: {} });
  assert.equal(sent.status, 502, JSON.stringify(sent.body));
  assert.doesNotMatch(sent.body.message, /403|[Aa]uthorization/);
  let runs = [];
  for (let i = 0; i < 50 && runs.length === 0; i++) {
    runs = await n8n.allExecutions({ workflowId: relay.workflowId });
    if (runs.length === 0) await new Promise((resolve) => setTimeout(resolve, 200));
  }
  assert.equal(runs.length, 1);
  const run = await n8n.getExecution(runs[0].id, true);
  const ran = Object.keys(run.data.resultData.runData);
  assert.ok(ran.includes('Send'), `nodes run: ${ran}`);
  assert.equal(run.data.resultData.runData['Attachments to files'][0].data.main[0][0].json.to, 'me@example.com');
});
