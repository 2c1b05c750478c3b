// Test-only page module for the desktop shell suite (tests/e2e/gtk.test.mjs). The suite serves
// this folder in place of the embedded pages and writes report.json beside it with the address
// of its loopback collector. Pages report what they see and take orders from the suite.
const shell = globalThis.__NIMBALO__;
const { report: REPORT, orders: ORDERS } = await (await fetch('./report.json')).json();

export const label = shell ? shell.label : '(no shell)';

export async function report(kind, data = null) {
  await fetch(REPORT, {
    method: 'POST',
    headers: { 'content-type': 'text/plain' },
    body: JSON.stringify({ label, kind, data }),
  });
}

export async function capture(fn) {
  try {
    return { ok: await fn() };
  } catch (err) {
    return { err: String(err && err.message ? err.message : err) };
  }
}

// Runs every order the suite sends to this window: {do, ...}.
export function takeOrders(handlers) {
  const poll = async () => {
    try {
      const res = await fetch(`${ORDERS}?label=${encodeURIComponent(label)}`);
      const order = await res.json();
      if (order && handlers[order.do]) await report(`done:${order.do}`, await capture(() => handlers[order.do](order)));
    } catch (err) {
      // the suite is gone; stop quietly
      return;
    }
    setTimeout(poll, 50);
  };
  poll();
}
