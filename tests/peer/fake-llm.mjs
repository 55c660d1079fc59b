// A small OpenAI-compatible chat-completions server on 127.0.0.1 that stands in
// for the LLM providers of the seeded n8n workflows. Its answers and token counts
// are deterministic, and it remembers every usage it reported so tests can
// compare n8n's recorded token sums with the truth.
//
// A request fails (HTTP 400, which clients do not retry) when a message contains
// "[fail:<model>]" naming the requested model, or "[fail:all]".
import { createServer } from 'node:http';

const FAIL_MARKER = /\[fail:([^\]\s]+)\]/g;

function messageText(content) {
  if (typeof content === 'string') return content;
  if (Array.isArray(content)) return content.map((part) => part?.text ?? '').join(' ');
  return '';
}

function promptText(body) {
  return (body.messages || []).map((m) => messageText(m.content)).join('\n');
}

function lastUserText(body) {
  const users = (body.messages || []).filter((m) => m.role === 'user');
  return users.length ? messageText(users[users.length - 1].content) : '';
}

function wordCount(text) {
  return text.split(/\s+/).filter(Boolean).length;
}

function shouldFail(prompt, model) {
  for (const [, target] of prompt.matchAll(FAIL_MARKER)) {
    if (target === 'all' || target === model) return true;
  }
  return false;
}

// Deterministic: the answer and both counts depend only on the model and the prompt.
function answerFor(body) {
  const model = String(body.model || 'unknown');
  const prompt = promptText(body);
  const question = lastUserText(body).replace(FAIL_MARKER, '').trim();
  const content = `Answer from ${model}: ${question.slice(0, 80) || 'hello'}`;
  const usage = {
    prompt_tokens: 10 + wordCount(prompt),
    completion_tokens: wordCount(content),
  };
  usage.total_tokens = usage.prompt_tokens + usage.completion_tokens;
  return { model, prompt, content, usage };
}

function completionId(seq) {
  return `chatcmpl-fake-${seq}`;
}

function sendJson(res, status, body) {
  const text = JSON.stringify(body);
  res.writeHead(status, { 'content-type': 'application/json', 'content-length': Buffer.byteLength(text) });
  res.end(text);
}

function sendCompletion(res, seq, answer) {
  sendJson(res, 200, {
    id: completionId(seq),
    object: 'chat.completion',
    created: Math.floor(Date.now() / 1000),
    model: answer.model,
    choices: [{ index: 0, message: { role: 'assistant', content: answer.content }, finish_reason: 'stop' }],
    usage: answer.usage,
  });
}

// Server-sent events in OpenAI's chunk format; with include_usage the last chunk
// carries the usage and no choices, as the real API does.
function sendStream(res, seq, answer, includeUsage) {
  res.writeHead(200, { 'content-type': 'text/event-stream', 'cache-control': 'no-cache' });
  const base = { id: completionId(seq), object: 'chat.completion.chunk', created: Math.floor(Date.now() / 1000), model: answer.model };
  const chunk = (choices, extra = {}) => res.write(`data: ${JSON.stringify({ ...base, choices, ...extra })}\n\n`);
  chunk([{ index: 0, delta: { role: 'assistant', content: '' }, finish_reason: null }]);
  for (const piece of answer.content.match(/\S+\s*/g) || []) {
    chunk([{ index: 0, delta: { content: piece }, finish_reason: null }]);
  }
  chunk([{ index: 0, delta: {}, finish_reason: 'stop' }]);
  if (includeUsage) chunk([], { usage: answer.usage });
  res.end('data: [DONE]\n\n');
}

function readBody(req) {
  return new Promise((resolve, reject) => {
    let data = '';
    req.setEncoding('utf8');
    req.on('data', (d) => (data += d));
    req.on('end', () => resolve(data));
    req.on('error', reject);
  });
}

export function startFakeLlm({ port = 0 } = {}) {
  const reports = [];
  const failures = [];
  let seq = 0;

  async function chatCompletions(req, res) {
    let body;
    try {
      body = JSON.parse(await readBody(req));
    } catch {
      return sendJson(res, 400, { error: { message: 'body is not JSON', type: 'invalid_request_error' } });
    }
    seq += 1;
    const answer = answerFor(body);
    if (shouldFail(answer.prompt, answer.model)) {
      failures.push({ seq, model: answer.model, at: new Date().toISOString() });
      return sendJson(res, 400, {
        error: { message: `fake provider refused model ${answer.model}`, type: 'invalid_request_error', code: 'fake_failure' },
      });
    }
    const stream = body.stream === true;
    reports.push({
      seq,
      model: answer.model,
      stream,
      promptTokens: answer.usage.prompt_tokens,
      completionTokens: answer.usage.completion_tokens,
      totalTokens: answer.usage.total_tokens,
      at: new Date().toISOString(),
    });
    if (stream) return sendStream(res, seq, answer, body.stream_options?.include_usage === true);
    return sendCompletion(res, seq, answer);
  }

  const routes = {
    'POST /v1/chat/completions': chatCompletions,
    'GET /v1/models': (req, res) =>
      sendJson(res, 200, {
        object: 'list',
        data: ['gpt-4o-mini', 'gpt-4o', 'gpt-4.1-mini'].map((id) => ({ id, object: 'model', owned_by: 'fake' })),
      }),
    'GET /_control/reports': (req, res) => sendJson(res, 200, { reports, failures }),
  };

  const server = createServer((req, res) => {
    const path = new URL(req.url, 'http://127.0.0.1').pathname;
    const route = routes[`${req.method} ${path}`];
    if (!route) return sendJson(res, 404, { error: { message: `no route ${req.method} ${path}` } });
    Promise.resolve()
      .then(() => route(req, res))
      .catch((e) => sendJson(res, 500, { error: { message: String(e) } }));
  });

  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => {
      const url = `http://127.0.0.1:${server.address().port}`;
      resolve({
        url,
        reports,
        failures,
        // Reports made after a given sequence number: the calls of one execution.
        reportsSince: (mark) => reports.filter((r) => r.seq > mark),
        mark: () => seq,
        stop: () => new Promise((r) => server.close(() => r())),
      });
    });
  });
}
