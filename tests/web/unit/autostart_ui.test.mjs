import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  AUTOSTART_COPY,
  createAutostartController,
  formatAutostartBlockReason,
  formatAutostartError,
  normalizeAutostartState,
  resolveAutostartLocale,
} from '../../../web/autostart-ui.js';

const STATE = {
  supported: true,
  enabled: false,
  launchedByAutostart: false,
  canEnable: true,
  blockReason: null,
  blockMessage: null,
  blockMessageEn: null,
};

test('locale: English only for en and en-*/en_* tags', () => {
  const rows = [
    ['en', 'en'],
    [' EN-gb ', 'en'],
    ['en_US', 'en'],
    ['eng', 'zh'],
    ['zh-CN', 'zh'],
    ['', 'zh'],
    [{ language: 'en-US' }, 'en'],
    [{ languages: ['en'] }, 'en'],
    [{ language: '', languages: ['fr'] }, 'zh'],
    [42, 'zh'],
  ];
  for (const [src, want] of rows) assert.equal(resolveAutostartLocale(src), want, JSON.stringify(src));
});

test('state normalisation trusts only exact booleans and non-blank reasons', () => {
  const rows = [
    [null, true, { ...STATE }],
    [undefined, false, { ...STATE, supported: false, canEnable: false }],
    [{ supported: 'yes', enabled: true }, true, { ...STATE, supported: false, canEnable: false }],
    [{ supported: true, enabled: 1 }, true, { ...STATE }],
    [{ supported: true, enabled: true, launchedByAutostart: true }, true, { ...STATE, enabled: true, launchedByAutostart: true }],
    [{ supported: true, canEnable: true, blockReason: ' dmg_volume ', blockMessage: '  x ' }, true,
      { ...STATE, canEnable: false, blockReason: 'dmg_volume', blockMessage: 'x' }],
    [{ supported: true, blockReason: '   ', blockMessageEn: '' }, true, { ...STATE }],
    [{ supported: true, canEnable: false }, true, { ...STATE, canEnable: false }],
  ];
  for (const [raw, fb, want] of rows) assert.deepEqual(normalizeAutostartState(raw, fb), want, JSON.stringify(raw));
});

test('error and block texts: block codes use the copy, then the locale message, then the state', () => {
  const zh = AUTOSTART_COPY.zh;
  const en = AUTOSTART_COPY.en;
  const blocked = { ...STATE, canEnable: false, blockReason: 'odd', blockMessage: '中文原因', blockMessageEn: 'English reason' };
  const rows = [
    [null, 'zh', zh.genericError],
    ['  读取失败 ', 'zh', '读取失败'],
    ['   ', 'en', en.genericError],
    [{ code: 'dmg_volume', message: 'other' }, 'en', en.blockMessages.dmg_volume],
    [{ code: 'enable_failed', message: '开启失败', messageEn: 'Enable failed' }, 'en', 'Enable failed'],
    [{ code: 'enable_failed', message: '开启失败', messageEn: 'Enable failed' }, 'zh', '开启失败'],
    [{ code: 'x', message: ' ', messageEn: 'Only English' }, 'zh', 'Only English'],
    [{ code: 'x', state: blocked }, 'en', 'English reason'],
    [{ code: 'x', state: { ...blocked, blockReason: 'temp_directory' } }, 'zh', zh.blockMessages.temp_directory],
    [{ code: 'x', state: STATE }, 'zh', zh.genericError],
  ];
  for (const [err, loc, want] of rows) assert.equal(formatAutostartError(err, loc), want, JSON.stringify(err));
  assert.equal(formatAutostartBlockReason(STATE, 'zh'), '');
  assert.equal(formatAutostartBlockReason({ ...STATE, supported: false, canEnable: false }, 'en'), en.tooltipUnsupported);
  assert.equal(formatAutostartBlockReason({ ...blocked, blockMessageEn: null }, 'en'), '中文原因');
});

function fakeInvoke(answers) {
  const calls = [];
  const invoke = (cmd, args) => {
    calls.push({ cmd, args });
    const a = answers[cmd];
    if (typeof a === 'function') return a(args);
    return a === undefined ? Promise.reject(`unknown command ${cmd}`) : Promise.resolve(a);
  };
  return { invoke, calls };
}

test('switching: success, refused with a state, and commands that do not exist', async () => {
  const rows = [
    {
      name: 'enabled',
      answers: { set_autostart_enabled: { ...STATE, enabled: true } },
      want: { ok: true, enabled: true, notice: null, feedback: { kind: 'success', text: AUTOSTART_COPY.zh.enabledToast } },
    },
    {
      name: 'refused: a block code is a warning and the error state wins',
      answers: {
        set_autostart_enabled: () =>
          Promise.reject({ code: 'dmg_volume', message: 'm', messageEn: 'e', state: { ...STATE, canEnable: false, blockReason: 'dmg_volume' } }),
      },
      want: { ok: false, enabled: false, notice: { kind: 'warn', text: AUTOSTART_COPY.zh.blockMessages.dmg_volume } },
    },
    {
      name: 'plain string rejection: the state is read again',
      answers: {
        set_autostart_enabled: () => Promise.reject('切换失败'),
        get_autostart_state: { ...STATE, enabled: true },
      },
      want: { ok: false, enabled: true, notice: { kind: 'error', text: '切换失败' }, reread: true },
    },
    {
      name: 'no native commands: the switch stays off and the failure shows',
      answers: {},
      want: { ok: false, enabled: false, notice: { kind: 'error', text: 'unknown command set_autostart_enabled' }, reread: true },
    },
  ];
  for (const row of rows) {
    const { invoke, calls } = fakeInvoke(row.answers);
    const feedback = [];
    const changes = [];
    const c = createAutostartController({ invoke, locale: 'zh', onChange: (s) => changes.push(s), onFeedback: (f) => feedback.push(f) });
    const res = await c.toggle();
    assert.equal(res.ok, row.want.ok, row.name);
    assert.equal(c.getState().enabled, row.want.enabled, row.name);
    assert.deepEqual(c.getState().notice, row.want.notice, row.name);
    assert.equal(c.getState().busy, false, row.name);
    assert.ok(changes.some((s) => s.busy), `${row.name}: busy was shown`);
    assert.deepEqual(calls[0], { cmd: 'set_autostart_enabled', args: { enabled: true } }, row.name);
    assert.equal(calls.some((x) => x.cmd === 'get_autostart_state'), !!row.want.reread, row.name);
    assert.deepEqual(feedback.at(-1), row.want.feedback ?? row.want.notice, row.name);
  }
});

test('a failed disable without any reply keeps the switch where it was', async () => {
  const { invoke } = fakeInvoke({ get_autostart_state: { ...STATE, enabled: true } });
  const c = createAutostartController({ invoke, locale: 'en' });
  await c.refresh();
  assert.equal(c.getState().enabled, true);
  const { invoke: broken } = fakeInvoke({});
  const d = createAutostartController({ invoke: broken, locale: 'en' });
  d.applyExternalState({ ...STATE, enabled: true });
  await d.setEnabled(false);
  assert.equal(d.getState().enabled, true);
  assert.equal(d.getState().notice.kind, 'error');
});

test('refresh: one call in flight, a failed read keeps the state, outside the desktop unsupported', async () => {
  let resolve;
  const { invoke, calls } = fakeInvoke({ get_autostart_state: () => new Promise((r) => (resolve = r)) });
  const c = createAutostartController({ invoke });
  const a = c.refresh();
  const b = c.refresh();
  assert.equal(a, b);
  resolve({ ...STATE, enabled: true, launchedByAutostart: true });
  assert.equal((await a).launchedByAutostart, true);
  assert.equal(calls.length, 1);

  const { invoke: failing } = fakeInvoke({ get_autostart_state: () => Promise.reject('boom') });
  const f = createAutostartController({ invoke: failing });
  f.applyExternalState({ ...STATE, enabled: true });
  assert.equal((await f.refresh()).enabled, true);

  const w = createAutostartController({ invoke: () => assert.fail('no command outside the desktop'), isDesktop: false });
  assert.equal((await w.refresh()).supported, false);
  const r = await w.setEnabled(true);
  assert.equal(r.ok, false);
  assert.deepEqual(w.getState().notice, { kind: 'warn', text: AUTOSTART_COPY.zh.desktopOnlyError });
});

test('external events: a state clears the notice when enabled, an error turns the switch off', () => {
  const feedback = [];
  const c = createAutostartController({ invoke: () => Promise.resolve(null), onFeedback: (f) => feedback.push(f) });
  c.applyExternalState({ ...STATE, enabled: true });
  c.applyExternalError({ code: 'enable_failed', message: '开启开机自启动失败：x', messageEn: 'Failed' });
  assert.equal(c.getState().enabled, false);
  assert.deepEqual(c.getState().notice, { kind: 'error', text: '开启开机自启动失败：x' });
  assert.deepEqual(feedback, [{ kind: 'error', text: '开启开机自启动失败：x' }]);
  c.applyExternalState({ ...STATE, enabled: false });
  assert.notEqual(c.getState().notice, null);
  c.applyExternalState({ ...STATE, enabled: true });
  assert.equal(c.getState().notice, null);
});
