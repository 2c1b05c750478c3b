// The permission guide card against the fake shell: the check, the relaunch and the reset of
// its button when the card is shown again.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, useBrowser } from '../support/browser.js';

const env = useBrowser();

const RECHECK = '我已拖好 · 检测';
const RESTART = '重启生效';
const FIRST_HINT = '更新软件后若列表里已有旧的 Nimbalo，请先点中它按左下角 − 删掉，再重新拖入后点「重启生效」。';
const OPENED_HINT = '已同时打开「输入监控」与访达！把高亮的 Nimbalo 拖进列表（若原本已有旧的，先点左下角 − 删掉再拖）。';
const RESTART_HINT = 'macOS 授权后通常需重启一次才能生效；确认已拖入并打开开关后，直接点右侧 重启生效。';

async function openGuide() {
  const { page, context, errors } = await openPage(env.browser, `${env.server.url}/perm-guide.html`, {
    label: 'perm-guide',
    viewport: { width: 352, height: 292 },
  });
  await page.waitForFunction(() => window.__fakeShell.listenerCount('pet-permission') === 1);
  return { page, context, errors };
}

const card = (page) =>
  page.evaluate(() => {
    const b = document.getElementById('pg-recheck');
    return {
      button: b.textContent,
      disabled: b.disabled,
      warn: b.classList.contains('is-warn'),
      hint: document.getElementById('pg-hint').textContent,
    };
  });
const settle = (page) => page.evaluate(() => new Promise((r) => setTimeout(r, 30)));
const sent = (page) =>
  page.evaluate(() => ({
    cmds: window.__fakeShell.calls.map((c) => c.cmd),
    emitted: window.__fakeShell.emitted.map((e) => [e.label, e.event, e.payload]),
  }));

// Each step: what the native side answers from now on, the act, and what the card then shows
// and sends. Answers: true/false, 'fail' (the call rejects), 'hang' (never answers).
const ANSWER = `(a) => () => a === 'fail' ? Promise.reject('no') : a === 'hang' ? new Promise(() => {}) : a`;

const SCENARIOS = [
  [
    'granted at the first check: tells the pet window, hides, and the button is usable again',
    [
      [{ accessibility_trusted: true }, 'recheck', { button: RECHECK, disabled: false, warn: false, hint: FIRST_HINT },
        ['accessibility_trusted', 'close_permission_guide'], [['main', 'pet-permission', { accessibility: true }]]],
      [{}, 'shown', { button: RECHECK, disabled: false, warn: false }, [], []],
    ],
  ],
  [
    'not yet granted: restart mode, then a relaunch',
    [
      [{}, 'open', { button: RECHECK, hint: OPENED_HINT }, ['open_accessibility_settings'], []],
      [{ accessibility_trusted: false }, 'recheck', { button: RESTART, disabled: false, warn: true, hint: RESTART_HINT },
        ['accessibility_trusted'], []],
      [{ relaunch_app: 'hang' }, 'recheck', { button: '正在重启…', disabled: true, warn: true }, ['relaunch_app'], []],
      [{}, 'shown', { button: RESTART, disabled: false, warn: true }, [], []],
      [{ relaunch_app: 'fail' }, 'recheck', { button: RESTART, disabled: false, warn: true }, ['relaunch_app'], []],
    ],
  ],
  [
    'a failing check counts as not granted',
    [[{ accessibility_trusted: 'fail' }, 'recheck', { button: RESTART, disabled: false, warn: true, hint: RESTART_HINT },
      ['accessibility_trusted'], []]],
  ],
  [
    'a check still under way is not reset by a showing',
    [
      [{ accessibility_trusted: 'hang' }, 'recheck', { button: '检测中…', disabled: true }, ['accessibility_trusted'], []],
      [{}, 'shown', { button: '检测中…', disabled: true }, [], []],
    ],
  ],
  [
    'permission arriving from the input threads hides the card; a denial does not',
    [
      [{}, ['pet-permission', { accessibility: false }], { button: RECHECK }, [], []],
      [{}, ['pet-permission', { accessibility: true }], { button: RECHECK }, ['close_permission_guide'], []],
    ],
  ],
  [
    'the close button hides the card',
    [[{}, 'close', { button: RECHECK, hint: FIRST_HINT }, ['close_permission_guide'], []]],
  ],
];

test('permission guide: check, restart and reset', async () => {
  for (const [name, steps] of SCENARIOS) {
    const { page, context, errors } = await openGuide();
    for (const [answers, act, want, cmds, emitted] of steps) {
      await page.evaluate(
        ([a, make]) => {
          const answer = eval(make);
          for (const [cmd, v] of Object.entries(a)) window.__fakeShell.handle(cmd, answer(v));
          window.__fakeShell.calls.length = 0;
          window.__fakeShell.emitted.length = 0;
        },
        [answers, ANSWER],
      );
      if (act === 'recheck') await page.click('#pg-recheck', { force: true });
      if (act === 'open') await page.click('#pg-open');
      if (act === 'close') await page.click('#pg-close');
      if (act === 'shown') await page.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));
      if (Array.isArray(act)) await page.evaluate(([e, p]) => window.__fakeShell.fire(e, p), act);
      await settle(page);
      const got = await card(page);
      for (const [k, v] of Object.entries(want)) assert.deepEqual(got[k], v, `${name} / ${act}: ${k}`);
      assert.deepEqual(await sent(page), { cmds, emitted }, `${name} / ${act}: sent`);
    }
    assert.deepEqual(errors, [], name);
    await context.close();
  }
});

test('the header drags the window, the close button does not', async () => {
  const { page, context } = await openGuide();
  await page.evaluate(() => (window.__fakeShell.calls.length = 0));
  await page.mouse.move(40, 20);
  await page.mouse.down();
  await page.mouse.up();
  await page.click('#pg-close');
  const cmds = await page.evaluate(() => window.__fakeShell.calls.map((c) => [c.cmd, c.args.label ?? null]));
  assert.deepEqual(cmds, [
    ['plugin:window|start_dragging', 'perm-guide'],
    ['close_permission_guide', null],
  ]);
  await context.close();
});
