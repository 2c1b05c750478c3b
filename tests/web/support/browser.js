// Headless Chromium (Debian's) driven by playwright-core, with the pages served from web/ over
// a loopback HTTP server, as the bridge serves them.
import { before, after } from 'node:test';
import { chromium } from 'playwright-core';
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
export const webRoot = path.join(root, 'web');
export const fakeShellPath = path.join(root, 'tests/web/support/fake-shell.js');

const MIME = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.png': 'image/png',
  '.json': 'application/json',
  '.svg': 'image/svg+xml',
};

export const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
  '--disable-quic',
  '--use-angle=swiftshader',
  '--enable-unsafe-swiftshader',
  // The browser's own toolbar and address-bar popup are pages too: left on, every new window
  // loads some four hundred of their files beside the page under test.
  '--disable-features=WebUIOmniboxPopup,WebUIToolbar,WebUIReloadButton,InitialWebUI',
];

function resolveFile(urlPath) {
  const clean = decodeURIComponent(urlPath.split('?')[0]);
  if (clean.startsWith('/vendor/three.module.js'))
    return path.join(root, 'node_modules/three/build/three.module.js');
  // Test-only pages (engine harness) live beside this file.
  if (clean.startsWith('/__support/')) {
    const support = path.join(root, 'tests/web/support');
    const file = path.normalize(path.join(support, clean.slice('/__support/'.length)));
    return file.startsWith(support) ? file : null;
  }
  const file = path.normalize(path.join(webRoot, clean === '/' ? '/index.html' : clean));
  return file.startsWith(webRoot) ? file : null;
}

// `handle(req, res)` may answer a request first (returning true), as the bridge's own routes do.
export async function startServer(handle = null) {
  const server = http.createServer((req, res) => {
    if (handle && handle(req, res)) return;
    const file = resolveFile(req.url);
    if (!file || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
      res.writeHead(404);
      res.end('not found');
      return;
    }
    res.writeHead(200, { 'content-type': MIME[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(res);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}`,
    close: () => {
      server.closeAllConnections();
      return new Promise((r) => server.close(r));
    },
  };
}

export async function launchBrowser() {
  return chromium.launch({ executablePath: '/usr/bin/chromium', args: CHROMIUM_ARGS });
}

// A page with the fake shell installed before any of its scripts run.
// `initScript` runs after the fake shell is installed, before the page's own scripts.
// Puts a context on Playwright's fake timers at `time`, paused there when `pauseAt` is given. Done
// before the context has a page: with a page open, each call is also run in it at once, and on a
// slow machine the clock installed at `time` has already moved past it when the pause arrives
// ("Cannot fast-forward to the past"). Recorded calls are replayed by every new document in order.
export async function installClock(context, { time, pauseAt }) {
  await context.clock.install({ time });
  if (pauseAt !== undefined) await context.clock.pauseAt(pauseAt);
}

// `clock` (options of clock.install) puts the page on Playwright's fake timers from the start;
// with `paused: true` as well, the clock stands still at `time` until the test runs it.
export async function openPage(browser, url, { label = 'main', viewport, locale, colorScheme, initScript, clock } = {}) {
  const context = await browser.newContext({
    viewport: viewport || { width: 560, height: 636 },
    ...(locale ? { locale } : {}),
    ...(colorScheme ? { colorScheme } : {}),
  });
  if (clock) await installClock(context, { time: clock.time, pauseAt: clock.paused ? clock.time : undefined });
  const page = await context.newPage();
  await page.addInitScript(`window.__fakeShellLabel = ${JSON.stringify(label)};`);
  await page.addInitScript({ path: fakeShellPath });
  if (initScript) await page.addInitScript(initScript);
  const errors = [];
  page.on('pageerror', (err) => errors.push(String(err)));
  await page.goto(url);
  return { page, context, errors };
}

// One static server and one browser for a test file, started before its first test and closed
// after its last: `const env = useBrowser();` then `env.server`, `env.browser` inside the tests.
export function useBrowser() {
  const env = { server: null, browser: null };
  before(async () => {
    env.server = await startServer();
    env.browser = await launchBrowser();
  });
  after(async () => {
    await env.browser?.close();
    await env.server?.close();
  });
  return env;
}

// ---- the fake shell, seen from the test --------------------------------------------------------

export const calls = (page, name) =>
  page.evaluate((n) => window.__fakeShell.calls.filter((c) => !n || c.cmd === n), name);
export const clearCalls = (page) => page.evaluate(() => (window.__fakeShell.calls.length = 0));
export const fire = (page, event, payload) =>
  page.evaluate(([e, p]) => window.__fakeShell.fire(e, p), [event, payload]);
export const wait = (page, ms) => page.evaluate((n) => new Promise((r) => setTimeout(r, n)), ms);
// Resolves once the page has sent `cmd` (by default the last call of the pet page's start).
export const sent = (page, cmd = 'get_app_version') =>
  page.waitForFunction((n) => window.__fakeShell.calls.some((c) => c.cmd === n), cmd);
