// The pet page as the streaming overlay: served at /obs without the shell, fed by a small
// event-stream server that stands in for the bridge.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startServer, launchBrowser, webRoot } from '../support/browser.js';
import { assertBubbleHolds, bubbleBottomAboveHead, openPetPage, settledBubble } from '../support/pet-page.js';
import { STATS_PREFIX } from '../../../web/zoma-card.js';

const KEY = '0123456789abcdef0123456789ABCDEF';
const KEY_TOAST = '请在桌宠菜单复制专属 OBS 地址，再更新浏览器源';
const EVIL = '<img src=x onerror="window.__pwned=1">';
const CROWN = { name: '金冠', accessory: 'crown' };
const PIP = { id: 'pip-1', name: 'Pip', author: 'me', colors: { primary: '#ff8800' } };

const baseSnapshot = () => ({
  ok: true,
  skin: 'capybara',
  showKeyboard: true,
  privacy: false,
  shield: false,
  theme: null,
  customPet: null,
  aiStatuses: [],
  lastBubble: null,
});

// The bridge's side of the overlay: the page at /obs and an event stream at /events that starts
// with a snapshot and then carries whatever the test sends.
let bridge;
function newBridge(snapshot = baseSnapshot()) {
  bridge = { snapshot, streams: new Set(), requests: [] };
  return bridge;
}
const frame = (res, text) => res.write(`data: ${text}\n\n`);
function send(...messages) {
  for (const m of messages) for (const res of bridge.streams) frame(res, typeof m === 'string' ? m : JSON.stringify(m));
}
function dropStreams() {
  for (const res of bridge.streams) res.end();
  bridge.streams.clear();
}

function handle(req, res) {
  if (req.url === '/obs' || req.url === '/obs/') {
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
    res.end(fs.readFileSync(path.join(webRoot, 'index.html')));
    return true;
  }
  if (!req.url.startsWith('/events')) return false;
  bridge.requests.push(req.url);
  if (req.url !== `/events?key=${KEY}`) {
    res.writeHead(403, { 'content-type': 'application/json' });
    res.end('{"error":"forbidden"}');
    return true;
  }
  res.writeHead(200, { 'content-type': 'text/event-stream; charset=utf-8', 'cache-control': 'no-cache' });
  res.write('retry: 150\n\n');
  frame(res, JSON.stringify({ payload: bridge.snapshot, type: 'snapshot' }));
  bridge.streams.add(res);
  req.on('close', () => bridge.streams.delete(res));
  return true;
}

let server, browser;
before(async () => {
  server = await startServer(handle);
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await server?.close();
});

async function openOverlay({ snapshot, stub = {}, pagePath = '/obs', query = `#key=${KEY}`, storage, viewport = { width: 560, height: 520 } } = {}) {
  newBridge(snapshot);
  const opened = await openPetPage(browser, server, {
    shell: false,
    viewport,
    path: pagePath,
    query,
    storage,
    stub: { keepLast: true, ...stub },
  });
  await opened.page.waitForFunction(() => window.__stubEngines?.length > 0);
  return opened;
}
const pause = (ms) => new Promise((r) => setTimeout(r, ms));
// Deadlines of the waits below: generous, for a loaded machine; what they wait for comes at once
// on an idle one.
const DEADLINE_MS = 30000;
const connected = async (n = 1) => {
  const end = Date.now() + DEADLINE_MS;
  while (bridge.streams.size < n && Date.now() < end) await pause(25);
  assert.equal(bridge.streams.size, n, 'stream open');
};

// What the page shows, read in one go.
const look = (page) =>
  page.evaluate(() => {
    const engines = window.__stubEngines || [];
    const live = engines.filter((e) => !e.disposed).at(-1) || null;
    const bubble = document.getElementById('pet-bubble');
    const shown = bubble.classList.contains('show');
    return {
      made: engines.map((e) => e.id),
      live: live && live.id,
      themes: live && live.themes,
      accessory: live && live.theme ? live.theme.accessory : null,
      blueprint: live && live.blueprint ? live.blueprint.name : null,
      blueprints: live && live.blueprints,
      releases: live ? [...live.releases] : [],
      presses: live ? [...live.presses] : [],
      bubble: shown ? bubble.querySelector('.pb-text')?.textContent : null,
      sender: shown ? bubble.querySelector('.pb-sender')?.textContent ?? null : null,
      pills: [...document.querySelectorAll('#ai-bar .ai-pill:not(.leaving)')].map((p) => p.dataset.toolId),
      frame: live && live.last ? { mouseDown: live.last.mouseDown, shield: live.last.shield, showKeyboard: live.last.showKeyboard, screenPtr: live.last.screenPtr } : null,
      badge: live && live.last && live.last.keyBadge ? live.last.keyBadge.text : null,
      toast: document.getElementById('update-toast').hidden ? null : document.getElementById('update-toast').textContent,
    };
  });
async function until(page, pred, label) {
  const end = Date.now() + DEADLINE_MS;
  let last;
  while (Date.now() < end) {
    last = await look(page);
    if (pred(last)) return last;
    await pause(30);
  }
  assert.fail(`${label}: ${JSON.stringify(last)}`);
}

test('overlay start: the key from the fragment, the exact stream address, and what stays hidden', async () => {
  const rows = [
    ['/obs without a key', '/obs', '', true, []],
    ['/obs/ with the key', '/obs/', `#key=${KEY}`, false, [`/events?key=${KEY}`]],
    ['?obs=1 with a forced tier', '/index.html', `?obs=1&perf=low#key=${KEY}`, false, [`/events?key=${KEY}`]],
    ['an empty key', '/obs', '#key=', true, []],
  ];
  for (const [label, pagePath, query, needsKey, requests] of rows) {
    const { page, context, errors } = await openOverlay({ pagePath, query });
    if (requests.length) await connected();
    else await page.waitForFunction(() => !document.getElementById('update-toast').hidden);
    await pause(100);
    const dom = await page.evaluate(() => ({
      obs: document.body.classList.contains('obs-mode'),
      needsKey: document.body.classList.contains('obs-needs-key'),
      toastKind: document.getElementById('update-toast').classList.contains('error'),
      hidden: ['menu', 'drop-hint'].map((id) => getComputedStyle(document.getElementById(id)).display),
      storedSkin: localStorage.getItem('nimbalo.skin'),
    }));
    const seen = await look(page);
    assert.deepEqual(
      { ...dom, toast: seen.toast, live: seen.live },
      {
        obs: true,
        needsKey,
        toastKind: needsKey,
        hidden: ['none', 'none'],
        storedSkin: null,
        toast: needsKey ? `${KEY_TOAST}×` : null,
        live: 'capybara',
      },
      label,
    );
    assert.deepEqual(bridge.requests, requests, label);
    assert.deepEqual(errors, [], label);
    await context.close();
  }
});

test('snapshot and config messages set keyboard, statuses, bubble and appearance', async () => {
  const rows = [
    {
      label: 'snapshot with skin, pills and the last bubble',
      snapshot: {
        ...baseSnapshot(),
        skin: 'cat',
        showKeyboard: false,
        aiStatuses: [{ id: 'codex', name: 'Codex', state: 'working', detail: '跑测试' }],
        lastBubble: { action: 'say', text: '构建通过', sender: 'CI', tone: 'success', durationMs: 8000 },
      },
      send: [],
      want: (s) => s.live === 'cat' && s.bubble === '构建通过' && s.sender === 'CI' && s.pills.join() === 'codex' && s.frame?.showKeyboard === false,
    },
    {
      label: 'only showKeyboard false: skin and theme stay',
      snapshot: { ...baseSnapshot(), theme: CROWN },
      send: [{ type: 'config', showKeyboard: false }],
      // the snapshot's theme reaches the engine at its mount, and the config sets it no more
      want: (s) => s.frame?.showKeyboard === false && s.made.join() === 'capybara' && s.accessory === 'crown' && s.themes === 1,
    },
    {
      label: 'a later snapshot-like config with theme null removes the theme',
      snapshot: { ...baseSnapshot(), theme: CROWN },
      send: [{ type: 'config', skin: 'capybara', showKeyboard: true, privacy: false, theme: null, customPet: null }],
      want: (s) => s.accessory === null && s.made.join() === 'capybara',
    },
    {
      label: 'two skins back to back: the second ends live',
      stub: { delayMs: { cat: 250 } },
      send: [{ type: 'config', skin: 'cat' }, { type: 'config', skin: 'dimo' }],
      want: (s) => s.live === 'dimo' && s.made.join() === 'capybara,cat,dimo',
    },
    {
      label: 'a custom pet from the stream, without a toast',
      send: [{ type: 'config', skin: 'custom', showKeyboard: true, privacy: false, theme: null, customPet: PIP }],
      want: (s) => s.live === 'custom' && s.blueprint === 'Pip' && s.toast === null,
    },
    {
      label: 'a named skin replaces the custom pet',
      send: [{ type: 'config', skin: 'custom', customPet: PIP, theme: null }, { type: 'config', skin: 'capybara' }],
      want: (s) => s.live === 'capybara' && s.made.join() === 'capybara,custom,capybara',
    },
    {
      label: 'an unknown skin changes nothing',
      send: [{ type: 'config', skin: 'ghost' }, { type: 'mcp', payload: { action: 'say', text: 'still here' } }],
      want: (s) => s.live === 'capybara' && s.made.length === 1 && s.bubble === 'still here',
    },
  ];
  for (const { label, snapshot, stub, send: messages, want } of rows) {
    const { page, context, errors } = await openOverlay({ snapshot, stub });
    await connected();
    await pause(150);
    send(...messages);
    await until(page, want, label);
    if (label.includes('custom pet from')) {
      const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('nimbalo.customPets') || '[]').map((p) => p.name));
      assert.deepEqual(stored, ['Pip'], `${label}: kept in the overlay's own storage`);
    }
    assert.deepEqual(errors, [], label);
    await context.close();
  }
});

// The stream is asked before any engine is loaded, so the pet it names is the only engine the
// overlay loads; a stream that cannot answer leaves the stored (or default) pet.
test('the first pet the overlay loads is the one its snapshot names', async () => {
  const rows = [
    ['a built-in skin', { ...baseSnapshot(), skin: 'dimo' }, {}, `#key=${KEY}`, ['dimo']],
    ['a custom pet', { ...baseSnapshot(), skin: 'custom', customPet: PIP }, {}, `#key=${KEY}`, ['custom']],
    ['the skin the overlay shows already', { ...baseSnapshot(), skin: 'cat' }, { 'nimbalo.skin': 'cat' }, `#key=${KEY}`, ['cat']],
    ['a refused key', { ...baseSnapshot(), skin: 'dimo' }, {}, '#key=00000000000000000000000000000000', ['capybara']],
  ];
  for (const [label, snapshot, storage, query, want] of rows) {
    const { page, context, errors } = await openOverlay({ snapshot, storage, query });
    await until(page, (s) => s.live === want.at(-1), label);
    await pause(300);
    const modules = await page.evaluate(() =>
      performance.getEntriesByType('resource').map((e) => new URL(e.name).pathname).filter((p) => p.startsWith('/pet/live3d-')),
    );
    assert.deepEqual({ made: (await look(page)).made, modules }, { made: want, modules: want.map((d) => `/pet/live3d-${d}.js`) }, label);
    assert.deepEqual(errors, [], label);
    await context.close();
  }
});

test('a config that repeats what is shown rebuilds nothing: held keys, engine and theme stay', async () => {
  const rows = [
    ['built-in skin with a theme', { type: 'config', skin: 'cat', showKeyboard: true, privacy: false, theme: CROWN, customPet: null }, (s) => s.live === 'cat' && s.accessory === 'crown'],
    ['custom pet', { type: 'config', skin: 'custom', showKeyboard: true, privacy: false, theme: null, customPet: PIP }, (s) => s.live === 'custom' && s.blueprint === 'Pip'],
    ['skin alone', { type: 'config', skin: 'capybara' }, (s) => s.live === 'capybara'],
  ];
  for (const [label, config, shown] of rows) {
    const { page, context, errors } = await openOverlay();
    await connected();
    send(config);
    const first = await until(page, shown, label);
    send({ type: 'input', payload: { kind: 'keydown', label: 'a' } });
    await until(page, (s) => s.presses.includes('a'), `${label}: key held`);
    // the day's statistics of the key press are saved on their own timer, which a slow machine
    // only reaches while the repeats are sent
    await page.evaluate((stats) => {
      const stored = localStorage.setItem.bind(localStorage);
      window.__writes = 0;
      localStorage.setItem = (k, v) => {
        if (!k.startsWith(stats)) window.__writes++;
        stored(k, v);
      };
    }, STATS_PREFIX);
    for (let i = 0; i < 4; i++) send(config);
    send({ type: 'mcp', payload: { action: 'say', text: 'after the repeats' } });
    await until(page, (s) => s.bubble === 'after the repeats', label);
    await pause(200);
    const after = await look(page);
    assert.deepEqual(
      { made: after.made, themes: after.themes, blueprints: after.blueprints, releases: after.releases, writes: await page.evaluate(() => window.__writes) },
      { made: first.made, themes: first.themes, blueprints: first.blueprints, releases: [], writes: 0 },
      label,
    );
    assert.deepEqual(errors, [], label);
    await context.close();
  }
});

test('input, pointer, shield, ai and mcp messages reach the pet', async () => {
  const { page, context, errors } = await openOverlay();
  await connected();
  const size = await page.evaluate(() => [screen.width, screen.height]);
  const steps = [
    ['key down strikes the key and names it', [{ type: 'input', payload: { kind: 'keydown', label: 'k' } }], (s) => s.presses.includes('k') && s.badge === 'K'],
    ['key up releases it', [{ type: 'input', payload: { kind: 'keyup', label: 'k' } }], (s) => s.releases.includes('k')],
    ['a masked key presses nothing', [{ type: 'input', payload: { kind: 'keydown', label: '' } }, { type: 'mcp', payload: { action: 'say', text: 'm' } }], (s) => s.bubble === 'm' && s.presses.join() === 'k'],
    ['mouse down reaches for the mouse', [{ type: 'input', payload: { kind: 'mousedown', label: '', button: 'right' } }], (s) => s.frame?.mouseDown === true],
    ['mouse up lets go', [{ type: 'input', payload: { kind: 'mouseup', label: '', button: 'right' } }], (s) => s.frame?.mouseDown === false],
    ['pointer at the top-right corner of the screen', [{ type: 'pointer', payload: { x: size[0], y: 0 } }], (s) => s.frame?.screenPtr?.x === 1 && s.frame.screenPtr.y === -1],
    ['pointer in the middle', [{ type: 'pointer', payload: { x: size[0] / 2, y: size[1] / 2 } }], (s) => s.frame?.screenPtr?.x === 0 && s.frame.screenPtr.y === 0],
    ['pointer beyond the screen is clamped', [{ type: 'pointer', payload: { x: -5000, y: 99999 } }], (s) => s.frame?.screenPtr?.x === -1 && s.frame.screenPtr.y === 1],
    ['a pointer without coordinates is ignored', [{ type: 'pointer', payload: { x: null, y: null } }, { type: 'mcp', payload: { action: 'say', text: 'p' } }], (s) => s.bubble === 'p' && s.frame?.screenPtr?.y === 1],
    ['shield up hides the bubble and refuses new ones', [{ type: 'shield', active: true }, { type: 'mcp', payload: { action: 'say', text: 'secret' } }], (s) => s.frame?.shield === true && s.bubble === null],
    ['keys do nothing under the shield', [{ type: 'input', payload: { kind: 'keydown', label: 'q' } }, { type: 'pointer', payload: { x: 0, y: 0 } }], (s) => s.frame?.screenPtr?.y === -1 && !s.presses.includes('q')],
    ['shield down', [{ type: 'shield', active: false }, { type: 'mcp', payload: { action: 'say', text: 'back', sender: 'Claude Code' } }], (s) => s.frame?.shield === false && s.bubble === 'back' && s.sender === 'Claude Code'],
    ['ai list shows pills', [{ type: 'ai', payload: [{ id: 'claude', name: 'Claude Code', state: 'working', detail: '编写测试' }, { id: 'orca', name: 'Orca', state: 'idle', detail: '' }] }], (s) => s.pills.join() === 'claude'],
    ['ai list without the tool lets the pill leave', [{ type: 'ai', payload: [] }], (s) => s.pills.length === 0],
    ['a react with a message', [{ type: 'mcp', payload: { action: 'react', reaction: 'celebrate', message: '好耶', sender: null } }], (s) => s.bubble === '好耶'],
    ['privacy from a config hides bubble texts', [{ type: 'config', privacy: true }, { type: 'mcp', payload: { action: 'say', text: 'token 1234', sender: 'Bot' } }], (s) => s.bubble === '收到一条新消息' && s.sender === null],
  ];
  for (const [label, messages, want] of steps) {
    send(...messages);
    await until(page, want, label);
  }
  assert.deepEqual(errors, []);
  await context.close();
});

test('privacy from a snapshot releases held keys first; no badge while it is on', async () => {
  const { page, context, errors } = await openOverlay();
  await connected();
  send({ type: 'input', payload: { kind: 'keydown', label: 'a' } });
  await until(page, (s) => s.presses.includes('a') && s.badge === 'A', 'held');
  send({ type: 'config', privacy: true });
  await until(page, (s) => s.releases.includes('a') && s.badge === null, 'released');
  send({ type: 'input', payload: { kind: 'keydown', label: 'b' } });
  const s = await until(page, (x) => x.presses.includes('b'), 'pressed under privacy');
  await pause(400);
  assert.equal((await look(page)).badge, null);
  assert.deepEqual(s.releases, ['a']);
  assert.deepEqual(errors, []);
  await context.close();
});

test('outside text reaches the overlay only as text', async () => {
  const snapshot = {
    ...baseSnapshot(),
    aiStatuses: [{ id: 'x-tool', name: EVIL, state: 'attention', detail: EVIL }],
  };
  const { page, context, errors } = await openOverlay({ snapshot });
  await connected();
  const rows = [
    ['bubble text and sender', { type: 'mcp', payload: { action: 'say', text: EVIL, sender: EVIL } }, EVIL, EVIL],
    ['react message and sender', { type: 'mcp', payload: { action: 'react', reaction: 'wave', message: `${EVIL}!`, sender: `${EVIL}.` } }, `${EVIL}!`, `${EVIL}.`],
    ['last bubble of a snapshot', { type: 'snapshot', payload: { ...snapshot, lastBubble: { action: 'say', text: `${EVIL}?`, sender: 'a' } } }, `${EVIL}?`, 'a'],
  ];
  for (const [label, msg, text, sender] of rows) {
    send(msg);
    const s = await until(page, (x) => x.bubble === text, label);
    const dom = await page.evaluate(() => ({
      images: document.querySelectorAll('#pet-bubble *:not(span), #ai-bar img').length,
      pill: document.querySelector('#ai-bar .ai-name')?.textContent,
      detail: document.querySelector('#ai-bar .ai-track')?.textContent,
      pwned: window.__pwned ?? null,
    }));
    assert.deepEqual({ ...dom, sender: s.sender }, { images: 0, pill: EVIL, detail: EVIL, pwned: null, sender }, label);
  }
  assert.deepEqual(errors, []);
  await context.close();
});

test('a stream error lets go of keys and buttons; the reconnect snapshot repeats the last bubble', async () => {
  const snapshot = { ...baseSnapshot(), lastBubble: { action: 'say', text: '上一条', sender: 'Bot', durationMs: 1500 } };
  const { page, context, errors } = await openOverlay({ snapshot });
  await connected();
  await until(page, (s) => s.bubble === '上一条', 'first bubble');
  send({ type: 'input', payload: { kind: 'keydown', label: 'a' } }, { type: 'input', payload: { kind: 'mousedown', label: '', button: 'left' } });
  await until(page, (s) => s.presses.includes('a') && s.frame?.mouseDown === true, 'held');
  await until(page, (s) => s.bubble === null, 'bubble timed out');
  dropStreams();
  await until(page, (s) => s.releases.includes('a') && s.frame?.mouseDown === false, 'released on error');
  await connected();
  await until(page, (s) => s.bubble === '上一条', 'bubble again after the reconnect');
  assert.equal(bridge.requests.length, 2);
  assert.deepEqual(errors, []);
  await context.close();
});

test('unreadable messages are ignored; a refused key asks for the address like a missing one', async () => {
  const { page, context, errors } = await openOverlay();
  await connected();
  send('{broken', 'null', '42', '"text"', '[1,2]', { type: 'mcp' }, { type: 'input' }, { type: 'snapshot' }, { type: 'ai', payload: 'x' });
  send({ type: 'mcp', payload: { action: 'say', text: 'ok' } });
  await until(page, (s) => s.bubble === 'ok', 'a good message after the bad ones');
  assert.deepEqual(errors, []);
  await context.close();

  const refused = await openOverlay({ query: '#key=00000000000000000000000000000000' });
  await refused.page.waitForFunction(() => window.__stubEngines[0].frames > 2);
  await refused.page.waitForFunction(() => !document.getElementById('update-toast').hidden);
  await pause(600);
  assert.deepEqual(bridge.requests, ['/events?key=00000000000000000000000000000000'], 'no retry after 403');
  assert.equal((await look(refused.page)).toast, `${KEY_TOAST}×`);
  assert.equal(await refused.page.evaluate(() => document.body.classList.contains('obs-needs-key')), true);
  assert.deepEqual(refused.errors, []);
  await refused.context.close();
});

test('three agents at 560 x 520: every pill shows beside the head, the waiting one first, also under a bubble', async () => {
  const aiStatuses = [
    { id: 'codex', name: 'Codex', state: 'working', detail: '正在改 src/app.ts', installed: true },
    { id: 'trae', name: 'Trae', state: 'attention', detail: '已完成 · 测试通过', installed: true },
    { id: 'claude', name: 'Claude Code', state: 'attention', detail: '待确认 · 写入文件？', installed: true },
  ];
  const { page, context, errors } = await openOverlay({ snapshot: { ...baseSnapshot(), skin: 'cat', aiStatuses } });
  await connected();
  const bar = () =>
    page.evaluate(() => {
      const b = document.getElementById('ai-bar');
      const shown = [...b.querySelectorAll('.ai-pill')].filter((p) => !p.hidden && !p.classList.contains('leaving'));
      const bubble = document.getElementById('pet-bubble');
      const box = (el) => {
        const r = el.getBoundingClientRect();
        return [r.left, r.top, r.right, r.bottom];
      };
      return {
        yielded: b.classList.contains('is-yielded') || getComputedStyle(b).opacity === '0',
        ids: shown.sort((x, y) => x.getBoundingClientRect().top - y.getBoundingClientRect().top).map((p) => p.dataset.toolId || 'more'),
        badge: shown[0]?.querySelector('.ai-badge')?.textContent,
        boxes: shown.map(box),
        bubble: bubble.classList.contains('show') ? box(bubble) : null,
      };
    });
  await page.waitForFunction(() => document.querySelectorAll('#ai-bar .ai-pill:not([hidden])').length === 3);
  let b = await bar();
  assert.deepEqual(b.ids.slice(0, 1), ['claude'], JSON.stringify(b));
  assert.equal(b.badge, '待拍板');
  assert.deepEqual([...b.ids].sort(), ['claude', 'codex', 'trae']);
  assert.equal(b.yielded, false);
  // beside the head: inside the window, left of the pet's middle
  for (const [l, t, r, bt] of b.boxes) assert.ok(l >= 0 && t >= 0 && r <= 280 - 112 + 1 && bt <= 360, `pill at ${[l, t, r, bt]}`);

  send({ type: 'mcp', payload: { action: 'say', text: '我改好了登录页，等你看一眼', sender: 'Codex' } });
  // once the bubble has come in and the bar moved: pills and bubble apart
  await page
    .waitForFunction(() => {
      const bubble = document.getElementById('pet-bubble');
      if (!bubble.classList.contains('show')) return false;
      const q = bubble.getBoundingClientRect();
      return [...document.querySelectorAll('#ai-bar .ai-pill:not([hidden])')].every((p) => {
        const r = p.getBoundingClientRect();
        return r.right <= q.left || r.left >= q.right || r.bottom <= q.top || r.top >= q.bottom;
      });
    }, null, { timeout: DEADLINE_MS })
    .catch(() => {});
  b = await bar();
  assert.equal(b.yielded, false, 'the pills stay while the bubble shows');
  assert.ok(b.ids.includes('claude'), JSON.stringify(b));
  const [bl, bt, br, bb] = b.bubble;
  for (const [l, t, r, btm] of b.boxes) assert.ok(r <= bl || l >= br || btm <= bt || t >= bb, `pill ${[l, t, r, btm]} clear of the bubble ${b.bubble}`);
  assert.deepEqual(errors, []);
  await context.close();
});

test('a lone waiting pill in the overlay stands beside the cat\'s head, clear of its ears', async () => {
  const aiStatuses = [{ id: 'claude', name: 'Claude Code', state: 'attention', detail: '待确认 · 写入文件？', installed: true }];
  const { page, context, errors } = await openOverlay({ snapshot: { ...baseSnapshot(), skin: 'cat', aiStatuses } });
  await connected();
  await page.waitForFunction(() => document.querySelectorAll('#ai-bar .ai-pill:not([hidden])').length === 1);
  const r = await page.evaluate(() => {
    const b = document.querySelector('#ai-bar .ai-pill').getBoundingClientRect();
    return [b.left, b.top, b.right, b.bottom];
  });
  assert.ok(r[0] >= 0 && r[2] <= 280 - 112 + 1, `beside the head: ${r}`);
  assert.deepEqual(errors, []);
  await context.close();
});

test('an agent\'s bubble holds its sender and text in every browser-source size, also right under the top edge', async () => {
  const short = '我改好了登录页，等你看一眼';
  // the longest text an agent may send: 160 characters
  const long = '登录页改好了，typography gjpqy 也要完整显示。'.repeat(6).slice(0, 160);
  const aiStatuses = [
    { id: 'codex', name: 'Codex', state: 'working', detail: '正在改 src/app.ts', installed: true },
    { id: 'trae', name: 'Trae', state: 'attention', detail: '已完成 · 测试通过', installed: true },
    { id: 'claude', name: 'Claude Code', state: 'attention', detail: '待确认 · 写入文件？', installed: true },
  ];
  const rows = [
    [560, 520, 'cat', aiStatuses],
    [560, 520, 'capybara', []],
    [280, 260, 'cat', aiStatuses],
    [1120, 1040, 'cat', aiStatuses],
  ];
  assert.equal(long.length, 160);
  for (const [w, h, skin, statuses] of rows) {
    const { page, context, errors } = await openOverlay({ snapshot: { ...baseSnapshot(), skin, aiStatuses: statuses }, viewport: { width: w, height: h } });
    await connected();
    for (const text of [short, long]) {
      send({ type: 'mcp', payload: { action: 'say', text, sender: 'Codex', durationMs: 60000 } });
      const b = await settledBubble(page, text);
      assertBubbleHolds(b, { w, h, bottom: bubbleBottomAboveHead(w, h, skin), label: `${w}x${h} ${skin} ${text.length}` });
    }
    assert.deepEqual(errors, []);
    await context.close();
  }
});

test('a small overlay shows the most urgent card whole and folds the rest; a wide one gives names their width', async () => {
  const tools = ['codex', 'trae', 'devin', 'orca', 'workbuddy', 'antigravity', 'doubao'];
  const many = (n) => [
    ...tools.slice(0, n - 1).map((id) => ({ id, name: id, state: 'working', detail: '正在改 src/app.ts', installed: true })),
    { id: 'claude', name: 'Claude Code', state: 'attention', detail: '待确认 · 写入文件？', installed: true },
  ];
  const rows = [
    [280, 260, 3],
    [280, 260, 8],
    [360, 340, 3],
    [360, 340, 8],
  ];
  for (const [w, h, n] of rows) {
    const { page, context, errors } = await openOverlay({ snapshot: { ...baseSnapshot(), skin: 'cat', aiStatuses: many(n) }, viewport: { width: w, height: h } });
    await connected();
    await page.waitForFunction(() => document.querySelector('#ai-bar .ai-pill[data-tool-id="claude"]:not([hidden])'), null, { timeout: DEADLINE_MS });
    await pause(400);
    const b = await page.evaluate(() =>
      [...document.querySelectorAll('#ai-bar .ai-pill')]
        .filter((p) => !p.hidden && !p.classList.contains('leaving'))
        .map((p) => {
          const r = p.getBoundingClientRect();
          return { id: p.dataset.toolId || 'more', attention: p.classList.contains('attention'), name: p.querySelector('.ai-name').textContent, box: [r.left, r.top, r.right, r.bottom] };
        }),
    );
    const at = `${w}x${h}, ${n} agents: ${JSON.stringify(b)}`;
    assert.equal(b[0].id, 'claude', `${at}: the waiting card first`);
    const more = b.find((p) => p.id === 'more');
    const hiddenCount = n - b.filter((p) => p.id !== 'more').length;
    if (hiddenCount) assert.equal(more?.name, `+${hiddenCount}`, at);
    for (const p of b) assert.ok(p.box[0] >= -0.5 && p.box[1] >= -0.5 && p.box[2] <= w + 0.5 && p.box[3] <= h + 0.5, `${at}: ${p.id} inside`);
    assert.deepEqual(errors, []);
    await context.close();
  }
  // 560 x 520: the cards beside the head hold the names whole
  const { page, context, errors } = await openOverlay({ snapshot: { ...baseSnapshot(), skin: 'cat', aiStatuses: many(3) } });
  await connected();
  await page.waitForFunction(() => document.querySelectorAll('#ai-bar .ai-pill:not([hidden])').length === 3, null, { timeout: DEADLINE_MS });
  await pause(400);
  const cut = await page.evaluate(() => [...document.querySelectorAll('#ai-bar .ai-name')].filter((e) => e.scrollWidth > e.clientWidth).map((e) => e.textContent));
  assert.deepEqual(cut, [], 'no name cut');
  assert.deepEqual(errors, []);
  await context.close();
});
