import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fire, sent, useBrowser } from '../support/browser.js';
import { openPetPage, engines } from '../support/pet-page.js';

const env = useBrowser();

const key = (page, label, kind = 'keydown') => fire(page, 'pet-input', { kind, label });
const presses = async (page) => (await engines(page)).at(-1).presses;

// The tests of time windows run on the paused test clock: between two steps no time passes but
// what the test runs, however long the machine takes for them.
test('keys: repeats within 110 ms count once, the shield drops every key', async () => {
  const { page, context, errors } = await openPetPage(env.browser, env.server, { clock: true });
  await sent(page);
  const rows = [
    // step, expected presses after it
    [async () => key(page, 'a'), ['a']],
    [async () => (await page.clock.runFor(100), key(page, 'a')), ['a']], // same key again 100 ms later: dropped
    [async () => (await page.clock.runFor(160), key(page, 'a')), ['a', 'a']], // later, no key-up between
    [async () => (await key(page, 'b'), key(page, 'b', 'keyup'), key(page, 'b')), ['a', 'a', 'b', 'b']],
    [async () => (await fire(page, 'pet-privacy-shield', { active: true }), key(page, 'c')), ['a', 'a', 'b', 'b']],
    [async () => (await fire(page, 'pet-privacy-shield', { active: false }), key(page, 'c')), ['a', 'a', 'b', 'b', 'c']],
    [async () => key(page, ''), ['a', 'a', 'b', 'b', 'c']], // a key without a name presses nothing
  ];
  for (const [i, [step, want]] of rows.entries()) {
    await step();
    assert.deepEqual(await presses(page), want, `row ${i}`);
  }
  // the shield released what the engine held
  const eng = (await engines(page)).at(-1);
  assert.ok(eng.releases.includes('a') && eng.releases.includes('b'), JSON.stringify(eng.releases));
  assert.deepEqual(errors, []);
  await context.close();
});

test('key badge: shown after the paw lands, never in privacy mode or under the shield', async () => {
  const { page, context } = await openPetPage(env.browser, env.server, { clock: true, stub: { keepLast: true } });
  await sent(page);
  // what the last frame drew: the stub's paw lands 150 ms after the press
  const badge = async () => (await engines(page)).at(-1).last?.keyBadge?.text ?? null;
  await key(page, 'ret');
  await page.clock.runFor(120);
  assert.equal(await badge(), null, 'not before the delay');
  await page.clock.runFor(100);
  assert.equal(await badge(), '⏎');
  await fire(page, 'pet-privacy-shield', { active: true });
  await page.clock.runFor(50);
  assert.equal(await badge(), null, 'the shield takes it away');
  await fire(page, 'pet-privacy-shield', { active: false });
  await fire(page, 'pet-mcp', { action: 'set_privacy', enabled: true });
  await key(page, 'x');
  await page.clock.runFor(300);
  assert.equal(await badge(), null, 'privacy shows no badge');
  assert.ok((await presses(page)).includes('x'), 'privacy still moves the pet');
  await context.close();
});

test('pointer follow: screen pointer normalised over the work area and clamped', async () => {
  const { page, context } = await openPetPage(env.browser, env.server, { stub: { keepLast: true } });
  await sent(page);
  const rows = [
    [{ x: 720, y: 462.5 }, [0, 0]],
    [{ x: 1440, y: 25 }, [1, -1]],
    [{ x: -500, y: 5000 }, [-1, 1]],
    [{ x: 'a', y: 1 }, [-1, 1]], // not a point: nothing changes
  ];
  for (const [p, want] of rows) {
    await fire(page, 'pet-pointer', p);
    await page.waitForFunction(
      ([x, y]) => {
        const l = window.__stubEngines.at(-1).last;
        return l && l.screenPtrX === x && l.screenPtrY === y;
      },
      want,
    );
  }
  await context.close();
});

test('presses on the pet: head strokes build a combo, other parts poke on release', async () => {
  const rows = [
    // part, clicks, pokes
    ['head', 1, []],
    ['head', 3, [['head', 1, 2], ['head', 1, 3]]],
    ['tail', 2, [['tail', 1, 1], ['tail', 1, 2]]],
    [null, 2, []],
  ];
  for (const [part, clicks, want] of rows) {
    const { page, context } = await openPetPage(env.browser, env.server, { clock: true, stub: { hitPart: part } });
    await sent(page);
    for (let i = 0; i < clicks; i++) {
      await page.mouse.move(300, 400);
      await page.mouse.down();
      await page.mouse.up();
      await page.clock.runFor(40);
    }
    assert.deepEqual((await engines(page)).at(-1).pokes, want, `${part} x${clicks}`);
    await context.close();
  }
});

test('global clicks right after a press on the pet are not the user clicking elsewhere', async () => {
  const { page, context } = await openPetPage(env.browser, env.server, { clock: true, stub: { keepLast: true } });
  await sent(page);
  const mouseDown = async () => (await engines(page)).at(-1).last.mouseDown;
  await page.mouse.move(300, 400);
  await page.mouse.down();
  await page.mouse.up();
  await page.clock.runFor(300);
  await fire(page, 'pet-input', { kind: 'mousedown', button: 'left' });
  await page.clock.runFor(60);
  assert.equal(await mouseDown(), false, 'within 400 ms of the press');
  await page.clock.runFor(100);
  await fire(page, 'pet-input', { kind: 'mousedown', button: 'left' });
  await page.clock.runFor(60);
  assert.equal(await mouseDown(), true, '400 ms after the press');
  await fire(page, 'pet-input', { kind: 'mouseup', button: 'left' });
  await page.clock.runFor(60);
  assert.equal(await mouseDown(), false);
  await context.close();
});
