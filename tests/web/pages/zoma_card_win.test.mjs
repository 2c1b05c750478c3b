// The report-card window page against the fake shell.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { calls, clearCalls, fire, openPage, useBrowser } from '../support/browser.js';
import { WEBSITE_PUBLIC_URL } from '../../../web/build-config.js';

const env = useBrowser();

// a 1 x 1 PNG
const PIXEL =
  'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';
const card = (over = {}) => ({
  data_url: PIXEL,
  filename: 'Nimbalo-Report-2026-03-10.png',
  date: '2026-03-10',
  summary: '2026-03-10 · 250 键 · 峰值 42 KPM',
  caption: '今日战报\n第二行',
  poster_theme: 'dark',
  angle_label: '',
  temp_path: '/tmp/x.png',
  saved_path: null,
  ...over,
});

// Answers from the test: window.__answers[cmd] = value | {reject: text}; the clipboard is recorded.
const initScript = `(() => {
  window.__answers = window.__answers || {};
  for (const cmd of ['get_zoma_card_payload', 'share_zoma_card', 'copy_zoma_card_image', 'save_and_reveal_zoma_card', 'plugin:window|theme']) {
    window.__fakeShell.handle(cmd, () => {
      const a = window.__answers[cmd];
      if (a && typeof a === 'object' && 'reject' in a) return Promise.reject(a.reject);
      return a === undefined ? null : a;
    });
  }
  window.__clip = [];
  Object.defineProperty(navigator, 'clipboard', { value: { writeText: async (t) => window.__clip.push(t) }, configurable: true });
})();`;

async function open(answers = {}, opts = {}) {
  const r = await openPage(env.browser, `${env.server.url}/zoma-card-win.html`, {
    label: 'zoma-card',
    viewport: { width: 800, height: 624 },
    initScript: `window.__answers = ${JSON.stringify(answers)};\n${initScript}`,
    ...opts,
  });
  await r.page.waitForFunction(() => window.__NIMBALO_CARD_PREVIEW);
  return r;
}

const view = (page) =>
  page.evaluate(() => ({
    poster: document.getElementById('poster').hidden ? null : document.getElementById('poster').getAttribute('src'),
    placeholder: !document.getElementById('placeholder').hidden,
    summary: document.getElementById('summary').textContent,
    angle: document.getElementById('angle').textContent,
    theme: document.querySelector('.seg.on').dataset.theme,
    status: document.getElementById('status').textContent,
    kind: document.getElementById('status').className,
  }));

test('start: the stored card is fetched and shown; without one the placeholder stays', async () => {
  const { page, context, errors } = await open({ get_zoma_card_payload: card({ poster_theme: 'light', angle_label: '2/5' }) });
  await page.waitForFunction(() => !document.getElementById('poster').hidden);
  const v = await view(page);
  assert.equal(v.poster, PIXEL);
  assert.equal(v.summary, '2026-03-10 · 250 键 · 峰值 42 KPM');
  assert.equal(v.angle, '换句换算 2/5');
  assert.equal(v.theme, 'light');
  assert.match(v.status, /按 Ctrl\+V 直接发出/);
  assert.equal(await page.title(), 'Nimbalo · 今日 Zoma Coding 战报');
  assert.deepEqual(errors, []);
  await context.close();

  const empty = await open({ get_zoma_card_payload: null });
  await empty.page.waitForFunction(() => window.__fakeShell.calls.some((c) => c.cmd === 'get_zoma_card_payload'));
  const e = await view(empty.page);
  assert.deepEqual([e.poster, e.placeholder, e.angle, e.theme], [null, true, '换句换算', 'dark']);
  await empty.context.close();
});

test('updates: applied as they come, outside text stays text', async () => {
  const { page, context } = await open();
  const evil = '<img src=x onerror="window.__pwned=1">';
  const rows = [
    // [payload, angle button, selected theme, summary]
    [card({ angle_label: '3/6', poster_theme: 'light', summary: evil }), '换句换算 3/6', 'light', evil],
    [card({ angle_label: '', poster_theme: 'LIGHT', summary: '' }), '换句换算', 'dark', evil],
    [card({ poster_theme: '' }), '换句换算', 'dark', '2026-03-10 · 250 键 · 峰值 42 KPM'],
  ];
  for (const [payload, angle, theme, summary] of rows) {
    await fire(page, 'zoma-card-updated', payload);
    const v = await view(page);
    assert.deepEqual([v.angle, v.theme, v.summary], [angle, theme, summary], JSON.stringify(payload));
    assert.equal(v.status, '已刷新最新战报数据与成果换算！');
    assert.match(v.kind, /success/);
  }
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.equal(await page.evaluate(() => document.querySelectorAll('#summary *').length), 0);
  await context.close();
});

test('actions: what each button calls and the status it leaves', async () => {
  const rows = [
    // [control, answers, command and args, status, kind]
    ['#share-wechat', { share_zoma_card: '已复制高清战报图片到剪贴板（按 Ctrl+V 可直接粘贴到微信）' }, ['share_zoma_card', { target: 'wechat' }], '已复制高清战报图片到剪贴板（按 Ctrl+V 可直接粘贴到微信）', 'success'],
    ['#share-qq', { share_zoma_card: { reject: '暂无战报可分享' } }, ['share_zoma_card', { target: 'qq' }], '暂无战报可分享', 'error'],
    ['#share-qq', { share_zoma_card: { reject: '' } }, ['share_zoma_card', { target: 'qq' }], '分享失败', 'error'],
    ['#copy-image', {}, ['copy_zoma_card_image', {}], '已复制高清战报图片到剪贴板，按 Ctrl+V 可直接粘贴分享！', 'success'],
    ['#copy-image', { copy_zoma_card_image: { reject: '战报图片暂不存在' } }, ['copy_zoma_card_image', {}], '战报图片暂不存在', 'error'],
    ['#save', { save_and_reveal_zoma_card: '/home/u/Desktop/a.png' }, ['save_and_reveal_zoma_card', {}], '已保存并打开所在文件夹：/home/u/Desktop/a.png', 'success'],
    ['#save', { save_and_reveal_zoma_card: { reject: '' } }, ['save_and_reveal_zoma_card', {}], '保存失败', 'error'],
    ['#refresh', {}, ['request_zoma_card_refresh', { posterTheme: 'dark', nextAngle: false }], '正在刷新实时 Token 统计与桌宠快照…', ''],
    ['#angle', {}, ['request_zoma_card_refresh', { posterTheme: 'dark', nextAngle: true }], '正在切换另一种成果换算视角…', ''],
    ['.seg[data-theme="light"]', {}, ['request_zoma_card_refresh', { posterTheme: 'light', nextAngle: false }], '正在切换为「浅色霜白」海报风格…', ''],
    ['.seg[data-theme="dark"]', {}, ['request_zoma_card_refresh', { posterTheme: 'dark', nextAngle: false }], '正在切换为「深色极光」海报风格…', ''],
  ];
  for (const [control, answers, [cmd, args], status, kind] of rows) {
    const { page, context } = await open({ get_zoma_card_payload: card(), ...answers });
    await page.waitForFunction(() => !document.getElementById('poster').hidden);
    await clearCalls(page);
    await page.click(control);
    await page.waitForFunction((s) => document.getElementById('status').textContent === s, status);
    const sent = (await calls(page)).filter((c) => !c.cmd.startsWith('plugin:'));
    assert.deepEqual(sent, [{ cmd, args }], control);
    assert.equal((await view(page)).kind.replace('status', '').trim(), kind, control);
    await context.close();
  }
});

test('keys: Ctrl+C copies the image, not the selected text; Escape closes the window', async () => {
  const { page, context } = await open({ get_zoma_card_payload: card() });
  await page.waitForFunction(() => !document.getElementById('poster').hidden);
  await page.evaluate(() => window.getSelection().selectAllChildren(document.getElementById('summary')));
  await clearCalls(page);
  await page.keyboard.press('Control+c');
  await page.waitForFunction(() => window.__fakeShell.calls.some((c) => c.cmd === 'copy_zoma_card_image'));
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => window.__fakeShell.calls.some((c) => c.cmd === 'plugin:window|close'));
  assert.deepEqual((await calls(page, 'plugin:window|close')).map((c) => c.args), [{ label: 'zoma-card' }]);
  await context.close();
});

test('caption: the one from the card, else three lines built from the summary', async () => {
  const { page, context } = await open({ get_zoma_card_payload: card() });
  await page.waitForFunction(() => !document.getElementById('poster').hidden);
  await page.click('#copy-caption');
  await page.waitForFunction(() => window.__clip.length === 1);
  assert.deepEqual(await page.evaluate(() => window.__clip), ['今日战报\n第二行']);
  assert.match((await view(page)).status, /^已复制今日晒图配文/);
  await context.close();

  const bare = await open({ get_zoma_card_payload: card({ caption: '' }) });
  await bare.page.waitForFunction(() => !document.getElementById('poster').hidden);
  await bare.page.click('#copy-caption');
  await bare.page.waitForFunction(() => window.__clip.length === 1);
  assert.deepEqual(await bare.page.evaluate(() => window.__clip), [
    `今日 Zoma Coding 战报 🐾\n2026-03-10 · 250 键 · 峰值 42 KPM\n开源 3D 桌面键鼠宠 Nimbalo：${WEBSITE_PUBLIC_URL}`,
  ]);
  await bare.context.close();
});

test('window theme: the shell hint first, else the system scheme', async () => {
  const rows = [
    ['dark', 'light', true],
    ['light', 'dark', false],
    [null, 'dark', true],
    [null, 'light', false],
  ];
  for (const [hint, scheme, dark] of rows) {
    const { page, context } = await open({ 'plugin:window|theme': hint }, { colorScheme: scheme });
    await page.waitForFunction(() => window.__fakeShell.calls.some((c) => c.cmd === 'plugin:window|theme'));
    await page.waitForFunction((d) => document.body.classList.contains(d ? 'dark' : 'light'), dark);
    const bg = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    assert.equal(bg, dark ? 'rgb(17, 15, 13)' : 'rgb(242, 237, 228)', `${hint} ${scheme}`);
    await context.close();
  }
  // a later change of the system scheme, or the window's notification, wins over the first hint
  const { page, context } = await open({ 'plugin:window|theme': 'light' }, { colorScheme: 'light' });
  await page.waitForFunction(() => document.body.classList.contains('light'));
  await page.emulateMedia({ colorScheme: 'dark' });
  await page.waitForFunction(() => document.body.classList.contains('dark'));
  await fire(page, 'window-theme-changed', { label: 'zoma-card', theme: 'light' });
  await page.waitForFunction(() => document.body.classList.contains('light'));
  await context.close();
});
