// Opens the pet window page with the fake shell, a fake window and monitor, and the recording
// stub engine in place of the character modules.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { fakeShellPath, installClock } from './browser.js';

const here = path.dirname(fileURLToPath(import.meta.url));
export const stubEnginePath = path.join(here, 'stub-engine.js');

// Runs in the page before its scripts: answers the window commands like the shell would, keeping
// the window's physical position in __fakeWin.
function installFakeWindow(setup) {
  const shell = window.__fakeShell;
  const w = (window.__fakeWin = { x: setup.position[0], y: setup.position[1], scale: setup.scale });
  const mon = setup.monitor;
  shell.handle('plugin:window|scale_factor', () => w.scale);
  shell.handle('plugin:window|outer_position', () => ({ x: w.x, y: w.y }));
  shell.handle('plugin:window|current_monitor', () =>
    mon
      ? {
          name: 'fake',
          scaleFactor: w.scale,
          position: { x: 0, y: 0 },
          size: { width: mon[2] * w.scale, height: (mon[3] + mon[1]) * w.scale },
          workArea: {
            position: { x: mon[0] * w.scale, y: mon[1] * w.scale },
            size: { width: mon[2] * w.scale, height: mon[3] * w.scale },
          },
        }
      : null,
  );
  shell.handle('plugin:window|primary_monitor', () => null);
  shell.handle('plugin:window|set_position', (a) => {
    w.x = a.value.x * w.scale;
    w.y = a.value.y * w.scale;
  });
  shell.handle('move_window', (a) => {
    w.x = a.x * w.scale;
    w.y = a.y * w.scale;
  });
  const answers = { accessibility_trusted: true, ...setup.answers };
  for (const [cmd, value] of Object.entries(answers)) shell.handle(cmd, () => value);
}

export async function openPetPage(browser, server, opts = {}) {
  const {
    viewport = { width: 560, height: 636 },
    shell = true,
    storage = {},
    stub = {},
    monitor = [0, 25, 1440, 875],
    position = [100, 100],
    scale = 1,
    answers = {},
    query = '',
    clock = false,
    realEngine = false,
    missing = [],
    deviceScaleFactor = 1,
    locale = 'en-US',
    path: pagePath = '/index.html',
    scripts = [], // more init scripts (paths), run before the page's own
    routes = [], // more [url pattern, route handler] pairs, registered before the page loads
  } = opts;
  const context = await browser.newContext({ viewport, deviceScaleFactor, locale });
  // time stands still until the test moves it
  if (clock) await installClock(context, { time: 1_000_000, pauseAt: 1_005_000 });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (err) => errors.push(String(err)));
  await page.addInitScript(
    ([seed, cfg]) => {
      if (!sessionStorage.getItem('__seeded')) {
        localStorage.clear();
        for (const [k, v] of Object.entries(seed)) localStorage.setItem(k, v);
        sessionStorage.setItem('__seeded', '1');
      }
      window.__stubEngineConfig = cfg;
    },
    [storage, stub],
  );
  if (shell) {
    await page.addInitScript({ path: fakeShellPath });
    await page.addInitScript(`(${installFakeWindow})(${JSON.stringify({ monitor, position, scale, answers })});`);
  }
  for (const file of scripts) await page.addInitScript({ path: file });
  if (!realEngine) {
    const body = fs.readFileSync(stubEnginePath, 'utf8');
    await page.route(/\/pet\/live3d-[a-z]+\.js$/, (route) =>
      route.fulfill({ status: 200, contentType: 'text/javascript', body }),
    );
  }
  for (const design of missing) {
    await page.route(new RegExp(`/pet/live3d-${design}\\.js$`), (route) => route.fulfill({ status: 404, body: '' }));
  }
  for (const [pattern, handler] of routes) await page.route(pattern, handler);
  await page.goto(`${server.url}${pagePath}${query}`);
  return { page, context, errors };
}

export const engines = (page) =>
  page.evaluate(() =>
    (window.__stubEngines || []).map((e) => ({
      id: e.id,
      frames: e.frames,
      disposed: e.disposed,
      theme: e.theme,
      blueprint: e.blueprint,
      blueprints: e.blueprints,
      presses: e.presses,
      releases: e.releases,
      pokes: e.pokes,
      last: e.last,
      qualities: e.qualities,
      badges: e.badges,
    })),
  );
