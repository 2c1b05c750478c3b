import { test } from 'node:test';
import assert from 'node:assert/strict';
import { calls, clearCalls, sent, useBrowser } from '../support/browser.js';
import { openPetPage } from '../support/pet-page.js';

const env = useBrowser();

// Shows a toast through the page's feature functions; clicks are recorded in window.__toastLog.
const show = (page, opts) =>
  page.evaluate(async (o) => {
    const { page: p } = await import('/app.js');
    window.__toastLog = [];
    p.fx.showToast({
      ...o,
      actions: (o.actions || []).map((a) => ({ ...a, onClick: () => window.__toastLog.push(a.label) })),
      onClose: () => window.__toastLog.push('closed'),
    });
  }, opts);
const toastOf = (page) =>
  page.evaluate(() => {
    const t = document.getElementById('update-toast');
    return {
      hidden: t.hidden,
      cls: t.className,
      text: t.querySelector('.ut-text')?.textContent ?? null,
      buttons: [...t.querySelectorAll('button')].map((b) => [b.className, b.textContent, b.getAttribute('aria-label')]),
      elements: t.querySelectorAll('*').length,
    };
  });
const hitRects = (page) =>
  page.evaluate(() => {
    const c = window.__fakeShell.calls.filter((x) => x.cmd === 'set_hit_shape');
    return c.length ? c[c.length - 1].args.rects.length : null;
  });

test('the toast line: kind, text only, buttons, close', async () => {
  const { page, context, errors } = await openPetPage(env.browser, env.server, { clock: true });
  await sent(page);
  await page.clock.runFor(500);
  const rows = [
    // [options, class, buttons]
    [{ kind: 'star', text: '开源免费 · 喜欢求个 Star', actions: [{ label: '★ 点 Star', variant: 'star' }] }, 'update-toast star show',
      [['ut-btn star', '★ 点 Star', null], ['toast-close', '×', '关闭提示']]],
    [{ kind: 'error', text: '<img src=x onerror="window.__pwned=1">' }, 'update-toast error show', [['toast-close', '×', '关闭提示']]],
    // an unknown kind and variant fall back to the plain ones
    [{ kind: 'weird', text: 'x', actions: [{ label: 'go', variant: 'bogus' }] }, 'update-toast latest show',
      [['ut-btn link', 'go', null], ['toast-close', '×', '关闭提示']]],
  ];
  for (const [opts, cls, buttons] of rows) {
    await show(page, opts);
    const t = await toastOf(page);
    assert.equal(t.hidden, false);
    assert.equal(t.cls, cls);
    assert.equal(t.text, opts.text, 'shown literally');
    assert.deepEqual(t.buttons, buttons);
    assert.equal(t.elements, 2 + buttons.length, 'dot, text and buttons only');
  }
  assert.equal(await page.evaluate(() => window.__pwned), undefined);

  // an empty text changes nothing
  await show(page, { kind: 'latest', text: '' });
  assert.equal((await toastOf(page)).text, 'x');

  await show(page, { kind: 'star', text: 's', actions: [{ label: 'A', variant: 'star' }] });
  await page.click('#update-toast .ut-btn');
  assert.deepEqual(await page.evaluate(() => window.__toastLog), ['A']);
  assert.match((await toastOf(page)).cls, /show/, 'an action does not hide the toast by itself');
  await page.click('#update-toast .toast-close');
  assert.deepEqual(await page.evaluate(() => window.__toastLog), ['A', 'closed']);
  assert.doesNotMatch((await toastOf(page)).cls, /show/);
  await page.clock.runFor(250);
  assert.equal((await toastOf(page)).hidden, true);
  assert.deepEqual(errors, []);
  await context.close();
});

test('the toast line stays one line in a small pet window, centred, at most the window width - 12', async () => {
  // the pet window at its smaller scales is under 300 points wide
  const { page, context, errors } = await openPetPage(env.browser, env.server, { clock: true, viewport: { width: 280, height: 376 } });
  await sent(page);
  await page.clock.runFor(500);
  await show(page, { kind: 'star', text: '开源免费 · 喜欢求个 Star', actions: [{ label: '★ 点 Star', variant: 'star' }] });
  await page.clock.runFor(300);
  const box = await page.evaluate(() => {
    const r = document.getElementById('update-toast').getBoundingClientRect();
    const line = parseFloat(getComputedStyle(document.querySelector('#update-toast .ut-text')).lineHeight);
    return { left: r.left, right: r.right, text: document.querySelector('#update-toast .ut-text').getBoundingClientRect().height, line };
  });
  assert.ok(box.text <= box.line * 1.5, `the text on one line (${box.text} for lines of ${box.line})`);
  assert.ok(box.left >= 6 - 0.5 && box.right <= 274 + 0.5, `within the window less 12 (${box.left}..${box.right})`);
  assert.ok(Math.abs(box.left + box.right - 280) <= 1, 'centred');
  assert.deepEqual(errors, []);
  await context.close();
});

test('auto-hide, hover pause and the hit shape', async () => {
  // no encouragement bubble joins the hit shape meanwhile
  const { page, context } = await openPetPage(env.browser, env.server, {
    clock: true,
    storage: { 'nimbalo.encourage.prefs.v1': '{"mode":"off","breakReminder":true}' },
  });
  await sent(page);
  await page.clock.runFor(500);
  await page.mouse.move(5, 5);
  const base = await hitRects(page);
  await clearCalls(page);

  await show(page, { kind: 'latest', text: '已复制', hideAfterMs: 3600 });
  await page.clock.runFor(20);
  assert.equal(await hitRects(page), base + 1, 'the toast joins the hit shape on the next frame');
  await clearCalls(page);
  await page.clock.runFor(260);
  assert.equal(await hitRects(page), base + 1, 'and again after 260 ms');

  await page.clock.runFor(3000);
  assert.match((await toastOf(page)).cls, /show/, 'still shown before the delay');
  const box = await page.evaluate(() => document.getElementById('update-toast').getBoundingClientRect().toJSON());
  await page.mouse.move(box.x + 20, box.y + box.height / 2);
  await page.clock.runFor(5000);
  assert.match((await toastOf(page)).cls, /show/, 'hovering holds it');
  await page.mouse.move(5, 5);
  await page.clock.runFor(1700);
  assert.match((await toastOf(page)).cls, /show/);
  await page.clock.runFor(150);
  assert.doesNotMatch((await toastOf(page)).cls, /show/, 'gone 1800 ms after the pointer left');
  assert.equal(await hitRects(page), base, 'and out of the hit shape');

  // a toast shown again while fading stays
  await show(page, { kind: 'latest', text: 'a', hideAfterMs: 1000 });
  await page.clock.runFor(1100);
  await show(page, { kind: 'error', text: 'b' });
  await page.clock.runFor(10000);
  const t = await toastOf(page);
  assert.equal(t.hidden, false);
  assert.equal(t.text, 'b', 'no delay: it stays');
  assert.ok((await calls(page, 'set_hit_shape')).length > 0);
  await context.close();
});
