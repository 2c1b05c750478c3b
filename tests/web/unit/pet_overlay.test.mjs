import { test } from 'node:test';
import assert from 'node:assert/strict';
import { eventStreamUrl, overlayKey, planAppearance } from '../../../web/pet-overlay.js';
import { normalizeTheme } from '../../../web/pet/theme-kit.js';

const crown = normalizeTheme({ name: '金冠', accessory: 'crown' });
const pip = { id: 'pip-1', name: 'Pip' };
const builtIn = (skinId, theme = null) => ({ skinId, customActive: false, customJson: null, theme });
const custom = (pet, theme = null) => ({ skinId: 'capybara', customActive: true, customJson: JSON.stringify(pet), theme });

test('appearance plan: only what differs from the shown pet', () => {
  const rows = [
    ['same skin', { skin: 'cat' }, builtIn('cat'), { skin: null, customPet: null, themeChanged: false }],
    ['other skin', { skin: 'dimo' }, builtIn('cat'), { skin: 'dimo', customPet: null, themeChanged: false }],
    ['unknown skin', { skin: 'ghost' }, builtIn('cat'), { skin: null, customPet: null, themeChanged: false }],
    ['same skin while a custom pet shows', { skin: 'capybara' }, custom(pip), { skin: 'capybara', customPet: null, themeChanged: false }],
    ['the shown custom pet again', { skin: 'custom', customPet: { ...pip } }, custom(pip), { skin: null, customPet: null, themeChanged: false }],
    ['another custom pet', { skin: 'custom', customPet: { ...pip, name: 'Pop' } }, custom(pip), { skin: null, customPet: { ...pip, name: 'Pop' }, themeChanged: false }],
    ['a custom pet over a built-in skin', { skin: 'custom', customPet: pip }, builtIn('cat'), { skin: null, customPet: pip, themeChanged: false }],
    ['custom without a record', { skin: 'custom', customPet: null }, builtIn('cat'), { skin: null, customPet: null, themeChanged: false }],
    ['the shown theme, spelled apart', { theme: { name: ' 金冠 ', accessory: 'crown' } }, builtIn('cat', crown), { skin: null, customPet: null, themeChanged: false }],
    ['theme null removes a theme', { theme: null }, builtIn('cat', crown), { skin: null, customPet: null, themeChanged: true }],
    ['theme null without a theme', { theme: null }, builtIn('cat'), { skin: null, customPet: null, themeChanged: false }],
    ['an unusable theme counts as none', { theme: { accessory: 'cape' } }, builtIn('cat'), { skin: null, customPet: null, themeChanged: false }],
    ['no theme key leaves the theme', { skin: 'cat' }, builtIn('cat', crown), { skin: null, customPet: null, themeChanged: false }],
  ];
  for (const [label, cfg, shown, want] of rows) {
    const plan = planAppearance(cfg, shown);
    assert.deepEqual({ skin: plan.skin, customPet: plan.customPet, themeChanged: plan.themeChanged }, want, label);
  }
});

test('overlay key from the fragment and the stream address', () => {
  const rows = [
    ['#key=abc123', 'abc123'],
    ['#foo=1&key=abc', 'abc'],
    ['#key=', ''],
    ['', ''],
    ['#pet=zq1', ''],
  ];
  for (const [hash, key] of rows) assert.equal(overlayKey(hash), key, hash);
  assert.equal(eventStreamUrl('0123abcdEF'), '/events?key=0123abcdEF');
  assert.equal(eventStreamUrl('a b&c'), '/events?key=a%20b%26c');
});
