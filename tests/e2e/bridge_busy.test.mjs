// The real binary's bridge while slow and many things go on: quota calls whose refresh waits for
// the quota store's lock (held here by another process, as the quota widget of a second instance
// would) never hold up the state, the agent's tools, the overlay page or its stream; and event
// streams past their own limit are refused without taking what the agent's calls need.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs/promises';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { binary, freePort, headlessEnv, waitForFile } from './support/headless-app.js';

let home, port, app, token, key, client;

// One raw request; resolves to {status, body} once the bridge closes the connection.
function request(method, route, { auth = true, body = '' } = {}) {
  return new Promise((resolve) => {
    const socket = net.connect({ host: '127.0.0.1', port });
    let reply = '';
    socket.setEncoding('utf8');
    socket.on('connect', () => {
      const head = [`${method} ${route} HTTP/1.1`, `Host: 127.0.0.1:${port}`];
      if (auth) head.push(`Authorization: Bearer ${token}`);
      if (body) head.push(`Content-Length: ${Buffer.byteLength(body)}`);
      socket.write(head.join('\r\n') + '\r\n\r\n' + body);
    });
    socket.on('data', (d) => (reply += d));
    const done = () => {
      const end = reply.indexOf('\r\n\r\n');
      resolve({ status: Number(reply.slice(9, 12)) || 0, body: end < 0 ? '' : reply.slice(end + 4) });
    };
    socket.on('close', done);
    socket.on('error', () => {});
  });
}

// An overlay event stream: resolves to its status once the status line has come (200 or 503).
function openStream() {
  return new Promise((resolve) => {
    const socket = net.connect({ host: '127.0.0.1', port });
    let text = '';
    socket.setEncoding('utf8');
    socket.on('connect', () =>
      socket.write(`GET /events?key=${key} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n\r\n`),
    );
    socket.on('data', (d) => {
      text += d;
      if (text.includes('\r\n')) resolve({ status: Number(text.slice(9, 12)), socket });
    });
    socket.on('close', () => resolve({ status: Number(text.slice(9, 12)) || 0, socket }));
    socket.on('error', () => {});
  });
}

// The lock requests that wait for the file, from /proc/locks.
async function lockWaiters(file) {
  const { ino } = await fs.stat(file);
  const lines = (await fs.readFile('/proc/locks', 'utf8')).split('\n');
  return lines.filter((l) => l.includes('->') && l.split(/\s+/).some((w) => w.endsWith(`:${ino}`))).length;
}

async function until(condition, what) {
  const end = Date.now() + 60000; // generous: a loaded machine
  while (!(await condition())) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

// Holds the store's lock in another process until release() is called.
async function holdStoreLock() {
  const file = path.join(home, '.config/nimbalo/ai-quotas.lock');
  const holder = spawn('flock', [file, '-c', 'echo locked; cat'], { stdio: ['pipe', 'pipe', 'ignore'] });
  await new Promise((resolve) => holder.stdout.once('data', resolve));
  const ended = new Promise((r) => holder.on('exit', r));
  return { file, release: async () => (holder.stdin.end(), await ended) };
}

function toolText(result) {
  return result.content[0].text;
}

before(async () => {
  home = await fs.mkdtemp(path.join(os.tmpdir(), 'nimbalo-e2e-busy-'));
  port = await freePort();
  const env = headlessEnv(home, port);
  delete env.XDG_CONFIG_HOME;
  app = spawn(binary, [], { env, stdio: ['ignore', 'ignore', 'ignore'] });
  token = JSON.parse(await waitForFile(path.join(home, '.config/nimbalo/bridge/mcp.json'))).token;
  key = await waitForFile(path.join(home, '.config/nimbalo/bridge/obs.key'));
  client = new Client({ name: 'nimbalo-e2e-busy', version: '1.0.0' });
  await client.connect(new StdioClientTransport({ command: binary, args: ['--mcp'], env, stderr: 'pipe' }));
  // The store exists and the app's own first readings of it are over.
  assert.equal((await request('GET', '/api/quotas')).status, 200);
});

after(async () => {
  await client?.close();
  app?.kill('SIGKILL');
  if (home) await fs.rm(home, { recursive: true, force: true });
});

test('the state, the agent tools, the overlay and its stream are answered while quota refreshes wait', { timeout: 180000 }, async () => {
  const lock = await holdStoreLock();
  let quotaCalls;
  try {
    quotaCalls = [
      ...Array.from({ length: 6 }, () => request('GET', '/api/quotas')),
      ...Array.from({ length: 3 }, () =>
        request('POST', '/api/mcp', { body: '{"tool":"get_ai_quotas","args":{}}' }),
      ),
    ];
    await until(async () => (await lockWaiters(lock.file)) > 0, 'a refresh waiting for the lock');

    const state = await request('GET', '/api/state');
    assert.equal(state.status, 200);
    assert.equal(JSON.parse(state.body).ok, true);
    const said = await client.callTool({ name: 'pet_say', arguments: { text: 'while quotas wait' } });
    assert.equal(said.isError, false, toolText(said));
    const skin = await client.callTool({ name: 'switch_skin', arguments: { skin: 'cat' } });
    assert.equal(skin.isError, false, toolText(skin));
    const page = await request('GET', '/obs', { auth: false });
    assert.equal(page.status, 200);
    assert.match(page.body, /<html/i);
    const stream = await openStream();
    assert.equal(stream.status, 200);
    stream.socket.destroy();
  } finally {
    await lock.release();
  }
  for (const reply of await Promise.all(quotaCalls)) {
    assert.equal(reply.status, 200, reply.body);
    assert.equal(JSON.parse(reply.body).pure_local, true);
  }
});

test('streams past their own limit are refused and leave the agent served', { timeout: 180000 }, async () => {
  const streams = [];
  for (let i = 0; i < 150; ++i) streams.push(await openStream());
  try {
    const statuses = streams.map((s) => s.status);
    assert.ok(statuses.every((s) => s === 200 || s === 503), JSON.stringify(statuses));
    assert.ok(statuses.includes(503), 'no stream was refused');
    // Every call of the agent is served, not refused for want of a slot.
    for (let i = 0; i < 20; ++i) {
      const said = await client.callTool({ name: 'pet_say', arguments: { text: `call ${i}` } });
      assert.equal(said.isError, false, toolText(said));
      assert.equal((await request('GET', '/api/state')).status, 200);
    }
    assert.equal((await request('GET', '/obs', { auth: false })).status, 200);
  } finally {
    for (const s of streams) s.socket.destroy();
  }
});
