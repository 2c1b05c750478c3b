// The updater window page against the fake shell.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { calls, fire, openPage, useBrowser } from '../support/browser.js';
import { REPO_PUBLIC_URL } from '../../../web/build-config.js';

const env = useBrowser();

const info = (over = {}) => ({
  available: false,
  current: '1.6.11',
  version: null,
  notes: null,
  source: '官方专线',
  message: '已是最新版本',
  ...over,
});
const snapshot = (over = {}) => ({ current: '1.6.11', info: null, installing: false, phase: null, percent: null, auto_check: true, ...over });

// Answers from the test: window.__answers[cmd] = value | {reject: text} | {hold: true} (never answers).
const initScript = `(() => {
  for (const cmd of ['get_updater_snapshot', 'check_for_update', 'install_update', 'open_external_url', 'plugin:window|close']) {
    window.__fakeShell.handle(cmd, () => {
      const a = window.__answers[cmd];
      if (a && typeof a === 'object' && 'reject' in a) return Promise.reject(a.reject);
      if (a && typeof a === 'object' && a.hold) return new Promise(() => {});
      return a === undefined ? null : a;
    });
  }
})();`;

async function open(answers, query = 'autoCheck=1', opts = {}) {
  const r = await openPage(env.browser, `${env.server.url}/updater.html?${query}`, {
    label: 'updater',
    viewport: { width: 430, height: 320 },
    initScript: `window.__answers = ${JSON.stringify(answers)};\n${initScript}`,
    ...opts,
  });
  return r;
}

const view = (page) =>
  page.evaluate(() => {
    const shown = ['checking', 'notes', 'progress', 'state'].filter((v) => !document.getElementById(`view-${v}`).hidden);
    const text = (id) => document.getElementById(id).textContent;
    return {
      title: text('title'),
      subtitle: text('subtitle'),
      view: shown.join(','),
      source: document.getElementById('source').hidden ? null : text('source'),
      buttons: [...document.querySelectorAll('#actions button')].map((b) => (b.disabled ? `(${b.textContent})` : b.textContent)),
      state: text('state-line') + '|' + text('state-small'),
      progress: [text('progress-line'), text('progress-figure'), text('progress-small')],
    };
  });

const until = (page, title) =>
  page.waitForFunction((t) => document.getElementById('title').textContent === t, title);

test('the outcome of a check decides the mode; a network failure is never "up to date"', async () => {
  const cases = [
    // [reply of check_for_update, title, view, buttons, state texts or null]
    [info({ available: true, version: '1.7.0', notes: '- 新功能', source: '镜像加速', message: '发现新版本 v1.7.0' }),
      '发现新版本 Nimbalo v1.7.0', 'notes', ['稍后提醒', '立即更新'], null],
    [info(), '已是最新版本', 'state', ['重新检查', '好'], '当前版本无需更新|有新版本发布时会在菜单中提醒你。'],
    [info({ source: null, message: '无法连接更新服务器，请检查网络' }), '检查或更新失败', 'state', ['关闭', '重试'],
      '未能完成本次更新操作|无法连接更新服务器，请检查网络'],
    [info({ source: null, message: '连接更新服务器超时，请稍后重试' }), '检查或更新失败', 'state', ['关闭', '重试'],
      '未能完成本次更新操作|连接更新服务器超时，请稍后重试'],
    [{ reject: '' }, '检查或更新失败', 'state', ['关闭', '重试'], '未能完成本次更新操作|检查更新失败，请稍后重试'],
  ];
  for (const [reply, title, shown, buttons, state] of cases) {
    const { page, context, errors } = await open({ get_updater_snapshot: snapshot(), check_for_update: reply });
    await until(page, title);
    const v = await view(page);
    assert.equal(v.view, shown, title);
    assert.deepEqual(v.buttons, buttons, title);
    if (state) assert.equal(v.state, state);
    assert.deepEqual(errors, []);
    await context.close();
  }
});

test('start: a remembered result with autoCheck=0 is shown without a check; a running install shows progress at once', async () => {
  const found = info({ available: true, version: '1.7.0', notes: 'x', message: '发现新版本 v1.7.0' });
  const remembered = await open({ get_updater_snapshot: snapshot({ info: found, auto_check: false }) }, 'autoCheck=0');
  await until(remembered.page, '发现新版本 Nimbalo v1.7.0');
  assert.equal((await calls(remembered.page, 'check_for_update')).length, 0);
  await remembered.context.close();

  // without a remembered result the page checks even when told not to
  const empty = await open({ get_updater_snapshot: snapshot({ auto_check: false }), check_for_update: info() }, 'autoCheck=0');
  await until(empty.page, '已是最新版本');
  assert.equal((await calls(empty.page, 'check_for_update')).length, 1);
  await empty.context.close();

  const running = await open({
    get_updater_snapshot: snapshot({ installing: true, phase: 'installing', percent: 100, info: found }),
  });
  await until(running.page, '正在更新到 v1.7.0');
  const v = await view(running.page);
  assert.equal(v.view, 'progress');
  assert.deepEqual(v.progress, ['校验完成，正在自动安装新版本…', '100%', '正在原地替换新版并准备自动重启，无需手动拖拽…']);
  assert.deepEqual(v.buttons, ['(正在更新…)']);
  assert.equal((await calls(running.page, 'check_for_update')).length, 0);
  // neither Escape nor a trigger interrupts an installation
  await running.page.keyboard.press('Escape');
  await fire(running.page, 'updater-trigger', { autoCheck: true });
  await fire(running.page, 'update-status', info());
  assert.equal((await calls(running.page, 'plugin:window|close')).length, 0);
  assert.equal((await calls(running.page, 'check_for_update')).length, 0);
  assert.equal((await view(running.page)).view, 'progress');
  await running.context.close();
});

test('installation: progress events, byte counts, restart and the folder handed to the user', async () => {
  const found = info({ available: true, version: '1.7.0', notes: '', source: '镜像加速', message: '发现新版本 v1.7.0' });
  const { page, context } = await open({ get_updater_snapshot: snapshot(), check_for_update: found, install_update: { hold: true } });
  await until(page, '发现新版本 Nimbalo v1.7.0');
  await page.click('#actions >> text=立即更新');
  await until(page, '正在更新到 v1.7.0');
  assert.equal((await calls(page, 'install_update')).length, 1);
  const steps = [
    [{ phase: 'downloading', downloaded: 7759462, total: 12163482, percent: 63, finished: false },
      ['正在下载安装包…', '63%', '已下载 7.4 MB / 11.6 MB（镜像加速）'], '(正在更新…)'],
    // no Content-Length: no percent, no total
    [{ phase: 'downloading', downloaded: 1048576, total: null, percent: null, finished: false },
      ['正在下载安装包…', '63%', '已下载 1.0 MB / 11.6 MB（镜像加速）'], '(正在更新…)'],
    // the last chunk: the byte count gives way to the line about the signature check
    [{ phase: 'downloading', downloaded: 0, total: null, percent: 100, finished: false },
      ['正在下载安装包…', '100%', '已启用镜像加速并自动校验签名'], '(正在更新…)'],
    [{ phase: 'restarting', downloaded: 0, total: null, percent: 100, finished: true },
      ['安装完成，正在自动重启 Nimbalo…', '100%', '旧版将自动退出，稍后即以新版本启动'], '(正在重启…)'],
  ];
  for (const [payload, progress, buttonText] of steps) {
    await fire(page, 'update-progress', payload);
    const v = await view(page);
    assert.deepEqual(v.progress, progress, JSON.stringify(payload));
    assert.deepEqual(v.buttons, [buttonText]);
  }
  // when the program cannot be replaced in place the window says that the folder is opening
  await fire(page, 'update-progress', { phase: 'opening', downloaded: 0, total: null, percent: 100, finished: false });
  assert.deepEqual((await view(page)).progress,
    ['校验完成，正在打开新版本所在的文件夹…', '100%', '无法原地替换，请用文件夹中的新版本替换旧版本']);
  assert.deepEqual((await view(page)).buttons, ['(正在更新…)']);
  await fire(page, 'update-progress', { phase: 'opened', downloaded: 0, total: null, percent: 100, finished: true });
  await until(page, '安装镜像已打开');
  assert.deepEqual((await view(page)).buttons, ['完成']);
  await page.click('#actions >> text=完成');
  await page.waitForFunction(() => window.__fakeShell.calls.some((c) => c.cmd === 'plugin:window|close'));
  await context.close();

  // a failed installation offers the installation again
  const failed = await open({ get_updater_snapshot: snapshot(), check_for_update: found, install_update: { reject: '安装包下载或校验失败: signature check failed' } });
  await until(failed.page, '发现新版本 Nimbalo v1.7.0');
  await failed.page.click('#actions >> text=立即更新');
  await until(failed.page, '检查或更新失败');
  assert.equal((await view(failed.page)).state, '未能完成本次更新操作|安装包下载或校验失败: signature check failed');
  await failed.page.click('#actions >> text=重试');
  await failed.page.waitForFunction(() => window.__fakeShell.calls.filter((c) => c.cmd === 'install_update').length === 2);
  await failed.context.close();
});

test('an installation that fails while the page follows it shows why, and where a saved program is', async () => {
  const out = process.env.UPDATER_SCREENSHOT_DIR;
  const saved = '/home/someone-with-a-long-name/.cache/tmp/nimbalo-update-v1.7.0-Ab3dEf/nimbalo';
  const text = `新版本已保存在：\n${saved}\n未能自动安装（无法写入程序所在的文件夹 /opt/nimbalo/bin: Permission denied），` +
    '也未能打开它所在的文件夹（xdg-open exited with status 3）。请退出 Nimbalo 后用它替换旧版本。';
  // opened while the installation runs: it learns of the failure from the event alone
  const { page, context } = await open({ get_updater_snapshot: snapshot({ installing: true, phase: 'downloading', percent: 40 }) });
  await until(page, '正在下载更新');
  await fire(page, 'update-progress', { phase: 'installing', downloaded: 0, total: null, percent: 100, finished: false });
  await fire(page, 'update-failed', { message: text });
  await until(page, '检查或更新失败');
  assert.deepEqual((await view(page)).buttons, ['关闭', '重试']);
  const shown = await page.evaluate(() => {
    const small = document.getElementById('state-small');
    // the rendered lines of the path's own block: one, however long the path
    const path = [...small.children].find((c) => c.textContent.startsWith('/'));
    const lineHeight = parseFloat(getComputedStyle(path).lineHeight);
    const range = document.createRange();
    range.selectNodeContents(path);
    const rows = new Set([...range.getClientRects()].map((r) => Math.round(r.top / lineHeight)));
    return { lines: small.innerText.split('\n'), pathLines: rows.size, select: getComputedStyle(small).userSelect || getComputedStyle(small).webkitUserSelect };
  });
  if (out) await page.screenshot({ path: `${out}/updater-saved-for-user.png` });
  // the path stands on a line of its own, whole, and can be selected (and copied)
  assert.equal(shown.lines[1], saved);
  assert.equal(shown.pathLines, 1);
  assert.equal(shown.select, 'text');
  await page.evaluate(() => {
    const small = document.getElementById('state-small');
    const range = document.createRange();
    range.selectNodeContents(small);
    getSelection().removeAllRanges();
    getSelection().addRange(range);
  });
  assert.ok((await page.evaluate(() => String(getSelection()))).includes(saved));
  // the close button works again
  await page.click('#actions >> text=关闭');
  await page.waitForFunction(() => window.__fakeShell.calls.some((c) => c.cmd === 'plugin:window|close'));
  await context.close();
});

test('release notes are text only, bullets become a list, and the GitHub button goes through the allow-list', async () => {
  const notes = '本次更新亮点：\r\n- 第一 <img src=x onerror="window.__pwned=1">\n* 第二\n\n• 第三\n说明一行';
  const { page, context } = await open({
    get_updater_snapshot: snapshot(),
    check_for_update: info({ available: true, version: '1.7.0', notes, message: '发现新版本 v1.7.0' }),
  });
  await until(page, '发现新版本 Nimbalo v1.7.0');
  const shown = await page.evaluate(() => ({
    paragraphs: [...document.querySelectorAll('#notes p')].map((p) => p.textContent),
    bullets: [...document.querySelectorAll('#notes li')].map((li) => li.textContent),
    images: document.querySelectorAll('#notes img').length,
    pwned: window.__pwned === 1,
  }));
  assert.deepEqual(shown, {
    paragraphs: ['说明一行'],
    bullets: ['第一 <img src=x onerror="window.__pwned=1">', '第二', '第三'],
    images: 0,
    pwned: false,
  });
  await page.click('#github');
  await page.waitForFunction(() => window.__fakeShell.calls.some((c) => c.cmd === 'open_external_url'));
  assert.deepEqual((await calls(page, 'open_external_url'))[0].args, { url: REPO_PUBLIC_URL });
  // an open window told to check checks again
  await fire(page, 'updater-trigger', { autoCheck: true });
  await page.waitForFunction(() => window.__fakeShell.calls.filter((c) => c.cmd === 'check_for_update').length === 2);
  await context.close();

  // few bullets among many lines: every line is a paragraph; blank notes get the default line
  for (const [text, paragraphs] of [
    ['一\n二\n三\n- 四', ['一', '二', '三', '- 四']],
    ['  \n', ['包含稳定性改进、交互体验优化与最新性能提升。']],
  ]) {
    const r = await open({ get_updater_snapshot: snapshot(), check_for_update: info({ available: true, version: '2.0.0', notes: text, message: 'x' }) });
    await until(r.page, '发现新版本 Nimbalo v2.0.0');
    assert.deepEqual(await r.page.evaluate(() => [...document.querySelectorAll('#notes p')].map((p) => p.textContent)), paragraphs);
    await r.context.close();
  }
});

test('preview modes draw fixed samples without the shell; screenshots for review', async () => {
  const out = process.env.UPDATER_SCREENSHOT_DIR;
  for (const [mode, title] of [
    ['available', '发现新版本 Nimbalo v1.1.1'],
    ['downloading', '正在更新到 v1.1.1'],
    ['error', '检查或更新失败'],
  ]) {
    for (const colorScheme of ['light', 'dark']) {
      const { page, context } = await open({}, `preview=${mode}`, { colorScheme });
      await until(page, title);
      assert.equal(await page.evaluate(() => window.__fakeShell.calls.length), 0);
      if (mode === 'downloading')
        assert.deepEqual((await view(page)).progress, ['正在下载安装包…', '64%', '已下载 7.4 MB / 11.6 MB（镜像加速）']);
      if (out) await page.screenshot({ path: `${out}/updater-${mode}-${colorScheme}.png` });
      await context.close();
    }
  }
});
