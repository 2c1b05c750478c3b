// The app's own files, with the real binary without a display: they all lie in ~/.config/nimbalo
// even when XDG_CONFIG_HOME points elsewhere, a board kept under XDG_CONFIG_HOME is taken over,
// and what killed writes of ours left there is swept at start.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs/promises';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { binary, freePort, headlessEnv, waitForFile } from './support/headless-app.js';

let home, port, app, token;
const appFolder = () => path.join(home, '.config/nimbalo');
const xdg = () => path.join(home, 'elsewhere');
const leftovers = () => [
  path.join(appFolder(), '.ai-quotas.json.tmp-Ab12Cd'),
  path.join(home, '.nimbalo/.zoma-widget.json.tmp-Zz99Yy'),
];
const earlierStore = {
  version: 4,
  items: [{ id: 'manual-e2e', name: 'Board kept elsewhere', source: 'manual', remaining_pct: 42, quota_known: true }],
  hidden_ids: [],
};

function get(route) {
  return new Promise((resolve, reject) => {
    const req = http.get(
      { host: '127.0.0.1', port, path: route, headers: { Authorization: `Bearer ${token}` } },
      (res) => {
        let body = '';
        res.setEncoding('utf8');
        res.on('data', (d) => (body += d));
        res.on('end', () => resolve({ status: res.statusCode, body }));
      },
    );
    req.on('error', reject);
  });
}

before(async () => {
  home = await fs.mkdtemp(path.join(os.tmpdir(), 'nimbalo-e2e-folder-'));
  port = await freePort();
  await fs.mkdir(path.join(xdg(), 'nimbalo'), { recursive: true });
  await fs.writeFile(path.join(xdg(), 'nimbalo/ai-quotas.json'), JSON.stringify(earlierStore));
  const old = new Date(Date.now() - 3600_000);
  for (const file of leftovers()) {
    await fs.mkdir(path.dirname(file), { recursive: true });
    await fs.writeFile(file, '{"half":');
    await fs.utimes(file, old, old);
  }
  const env = { ...headlessEnv(home, port), XDG_CONFIG_HOME: xdg() };
  app = spawn(binary, [], { env, stdio: ['ignore', 'ignore', 'ignore'] });
  token = JSON.parse(await waitForFile(path.join(appFolder(), 'bridge/mcp.json'))).token;
});

after(async () => {
  app?.kill('SIGKILL');
  if (home) await fs.rm(home, { recursive: true, force: true });
});

test('what killed writes left in the app folders is gone once the app has started', async () => {
  for (const file of leftovers()) {
    await assert.rejects(fs.stat(file), { code: 'ENOENT' }, file);
  }
});

test('a board kept under XDG_CONFIG_HOME is taken over into the one app folder', async () => {
  const reply = await get('/api/quotas');
  assert.equal(reply.status, 200);
  const names = JSON.parse(reply.body).items.map((it) => it.name);
  assert.deepEqual(names, ['Board kept elsewhere']);
  const stored = JSON.parse(await fs.readFile(path.join(appFolder(), 'ai-quotas.json'), 'utf8'));
  assert.deepEqual(stored.items.map((it) => it.id), ['manual-e2e']);
  const here = (await fs.readdir(appFolder())).sort();
  for (const name of ['ai-quotas.json', 'ai-quotas.lock', 'bridge']) assert.ok(here.includes(name), name);
  // Nothing new at the other place: the earlier store is only read.
  assert.deepEqual(await fs.readdir(path.join(xdg(), 'nimbalo')), ['ai-quotas.json']);
});
