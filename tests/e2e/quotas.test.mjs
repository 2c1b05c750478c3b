// The quota board as agents read it from the real binary without a display: a home folder with a
// Codex sign-in and session and the quota-tracking tool's file, read over GET /api/quotas and the
// MCP tool `get_ai_quotas` (through `nimbalo --mcp`). The fixtures hold sentinel secrets that must
// appear in no reply, log line or stored file.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFile } from 'node:child_process';
import { promisify } from 'node:util';
import fs from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { binary, freePort, headlessEnv, waitForFile } from './support/headless-app.js';

const run = promisify(execFile);
const SENTINELS = ['SENTINEL-ACCESS-e2e-41f0', 'SENTINEL-REFRESH-e2e-9a7c', 'SENTINEL-SIG-e2e-77b2', 'SENTINEL-KIRO-e2e-c3d1'];

let home, port, app, client;

const b64url = (text) => Buffer.from(text).toString('base64url');

async function put(rel, text) {
  const file = path.join(home, rel);
  await fs.mkdir(path.dirname(file), { recursive: true });
  await fs.writeFile(file, text);
}

async function writeFixtures() {
  const now = Date.now();
  const claims = {
    email: 'dev@corp.io',
    'https://api.openai.com/auth': {
      chatgpt_plan_type: 'plus',
      chatgpt_account_id: 'acc-e2e',
      organizations: [{ is_default: true, title: 'Personal' }],
    },
  };
  const idToken = `${b64url('{"alg":"none"}')}.${b64url(JSON.stringify(claims))}.${b64url(SENTINELS[2])}`;
  await put('.codex/auth.json', JSON.stringify({
    auth_mode: 'chatgpt',
    tokens: { id_token: idToken, access_token: SENTINELS[0], refresh_token: SENTINELS[1], account_id: 'acc-e2e' },
  }));
  const rateLine = {
    timestamp: new Date(now - 60_000).toISOString(),
    type: 'event_msg',
    payload: {
      type: 'token_count',
      info: { last_token_usage: { input_tokens: 900, output_tokens: 100, total_tokens: 1000 } },
      rate_limits: {
        primary: { used_percent: 25, window_minutes: 300, resets_at: Math.floor((now + 3_600_000) / 1000) },
        secondary: { used_percent: 60, window_minutes: 10080, resets_at: Math.floor((now + 86_400_000) / 1000) },
        plan_type: 'plus',
      },
    },
  };
  await put('.codex/sessions/2026/12/17/rollout-a.jsonl', JSON.stringify(rateLine) + '\n');
  await put('.config/tessik/quotas.json', JSON.stringify({
    'claude-code/alice@home.net': {
      quota: {
        plan: 'max',
        windows: [{ name: '5h', used: 40, resetsAt: new Date(now + 7_200_000).toISOString() }],
        secret: SENTINELS[0],
      },
    },
  }));
  await put('.aws/sso/cache/kiro-auth-token.json', JSON.stringify({ accessToken: SENTINELS[3], provider: 'Github' }));
}

before(async () => {
  home = await fs.mkdtemp(path.join(os.tmpdir(), 'nimbalo-e2e-quotas-'));
  port = await freePort();
  await writeFixtures();
  const env = headlessEnv(home, port);
  delete env.XDG_CONFIG_HOME;
  delete env.XDG_DATA_HOME;
  app = spawn(binary, [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  app.stderrText = '';
  app.stderr.on('data', (d) => (app.stderrText += d));
  await waitForFile(path.join(home, '.config/nimbalo/bridge/mcp.json'));
  client = new Client({ name: 'nimbalo-e2e-quotas', version: '1.0.0' });
  const transport = new StdioClientTransport({ command: binary, args: ['--mcp'], env, stderr: 'pipe' });
  transport.stderrText = '';
  transport.stderr?.on('data', (d) => (transport.stderrText += d));
  client.transportLog = transport;
  await client.connect(transport);
});

after(async () => {
  await client?.close();
  app?.kill('SIGKILL');
  if (home) await fs.rm(home, { recursive: true, force: true });
});

function checkSummary(summary) {
  assert.equal(summary.ok, true);
  assert.equal(summary.pure_local, true);
  const byProvider = Object.fromEntries(summary.items.map((it) => [it.provider, it]));
  const codex = byProvider.codex;
  assert.ok(codex, JSON.stringify(summary));
  assert.match(codex.id, /^quota-[0-9a-f]{16}$/);
  assert.equal(codex.account_label, 'de***@corp.io');
  assert.equal(codex.remaining_pct, 75);
  assert.equal(codex.source, 'local-live');
  assert.equal(codex.plan, 'Plus · 5h 窗');
  const tessik = byProvider.claude;
  assert.ok(tessik, JSON.stringify(summary));
  assert.equal(tessik.account_label, 'al***@home.net');
  assert.equal(tessik.remaining_pct, 60);
  assert.equal(tessik.plan, 'Max · 5h 窗');
  assert.equal(tessik.name, 'Claude Code');
  // Offered accounts (the Kiro sign-in) are not part of what agents read.
  assert.equal(byProvider.kiro, undefined);
  for (const it of summary.items) assert.deepEqual(Object.keys(it).sort(), [
    'account_label', 'id', 'is_active', 'name', 'plan', 'provider', 'quota_known', 'remaining_pct',
    'reset_at_ms', 'reset_card', 'source', 'stale', 'used_today_tokens',
  ]);
  assert.ok(summary.items.some((it) => it.id === summary.recommendation.primary_id));
}

function assertNoSentinel(text, where) {
  for (const s of SENTINELS) assert.ok(!text.includes(s), `${s} leaked into ${where}`);
}

test('GET /api/quotas answers with the discovered Codex and quota-file items', async () => {
  const token = JSON.parse(await fs.readFile(path.join(home, '.config/nimbalo/bridge/mcp.json'), 'utf8')).token;
  const { stdout } = await run('curl', [
    '-sS', '--noproxy', '*', '-H', `Authorization: Bearer ${token}`, '-w', '\n%{http_code}',
    `http://127.0.0.1:${port}/api/quotas`,
  ]);
  const [body, status] = stdout.split('\n');
  assert.equal(status, '200', body);
  checkSummary(JSON.parse(body));
  assertNoSentinel(body, 'the route');
});

test('the MCP tool get_ai_quotas answers the same board, ids stable within the run', async () => {
  const first = await client.callTool({ name: 'get_ai_quotas', arguments: {} });
  assert.equal(first.isError, false, first.content?.[0]?.text);
  const summary = JSON.parse(first.content[0].text);
  checkSummary(summary);
  const again = JSON.parse((await client.callTool({ name: 'get_ai_quotas', arguments: {} })).content[0].text);
  assert.deepEqual(again.items.map((it) => it.id).sort(), summary.items.map((it) => it.id).sort());
  assertNoSentinel(first.content[0].text, 'the MCP reply');
});

test('no secret reaches the store or any log line', async () => {
  const store = await fs.readFile(path.join(home, '.config/nimbalo/ai-quotas.json'), 'utf8');
  assert.ok(store.includes('codex::acc-e2e'), 'the discovered account is stored');
  assertNoSentinel(store, 'the quota store');
  assertNoSentinel(app.stderrText, 'the app log');
  assertNoSentinel(client.transportLog.stderrText, 'the MCP server log');
});
