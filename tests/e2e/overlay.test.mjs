// The overlay page served by the real binary's bridge (no display), opened in headless Chromium
// as streaming software would, and driven by an agent's tool calls over `nimbalo --mcp`.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { binary, freePort, headlessEnv, waitForFile } from './support/headless-app.js';
import { launchBrowser } from '../web/support/browser.js';


let home, port, app, client, browser;

before(async () => {
  home = await fs.mkdtemp(path.join(os.tmpdir(), 'nimbalo-e2e-overlay-'));
  port = await freePort();
  app = spawn(binary, [], { env: headlessEnv(home, port), stdio: ['ignore', 'ignore', 'ignore'] });
  await waitForFile(path.join(home, '.config/nimbalo/bridge/mcp.json'));
  client = new Client({ name: 'nimbalo-e2e-overlay', version: '1.0.0' });
  await client.connect(new StdioClientTransport({ command: binary, args: ['--mcp'], env: headlessEnv(home, port), stderr: 'pipe' }));
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await client?.close();
  app?.kill('SIGKILL');
  if (home) await fs.rm(home, { recursive: true, force: true });
});

test('an agent speaks and reports progress; the overlay page of the bridge shows both', async (t) => {
  const key = await waitForFile(path.join(home, '.config/nimbalo/bridge/obs.key'));
  // said before the page opens: it arrives with the stream's first snapshot
  await client.callTool({ name: 'pet_say', arguments: { text: '直播开始啦', sender: 'Claude Code', duration_ms: 15000 } });

  const context = await browser.newContext({ viewport: { width: 560, height: 520 } });
  const page = await context.newPage();
  // the first frames of the real engine keep a loaded machine's software renderer busy for a while
  page.setDefaultTimeout(90000);
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(`http://127.0.0.1:${port}/obs#key=${key}`);
  await page.waitForFunction(
    () => document.querySelector('#pet-bubble.show .pb-text')?.textContent === '直播开始啦',
  );
  assert.equal(await page.evaluate(() => document.querySelector('#pet-bubble .pb-sender')?.textContent), 'Claude Code');

  // pushed live while the page listens
  let r = await client.callTool({ name: 'set_ai_progress', arguments: { id: 'claude', state: 'working', detail: '重构桥接层' } });
  assert.equal(r.isError, false);
  await page.waitForFunction(() => document.querySelector('#ai-bar .ai-pill[data-tool-id="claude"] .ai-track')?.textContent === '重构桥接层');
  r = await client.callTool({ name: 'pet_say', arguments: { text: '测试全绿 ✅', tone: 'success', sender: 'Claude Code', duration_ms: 15000 } });
  assert.equal(r.isError, false);
  await page.waitForFunction(() => document.querySelector('#pet-bubble.show .pb-text')?.textContent === '测试全绿 ✅');
  assert.equal(await page.evaluate(() => document.getElementById('pet-bubble').classList.contains('success')), true);

  await page.waitForTimeout(400); // the bubble's entrance
  const shot = path.join(os.tmpdir(), 'nimbalo-overlay-screenshot.png');
  await page.screenshot({ path: shot });
  t.diagnostic(`screenshot kept at ${shot}`);

  // an agent switching the skin reaches the overlay as a config
  r = await client.callTool({ name: 'switch_skin', arguments: { skin: 'cat' } });
  assert.equal(r.isError, false);
  await page.waitForFunction(() => document.getElementById('stage3d').dataset.design === 'cat');
  assert.equal(
    await page.evaluate(() => document.querySelector('#ai-bar .ai-pill[data-tool-id="claude"]') !== null),
    true,
    'a skin switch leaves the pills',
  );
  assert.deepEqual(errors, []);
  await context.close();
});
