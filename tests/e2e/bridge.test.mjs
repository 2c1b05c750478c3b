// The real binary without a display: the bridge it starts, an MCP client over `nimbalo --mcp`,
// curl with the generated configuration, and the overlay's event stream.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFile } from 'node:child_process';
import { promisify } from 'node:util';
import fs from 'node:fs/promises';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { binary, freePort, headlessEnv, waitForFile } from './support/headless-app.js';

const run = promisify(execFile);

let home, port, app, bridgeDir, events, client;

// Collects the event stream's frames as they arrive.
function openEventStream(key) {
  const frames = [];
  let buffer = '';
  const waiters = [];
  const req = http.get({ host: '127.0.0.1', port, path: `/events?key=${key}` }, (res) => {
    res.setEncoding('utf8');
    res.on('data', (chunk) => {
      buffer += chunk;
      let end;
      while ((end = buffer.indexOf('\n\n')) >= 0) {
        const frame = buffer.slice(0, end);
        buffer = buffer.slice(end + 2);
        if (frame.startsWith('data: ')) frames.push(JSON.parse(frame.slice(6)));
        for (const w of waiters.splice(0)) w();
      }
    });
  });
  req.on('error', () => {});
  return {
    frames,
    close: () => req.destroy(),
    // The first frame from index `from` on that matches (generous deadline: a loaded machine).
    async waitFor(pred, from = 0) {
      const end = Date.now() + 30000;
      for (;;) {
        const found = frames.slice(from).find(pred);
        if (found) return found;
        if (Date.now() > end) throw new Error('no matching frame: ' + JSON.stringify(frames));
        await new Promise((r) => {
          waiters.push(r);
          setTimeout(r, 100);
        });
      }
    },
  };
}

function toolText(result) {
  assert.equal(result.content.length, 1);
  assert.equal(result.content[0].type, 'text');
  return result.content[0].text;
}

before(async () => {
  home = await fs.mkdtemp(path.join(os.tmpdir(), 'nimbalo-e2e-bridge-'));
  port = await freePort();
  bridgeDir = path.join(home, '.config/nimbalo/bridge');
  app = spawn(binary, [], { env: headlessEnv(home, port), stdio: ['ignore', 'ignore', 'pipe'] });
  app.stderrText = '';
  app.stderr.on('data', (d) => (app.stderrText += d));
  await waitForFile(path.join(bridgeDir, 'mcp.json'));
  const key = await waitForFile(path.join(bridgeDir, 'obs.key'));
  events = openEventStream(key);
  await events.waitFor((f) => f.type === 'snapshot');
  client = new Client({ name: 'nimbalo-e2e', version: '1.0.0' });
  await client.connect(
    new StdioClientTransport({ command: binary, args: ['--mcp'], env: headlessEnv(home, port), stderr: 'pipe' }),
  );
});

after(async () => {
  events?.close();
  await client?.close();
  app?.kill('SIGKILL');
  if (home) await fs.rm(home, { recursive: true, force: true });
});

test('the endpoint files are private and exact, and the log carries no secret', async () => {
  const token = JSON.parse(await fs.readFile(path.join(bridgeDir, 'mcp.json'), 'utf8')).token;
  assert.equal(
    await fs.readFile(path.join(bridgeDir, 'mcp.json'), 'utf8'),
    `{"port":${port},"token":"${token}"}`,
  );
  assert.equal(
    await fs.readFile(path.join(bridgeDir, `mcp-${port}.curl`), 'utf8'),
    `noproxy = "*"\nurl = "http://127.0.0.1:${port}/api/mcp"\nheader = "Authorization: Bearer ${token}"\n`,
  );
  for (const name of ['obs.key', 'mcp.json', 'mcp.curl', `mcp-${port}.json`]) {
    assert.equal((await fs.stat(path.join(bridgeDir, name))).mode & 0o777, 0o600, name);
  }
  assert.equal((await fs.stat(bridgeDir)).mode & 0o777, 0o700);
  const key = await fs.readFile(path.join(bridgeDir, 'obs.key'), 'utf8');
  assert.match(app.stderrText, new RegExp(`http://127\\.0\\.0\\.1:${port}/obs\\n`));
  assert.ok(!app.stderrText.includes(token) && !app.stderrText.includes(key));
});

test('initialize and tools/list over stdio', async () => {
  assert.deepEqual(client.getServerVersion(), { name: 'nimbalo', version: '1.6.11' });
  const { tools } = await client.listTools();
  assert.deepEqual(
    tools.map((t) => t.name),
    ['get_pet_state', 'pet_say', 'pet_react', 'set_ai_progress', 'switch_skin', 'set_privacy_shield', 'get_ai_quotas'],
  );
  assert.deepEqual(tools[1].inputSchema.required, ['text']);
});

test('each tool reaches the running app and the event stream', async () => {
  let r = await client.callTool({ name: 'pet_say', arguments: { text: ' hi ', duration_ms: 100, sender: 'e2e' } });
  assert.equal(r.isError, false);
  assert.deepEqual(JSON.parse(toolText(r)).shown, {
    action: 'say', durationMs: 1500, sender: 'e2e', text: 'hi', tone: 'info',
  });
  await events.waitFor((f) => f.type === 'mcp' && f.payload.text === 'hi');

  r = await client.callTool({ name: 'pet_react', arguments: { action: 'wave' } });
  assert.deepEqual(JSON.parse(toolText(r)), { ok: true, reaction: 'wave' });
  await events.waitFor((f) => f.type === 'mcp' && f.payload.reaction === 'wave');

  r = await client.callTool({ name: 'set_ai_progress', arguments: { id: 'e2e', state: 'waiting', say: 'look' } });
  assert.deepEqual(JSON.parse(toolText(r)), { id: 'e2e', ok: true, state: 'waiting' });
  await events.waitFor((f) => f.type === 'ai' && f.payload.some((s) => s.id === 'e2e' && s.state === 'attention'));
  await events.waitFor((f) => f.type === 'mcp' && f.payload.text === 'look' && f.payload.tone === 'warn');
  // an earlier list without the entry (the monitor's own) is no answer to this call
  const idleFrom = events.frames.length;
  r = await client.callTool({ name: 'set_ai_progress', arguments: { id: 'e2e', state: 'idle' } });
  assert.equal(r.isError, false);
  await events.waitFor((f) => f.type === 'ai' && !f.payload.some((s) => s.id === 'e2e'), idleFrom);

  r = await client.callTool({ name: 'switch_skin', arguments: { skin: 'cat' } });
  assert.deepEqual(JSON.parse(toolText(r)), { ok: true, skin: 'cat' });
  await events.waitFor((f) => f.type === 'config' && f.skin === 'cat');

  r = await client.callTool({ name: 'set_privacy_shield', arguments: { enabled: true } });
  assert.deepEqual(JSON.parse(toolText(r)), { enabled: true, mode: 'shield', ok: true });
  await events.waitFor((f) => f.type === 'shield' && f.active === true);

  r = await client.callTool({ name: 'get_pet_state', arguments: {} });
  const state = JSON.parse(toolText(r));
  assert.equal(state.skin, 'cat');
  assert.equal(state.shield, true);
  assert.equal(state.lastBubble.text, 'hi');

  r = await client.callTool({ name: 'get_ai_quotas', arguments: {} });
  assert.equal(r.isError, false);
  const quotas = JSON.parse(toolText(r));
  assert.equal(quotas.ok, true);
  assert.ok(Array.isArray(quotas.items));

  r = await client.callTool({ name: 'switch_skin', arguments: { skin: 'Cat' } });
  assert.equal(r.isError, true);
  assert.equal(toolText(r), 'unknown skin: Cat');
});

test('curl with the generated configuration', async () => {
  const curlFile = path.join(bridgeDir, 'mcp.curl');
  const { stdout } = await run('curl', ['-sS', '-K', curlFile, '-H', 'Expect:', '-d', '{"tool":"get_pet_state"}']);
  assert.equal(JSON.parse(stdout).ok, true);
  const wrongHost = await run('curl', [
    '-sS', '-K', curlFile, '-H', `Host: localhost:${port}`, '-o', '/dev/null', '-w', '%{http_code}', '-d', '{}',
  ]);
  assert.equal(wrongHost.stdout, '403');
  const obs = await run('curl', ['-sS', '--noproxy', '*', '-o', '/dev/null', '-w', '%{http_code} %{content_type}', `http://127.0.0.1:${port}/obs`]);
  assert.equal(obs.stdout, '200 text/html; charset=utf-8');
});

test('with the app gone the MCP server says how to start it', async () => {
  app.kill('SIGKILL');
  await new Promise((r) => app.once('exit', r));
  const r = await client.callTool({ name: 'pet_say', arguments: { text: 'anyone?' } });
  assert.equal(r.isError, true);
  assert.equal(toolText(r), 'Launch Nimbalo to initialize its local bridge');
});
