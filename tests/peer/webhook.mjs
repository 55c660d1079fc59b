// Calls an n8n webhook as a user's system would. n8n 2.x answers 404 for a
// moment after a workflow is activated, until it has registered the webhook, so
// a 404 is retried for a while; any other answer is returned at once.
const REGISTER_WAIT_MS = 30_000;

export async function postWebhook(url, body, headers = {}) {
  const deadline = Date.now() + REGISTER_WAIT_MS;
  for (;;) {
    const res = await fetch(url, {
      method: 'POST',
      headers: { 'content-type': 'application/json', ...headers },
      body: JSON.stringify(body),
    });
    const text = await res.text();
    if (res.status !== 404 || Date.now() > deadline) return { status: res.status, text };
    await new Promise((r) => setTimeout(r, 200));
  }
}
