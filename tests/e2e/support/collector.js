// The loopback collector of the desktop suites: pages POST what they see to /report and fetch
// the suite's orders for their window from /orders (see gtk-pages/harness.js).
import http from 'node:http';

// Collects what the pages report and hands them the suite's orders.
export function startCollector() {
  const reports = [];
  const orders = new Map(); // label -> queue
  const waiters = new Set();
  const strays = [];
  const server = http.createServer((req, res) => {
    const cors = { 'access-control-allow-origin': '*', 'content-type': 'application/json' };
    const url = new URL(req.url, 'http://127.0.0.1');
    if (req.method === 'POST' && url.pathname === '/report') {
      let body = '';
      req.on('data', (c) => (body += c));
      req.on('end', () => {
        reports.push(JSON.parse(body));
        for (const w of [...waiters]) w();
        res.writeHead(200, cors).end('null');
      });
      return;
    }
    if (url.pathname === '/orders') {
      const queue = orders.get(url.searchParams.get('label')) || [];
      res.writeHead(200, cors).end(JSON.stringify(queue.shift() ?? null));
      return;
    }
    strays.push(req.url);
    res.writeHead(200, { 'content-type': 'text/html' }).end('<p>a page from elsewhere</p>');
  });
  return new Promise((resolve) =>
    server.listen(0, '127.0.0.1', () => {
      const base = `http://127.0.0.1:${server.address().port}`;
      resolve({
        base,
        reports,
        strays,
        order(label, o) {
          if (!orders.has(label)) orders.set(label, []);
          orders.get(label).push(o);
        },
        // The first report (after `from`) matching label and kind.
        async wait(label, kind, from = 0, ms = 60000) {
          const find = () => reports.slice(from).find((r) => r.label === label && r.kind === kind);
          const deadline = Date.now() + ms;
          while (!find()) {
            if (Date.now() > deadline) throw new Error(`no "${kind}" report from ${label}; got ${JSON.stringify(reports)}`);
            await new Promise((r) => {
              const done = () => (waiters.delete(done), r());
              waiters.add(done);
              setTimeout(done, 200);
            });
          }
          return find();
        },
        close: () => new Promise((r) => server.close(r)),
      });
    }),
  );
}
