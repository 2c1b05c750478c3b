// The parts of a user's working day that the soak runs beside each other, each until `end`:
// typing in bursts with pauses, pointer motion and clicks, three agents cycling through working,
// waiting and done (a Claude Code log and a Codex session log that grow, and the custom status
// file), an agent's bubbles and tool calls (over the bridge and through `--mcp`), a poller of the
// bridge's state, the overlay page in Chromium reopened now and then, and the control centre, a
// widget and the report card opened and closed. Each counts what it did and what failed.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { bridgeEndpoint, DISPLAY, env, petPoint, petWindow, screenshot, sleep, treeTicks, xdo } from './desk.mjs';

// Counts of what the day did, by part: { done, failed, lastError }.
export const tally = {};
const count = (part, error) => {
  const t = (tally[part] ||= { done: 0, failed: 0, lastError: '' });
  if (error) {
    t.failed += 1;
    t.lastError = String(error.message || error).slice(0, 160);
  } else t.done += 1;
};

// Draws in [lo, hi) for one part of the day, the same sequence again in every 10 minutes from the
// part's start: the soak compares the app's CPU over two such stretches, and input drawn afresh
// for each would by itself set them apart by several per cent.
const STRETCH_MS = 10 * 60000;
function draws(seed) {
  const t0 = Date.now();
  let stretch = -1;
  let s = 0;
  return (lo, hi) => {
    const now = Math.floor((Date.now() - t0) / STRETCH_MS);
    if (now !== stretch) [stretch, s] = [now, seed];
    // mulberry32
    s = (s + 0x6d2b79f5) | 0;
    let t = Math.imul(s ^ (s >>> 15), 1 | s);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return lo + (((t ^ (t >>> 14)) >>> 0) / 4294967296) * (hi - lo);
  };
}

// While the windows are opened and closed, typing and pointer motion wait: both move or use the
// pointer. `strokes` counts the input commands under way, which the windows wait out.
let pointerBusy = false;
let strokes = 0;
const waitForPointer = async () => {
  while (pointerBusy) await sleep(200);
};
async function stroke(args) {
  await waitForPointer();
  strokes += 1;
  try {
    await xdo(args);
  } finally {
    strokes -= 1;
  }
}

// ---- input ----------------------------------------------------------------------------------------

// Bursts of 20 to 60 keys at 5 to 15 keys a second, with pauses of 2 to 20 s between them.
export async function typingBursts(end) {
  const keys = 'const total = items.reduce((sum, item) => sum + item.price, 0);'.split('').map((c) => (c === ' ' ? 'space' : c));
  const names = { '(': 'parenleft', ')': 'parenright', '=': 'equal', '.': 'period', ',': 'comma', ';': 'semicolon', '+': 'plus', '>': 'greater' };
  const pick = draws(1);
  let i = 0;
  while (Date.now() < end) {
    const gap = String(1 / pick(5, 15));
    const args = [];
    for (let k = Math.round(pick(20, 60)); k > 0; k--, i++) args.push('key', names[keys[i % keys.length]] || keys[i % keys.length], 'sleep', gap);
    await stroke(args);
    count('typing');
    await sleep(Math.min(pick(2000, 20000), Math.max(0, end - Date.now())));
  }
}

// Strokes of pointer motion across the screen's middle (50 moves a second for 2 to 8 s), a left
// click on the desktop after some of them, pauses of 1 to 10 s.
export async function pointerDay(end) {
  const pick = draws(2);
  let a = 0;
  while (Date.now() < end) {
    const args = [];
    const cx = pick(500, 1400);
    const cy = pick(300, 700);
    for (let k = Math.round(pick(100, 400)); k > 0; k--, a += 0.03) {
      args.push('mousemove', String(Math.round(cx + 300 * Math.cos(a))), String(Math.round(cy + 200 * Math.sin(a * 1.3))), 'sleep', '0.02');
    }
    if (pick(0, 1) < 0.3) args.push('mousemove', '40', '40', 'click', '1');
    await stroke(args);
    count('pointer');
    await sleep(Math.min(pick(1000, 10000), Math.max(0, end - Date.now())));
  }
}

// ---- agents through other tools' files ----------------------------------------------------------

const CYCLE_MS = 150000; // working 50 s, then done or waiting, then idle until the next cycle
const WORK_MS = 50000;
const SESSION_MS = 30 * 60000; // a new conversation log every half hour

const day = (t) => new Date(t).toISOString().slice(0, 10);
const append = (file, lines) => fs.appendFileSync(file, lines.map((l) => `${JSON.stringify(l)}\n`).join(''));

function claudeLines(file, n, t, phase) {
  const stamp = new Date(t).toISOString();
  const text = `第 ${n} 步：重构模块并运行测试 ${'x'.repeat(200)}`;
  if (phase === 'work' && n % 2 === 0) return append(file, [{ type: 'user', timestamp: stamp, message: { role: 'user', content: [{ type: 'tool_result', content: 'ok' }] } }]);
  append(file, [
    {
      type: 'assistant',
      timestamp: stamp,
      requestId: `req-${path.basename(file)}-${n}`,
      message: {
        id: `msg-${n}`,
        role: 'assistant',
        stop_reason: phase === 'work' ? 'tool_use' : 'end_turn',
        content: [{ type: 'text', text }],
        usage: { input_tokens: 1200, output_tokens: 340, cache_read_input_tokens: 5000, cache_creation_input_tokens: 100 },
      },
    },
  ]);
}

function codexLines(file, n, t, phase) {
  const timestamp = new Date(t).toISOString();
  if (phase === 'done') return append(file, [{ timestamp, type: 'event_msg', payload: { type: 'task_complete', last_agent_message: `完成第 ${n} 项任务` } }]);
  append(file, [
    { timestamp, type: 'response_item', payload: { type: 'function_call', name: 'shell', arguments: `{"cmd":"make test ${n}"}` } },
    { timestamp, type: 'event_msg', payload: { type: 'token_count', info: { last_token_usage: { input_tokens: 2000, cached_input_tokens: 1500, output_tokens: 300, total_tokens: 2300 } } } },
  ]);
}

// Claude Code and Codex at work in their logs (a line every 2 s while working, the turn's end after
// 50 s), a third agent in the custom status file (working, then waiting for the user), the three
// a third of a cycle apart.
export async function agentsThroughFiles(home, end) {
  const statusFile = path.join(home, '.config/nimbalo/ai-status.json');
  fs.mkdirSync(path.dirname(statusFile), { recursive: true });
  const t0 = Date.now();
  let session = -1;
  let claudeLog = '';
  let codexLog = '';
  let n = 0;
  const last = { claude: '', codex: '', custom: '' };
  while (Date.now() < end) {
    const now = Date.now();
    if (Math.floor((now - t0) / SESSION_MS) !== session) {
      session = Math.floor((now - t0) / SESSION_MS);
      claudeLog = path.join(home, '.claude/projects/-home-user-app', `soak-${session}.jsonl`);
      codexLog = path.join(home, '.codex/sessions', day(now).replaceAll('-', '/'), `rollout-soak-${session}.jsonl`);
      for (const f of [claudeLog, codexLog]) fs.mkdirSync(path.dirname(f), { recursive: true });
    }
    const phase = (offset) => ((now - t0 + offset) % CYCLE_MS < WORK_MS ? 'work' : 'rest');
    n += 1;
    try {
      const claude = phase(0);
      if (claude === 'work') claudeLines(claudeLog, n, now, 'work');
      else if (last.claude === 'work') claudeLines(claudeLog, n, now, 'done');
      last.claude = claude;
      const codex = phase(CYCLE_MS / 3);
      if (codex === 'work') codexLines(codexLog, n, now, 'work');
      else if (last.codex === 'work') codexLines(codexLog, n, now, 'done');
      last.codex = codex;
      const custom = phase((2 * CYCLE_MS) / 3);
      if (custom === 'work' && (n % 5 === 0 || last.custom !== 'work')) {
        fs.writeFileSync(statusFile, JSON.stringify([{ id: 'soak-bot', name: '夜班机器人', state: 'working', detail: `处理第 ${n} 批`, updated_at: now }]));
      } else if (custom === 'rest' && last.custom === 'work') {
        fs.writeFileSync(statusFile, JSON.stringify([{ id: 'soak-bot', name: '夜班机器人', state: 'attention', detail: '等你拍板', updated_at: now }]));
      }
      last.custom = custom;
      count('agent files');
    } catch (e) {
      count('agent files', e);
    }
    await sleep(Math.min(2000, Math.max(0, end - Date.now())));
  }
}

// ---- the bridge -----------------------------------------------------------------------------------

export function endpoint(home) {
  return JSON.parse(fs.readFileSync(bridgeEndpoint(home), 'utf8'));
}

function request(home, method, route, body) {
  const { port, token } = endpoint(home);
  return new Promise((resolve, reject) => {
    const req = http.request(
      { host: '127.0.0.1', port, path: route, method, headers: { authorization: `Bearer ${token}`, 'content-type': 'application/json' }, timeout: 10000 },
      (res) => {
        let text = '';
        res.on('data', (c) => (text += c));
        res.on('end', () => (res.statusCode === 200 ? resolve(text) : reject(new Error(`${route}: ${res.statusCode} ${text.slice(0, 80)}`))));
      },
    );
    req.on('timeout', () => req.destroy(new Error(`${route}: no answer in 10 s`)));
    req.on('error', reject);
    req.end(body);
  });
}

// `GET /api/state` every 2 s, as a streaming tool's poller does.
export async function pollState(home, end) {
  while (Date.now() < end) {
    await request(home, 'GET', '/api/state').then(() => count('state polls'), (e) => count('state polls', e));
    await sleep(2000);
  }
}

// A bubble every 10 s, from an agent that talks to the bridge directly.
export async function bubbles(home, end) {
  let n = 0;
  while (Date.now() < end) {
    n += 1;
    const body = JSON.stringify({ tool: 'pet_say', args: { text: `第 ${n} 轮测试全绿 ✅`, sender: 'Claude Code', tone: n % 3 ? 'info' : 'success', duration_ms: 6000 } });
    await request(home, 'POST', '/api/mcp', body).then(() => count('bubbles'), (e) => count('bubbles', e));
    await sleep(10000);
  }
}

const AGENT = { id: 'mcp-agent', name: '测试代理' };

// An MCP client (`nimbalo --mcp` over stdio) calling a tool every 10 s: its own agent's progress
// through working, waiting and done, and a reaction now and then.
export async function mcpAgent(bin, appEnv, end) {
  const { Client } = await import('@modelcontextprotocol/sdk/client/index.js');
  const { StdioClientTransport } = await import('@modelcontextprotocol/sdk/client/stdio.js');
  const client = new Client({ name: 'soak', version: '1.0.0' });
  await client.connect(new StdioClientTransport({ command: bin, args: ['--mcp'], env: appEnv, stderr: 'ignore' }));
  const calls = [
    { name: 'set_ai_progress', arguments: { ...AGENT, state: 'working', detail: '跑集成测试' } },
    { name: 'pet_react', arguments: { action: 'wave' } },
    { name: 'set_ai_progress', arguments: { id: AGENT.id, state: 'waiting', say: '需要你确认一下' } },
    { name: 'get_pet_state', arguments: {} },
    { name: 'set_ai_progress', arguments: { id: AGENT.id, state: 'done', detail: '全部通过' } },
    { name: 'set_ai_progress', arguments: { id: AGENT.id, state: 'idle' } },
  ];
  try {
    for (let i = 0; Date.now() < end; i++) {
      try {
        const r = await client.callTool(calls[i % calls.length]);
        count('mcp calls', r.isError ? new Error(JSON.stringify(r.content).slice(0, 120)) : null);
      } catch (e) {
        count('mcp calls', e);
      }
      await sleep(10000);
    }
  } finally {
    await client.close().catch(() => {});
  }
}

// What the MCP client's part leaves in the app's memory alone (its agent, not in any file), put
// into the app with the home `home`: the agent, idle.
export const mcpAgentIdle = (home) => request(home, 'POST', '/api/mcp', JSON.stringify({ tool: 'set_ai_progress', args: { ...AGENT, state: 'idle' } }));

// ---- the overlay in Chromium ----------------------------------------------------------------------

const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--no-first-run',
  '--use-angle=swiftshader',
  '--enable-unsafe-swiftshader',
];

// Chromium showing the overlay page at the documented 560 × 520, the page closed and opened again
// every `reopenMs`. `onBrowser` gets the browser's process id once it runs.
export async function overlay(home, end, reopenMs, onBrowser) {
  const { chromium } = await import('playwright-core');
  const running = new Set(treeTicks(process.pid).keys());
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: CHROMIUM_ARGS });
  const launched = [...treeTicks(process.pid).values()].find((p) => p.ppid === process.pid && !running.has(p.pid) && p.name.startsWith('chrom'));
  onBrowser(launched?.pid);
  const key = fs.readFileSync(path.join(home, '.config/nimbalo/bridge/obs.key'), 'utf8').trim();
  const { port } = endpoint(home);
  try {
    while (Date.now() < end) {
      const context = await browser.newContext({ viewport: { width: 560, height: 520 } });
      try {
        const page = await context.newPage();
        await page.goto(`http://127.0.0.1:${port}/obs#key=${key}`);
        await page.waitForSelector('canvas', { timeout: 60000 });
        count('overlay opens');
      } catch (e) {
        count('overlay opens', e);
      }
      await sleep(Math.min(reopenMs, Math.max(0, end - Date.now())));
      await context.close().catch(() => {});
    }
  } finally {
    await browser.close().catch(() => {});
  }
}

// ---- windows --------------------------------------------------------------------------------------

// Visible windows whose title begins with "Nimbalo", by title: { id, x, y, width, height }.
export function appWindows(display = DISPLAY) {
  const on = { env: { ...env, DISPLAY: display } };
  const ids = spawnSync('xdotool', ['search', '--onlyvisible', '--name', '^Nimbalo'], on).stdout?.toString().split('\n').filter(Boolean) || [];
  const out = {};
  for (const id of ids) {
    const name = spawnSync('xdotool', ['getwindowname', id], on).stdout?.toString().trim();
    const text = spawnSync('xdotool', ['getwindowgeometry', '--shell', id], on).stdout?.toString() || '';
    const [x, y, width, height] = ['X', 'Y', 'WIDTH', 'HEIGHT'].map((k) => Number(new RegExp(`^${k}=(\\d+)`, 'm').exec(text)?.[1]));
    if (name) out[name] = { id, x, y, width, height };
  }
  return out;
}

const CONTROL_CENTRE = 'Nimbalo · 控制中心';
// Points of the control centre's entries from its top-left corner: "生成今日战报" and the two widget
// tiles ("AI 额度卡片", "今日战况卡片").
const ENTRIES = { report: [69, 160], quota: [81, 224], zoma: [193, 224] };

async function until(check, ms) {
  const deadline = Date.now() + ms;
  while (Date.now() < deadline) {
    const v = check();
    if (v) return v;
    await sleep(500);
  }
  return null;
}

// Opens the control centre from a right click on the pet, clicks one of its entries, waits for the
// window that opens, and closes it (the window manager's close); the control centre closes with
// Escape and a click elsewhere.
async function openThroughControlCentre(entry) {
  const pet = petWindow();
  if (!pet) throw new Error('no pet window');
  const before = new Set(Object.keys(appWindows()));
  await xdo(['mousemove', ...petPoint(pet).map(String), 'click', '3']);
  const centre = await until(() => appWindows()[CONTROL_CENTRE], 15000);
  if (!centre) throw new Error('the control centre did not open');
  // its page may still be loading when the window shows: hover, then click, and click once more
  // when nothing opened
  const [dx, dy] = ENTRIES[entry];
  const point = [String(centre.x + dx), String(centre.y + dy)];
  const appeared = () => Object.entries(appWindows()).find(([name]) => !before.has(name) && name !== CONTROL_CENTRE);
  let opened = null;
  for (let attempt = 0; attempt < 2 && !opened; attempt++) {
    await sleep(3000);
    await xdo(['mousemove', ...point, 'sleep', '0.5', 'click', '1']);
    opened = await until(appeared, 15000);
  }
  if (!opened) {
    if (process.env.SOAK_OUT) screenshot(path.join(process.env.SOAK_OUT, `no-${entry}-${Date.now()}.png`));
    await xdo(['key', 'Escape']);
    await xdo(['mousemove', '40', '40', 'click', '1']);
    throw new Error(`nothing opened for ${entry} (windows: ${Object.keys(appWindows()).join(', ')})`);
  }
  // the control centre closes itself once an entry has opened its window, and that window has
  // the focus: an Escape now would close it at once (the report card closes on Escape)
  await until(() => !appWindows()[CONTROL_CENTRE], 5000);
  await xdo(['mousemove', '40', '40']);
  await sleep(8000);
  spawnSync('wmctrl', ['-i', '-c', opened[1].id], { env });
  if (!(await until(() => !appWindows()[opened[0]], 10000))) throw new Error(`"${opened[0]}" did not close`);
  return opened[0];
}

// Every `everyMs`: the report card, then each widget, each through the control centre.
export async function windows(end, everyMs, log) {
  while (Date.now() < end) {
    pointerBusy = true;
    while (strokes > 0) await sleep(200);
    try {
      for (const entry of Object.keys(ENTRIES)) {
        try {
          const name = await openThroughControlCentre(entry);
          count('windows opened', null);
          log(`opened and closed "${name}"`);
        } catch (e) {
          count('windows opened', e);
          await xdo(['key', 'Escape']);
        }
      }
    } finally {
      pointerBusy = false;
    }
    await sleep(Math.min(everyMs, Math.max(0, end - Date.now())));
  }
}
