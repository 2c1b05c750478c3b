import { test } from 'node:test';
import assert from 'node:assert/strict';
import { STAR_PROMPT_STORAGE_KEY, createStarPromptController } from '../../../web/star-prompt.js';

const DAY = 24 * 60 * 60 * 1000;

function memoryStorage(seed = {}) {
  const m = new Map(Object.entries(seed));
  return { getItem: (k) => (m.has(k) ? m.get(k) : null), setItem: (k, v) => m.set(k, String(v)) };
}

function setup(seed) {
  const clock = { t: 1_800_000_000_000 };
  const storage = memoryStorage(seed === undefined ? {} : { [STAR_PROMPT_STORAGE_KEY]: seed });
  const star = createStarPromptController({ storage, clock: () => clock.t });
  const stored = () => JSON.parse(storage.getItem(STAR_PROMPT_STORAGE_KEY));
  return { star, clock, stored };
}

// A moment when asking is fine, whatever the reason.
const ok = {
  reason: 'delight',
  hasShell: true,
  isObs: false,
  permission: true,
  uptimeMs: 200000,
  idleSinceKeyMs: 5000,
  todayKeys: 100,
  strokes: 0,
  skinSwitched: false,
};

test('stored state: created when missing, bad values read safely', () => {
  const rows = [
    [undefined, { status: 'pending', shownCount: 0, lastShownAt: 0, firstSeenAt: 1_800_000_000_000 }, false],
    ['{"status":"bogus","shownCount":5,"lastShownAt":7,"firstSeenAt":3}', { status: 'pending', shownCount: 2, lastShownAt: 7, firstSeenAt: 3 }, true],
    ['{"status":"starred","shownCount":-1}', { status: 'starred', shownCount: 0, lastShownAt: 0, firstSeenAt: 1_800_000_000_000 }, true],
    ['{"status":"snoozed","shownCount":1,"lastShownAt":5,"firstSeenAt":3}', { status: 'snoozed', shownCount: 1, lastShownAt: 5, firstSeenAt: 3 }, false],
    ['garbage', { status: 'pending', shownCount: 0, lastShownAt: 0, firstSeenAt: 1_800_000_000_000 }, false],
  ];
  for (const [seed, want, finished] of rows) {
    const { star, stored } = setup(seed);
    assert.deepEqual(star.getState(), want, String(seed));
    assert.equal(star.isFinished(), finished, String(seed));
    if (seed === undefined) assert.deepEqual(stored(), want, 'written the first time it is read');
  }
});

test('when the prompt may show', () => {
  const rows = [
    [{}, true],
    [{ hasShell: false }, false],
    [{ isObs: true }, false],
    [{ permission: false }, false],
    [{ privacy: true }, false],
    [{ shield: true }, false],
    [{ menuOpen: true }, false],
    [{ tucked: true }, false],
    [{ toastVisible: true }, false],
    [{ dragging: true }, false],
    [{ uptimeMs: 29999 }, false],
    [{ reason: 'other' }, false],
    [{ reason: 'milestone' }, true],
    [{ reason: 'milestone', idleSinceKeyMs: 2499 }, false],
    [{ reason: 'milestone', todayKeys: 65 }, false],
    [{ reason: 'milestone', uptimeMs: 179999 }, false],
    [{ reason: 'milestone', todayKeys: 0, strokes: 2, uptimeMs: 90000 }, true],
    [{ reason: 'milestone', todayKeys: 0, strokes: 1, uptimeMs: 90000 }, false],
    [{ reason: 'milestone', todayKeys: 0, skinSwitched: true, uptimeMs: 90000 }, true],
    [{ reason: 'milestone', todayKeys: 0, skinSwitched: true, uptimeMs: 89999 }, false],
  ];
  for (const [change, want] of rows) {
    const { star } = setup();
    assert.equal(star.canShow({ ...ok, ...change }), want, JSON.stringify(change));
  }
});

test('faded out it returns after 14 days at most once more; closed or starred it never returns', () => {
  const { star, clock, stored } = setup();
  assert.equal(star.markShown().status, 'snoozed');
  clock.t += 14 * DAY - 1;
  assert.equal(star.canShow(ok), false, 'within 14 days');
  clock.t += 1;
  assert.equal(star.canShow(ok), true);
  assert.deepEqual(star.markShown(), { status: 'dismissed', shownCount: 2, lastShownAt: clock.t, firstSeenAt: 1_800_000_000_000 });
  clock.t += 100 * DAY;
  assert.equal(star.canShow(ok), false, 'shown twice');
  assert.equal(stored().shownCount, 2);

  for (const mark of ['markDismissed', 'markStarred']) {
    const s = setup();
    s.star.markShown();
    s.star[mark]();
    s.clock.t += 100 * DAY;
    assert.equal(s.star.isFinished(), true, mark);
    assert.equal(s.star.canShow(ok), false, mark);
  }
});

test('storage that refuses writes keeps the state for the page', () => {
  const clock = { t: 5 };
  const star = createStarPromptController({
    storage: { getItem: () => null, setItem: () => { throw new Error('full'); } },
    clock: () => clock.t,
  });
  assert.equal(star.canShow(ok), true);
  star.markDismissed();
  assert.equal(star.canShow(ok), false);
});
