// A pass-through in front of n8n that notes every request the backend sends
// it, so a test or benchmark can count them. While `proxy.cutOff(url)` says
// so, a request is cut off as an unreachable n8n's would be.
import { createServer, request } from 'node:http';

export function startCountingProxy(targetUrl) {
  const proxy = { requests: [], cutOff: () => false };
  const server = createServer((req, res) => {
    proxy.requests.push(`${req.method} ${req.url}`);
    if (proxy.cutOff(req.url)) {
      res.destroy();
      return;
    }
    const upstream = request(`${targetUrl}${req.url}`, { method: req.method, headers: req.headers }, (reply) => {
      res.writeHead(reply.statusCode, reply.headers);
      reply.pipe(res);
    });
    upstream.on('error', () => res.destroy());
    req.pipe(upstream);
  });
  return new Promise((resolve) =>
    server.listen(0, '127.0.0.1', () => {
      proxy.url = `http://127.0.0.1:${server.address().port}`;
      proxy.stop = () => new Promise((r) => server.close(r));
      resolve(proxy);
    }),
  );
}
