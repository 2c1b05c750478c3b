import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  AI_DISABLED_TOOLS_KEY,
  applyTransitions,
  buildAiToolsMenuEntries,
  describeToolRate,
  displayedDetail,
  filterEnabledAiStatuses,
  getAiToolMeta,
  isWaitingDetail,
  loadDisabledAiTools,
  mergeStatuses,
  saveDisabledAiTools,
  stripSender,
  toggleDisabledAiTool,
} from '../../../web/ai-tools.js';

function memoryStorage(init = {}) {
  const m = new Map(Object.entries(init));
  return {
    getItem: (k) => (m.has(k) ? m.get(k) : null),
    setItem: (k, v) => m.set(k, String(v)),
    removeItem: (k) => m.delete(k),
    map: m,
  };
}

test('waiting versus done: the monitor prefixes decide before the keywords', () => {
  const rows = [
    ['待确认 · 运行 rm -rf build？', true],
    ['已完成 · Fix permission check', false],
    ['已完成 · waiting-room UI', false],
    ['  已完成 · approve flow', false],
    ['待确认 · done', true],
    ['Needs your PERMISSION to write', true],
    ['等你确认方案', true],
    ['Wrote 3 files', false],
    ['已完成', false],
    ['', false],
    [undefined, false],
  ];
  for (const [detail, waiting] of rows) assert.equal(isWaitingDetail(detail), waiting, String(detail));
});

test('transitions: every tool that finishes in one list is reported, once', () => {
  const prev = new Map();
  const list1 = [
    { id: 'claude', state: 'working', detail: '' },
    { id: 'codex', state: 'working', detail: '' },
    { id: 'trae', state: 'working', detail: '' },
  ];
  assert.deepEqual(applyTransitions(list1, prev), { done: [], waiting: [] });
  const list2 = [
    { id: 'claude', state: 'attention', detail: '已完成 · Fix permission check' },
    { id: 'codex', state: 'attention', detail: '已完成 · tests green' },
    { id: 'trae', state: 'attention', detail: '待确认 · run migration' },
  ];
  const r = applyTransitions(list2, prev);
  assert.deepEqual(r.done.map((s) => s.id), ['claude', 'codex']);
  assert.deepEqual(r.waiting.map((s) => s.id), ['trae']);
  // the same list again celebrates nothing
  assert.deepEqual(applyTransitions(list2, prev), { done: [], waiting: [] });
  // a tool missing from the next list is idle, so its next finish counts again
  applyTransitions([list2[1]], prev);
  assert.equal(prev.get('claude'), 'idle');
  assert.deepEqual(applyTransitions(list2, prev).done.map((s) => s.id), ['claude']);
});

test('disabled tools: stored as a list, unreadable values give none, empty removes the key', () => {
  const rows = [
    ['[" codex ","", 3, "claude"]', ['codex', 'claude']],
    ['{"codex":1}', []],
    ['not json', []],
    [null, []],
  ];
  for (const [stored, want] of rows) {
    const st = memoryStorage(stored === null ? {} : { [AI_DISABLED_TOOLS_KEY]: stored });
    assert.deepEqual([...loadDisabledAiTools(st)], want, String(stored));
  }
  const st = memoryStorage();
  let { set, enabled } = toggleDisabledAiTool(new Set(), ' codex ');
  assert.equal(enabled, false);
  saveDisabledAiTools(set, st);
  assert.equal(st.getItem(AI_DISABLED_TOOLS_KEY), '["codex"]');
  ({ set, enabled } = toggleDisabledAiTool(set, 'codex'));
  assert.equal(enabled, true);
  saveDisabledAiTools(set, st);
  assert.equal(st.map.has(AI_DISABLED_TOOLS_KEY), false);
  assert.deepEqual(toggleDisabledAiTool(new Set(['a']), '  '), { set: new Set(['a']), enabled: true });
  const broken = { setItem() { throw new Error('full'); }, removeItem() { throw new Error('x'); } };
  saveDisabledAiTools(new Set(['x']), broken); // ignored
});

test('merge, disable and menu entries', () => {
  const raw = [
    { id: 'claude', name: 'Claude Code', state: 'working', detail: 'a', installed: true, throughput: { output_tps: 5 } },
    { id: 'codex', state: 'idle', detail: '' },
  ];
  const mcp = new Map([
    ['codex', { id: 'codex', state: 'working', detail: 'via agent' }],
    ['my-agent', { id: 'my-agent', state: 'working', detail: 'x' }],
  ]);
  const merged = mergeStatuses(raw, mcp);
  assert.deepEqual(merged.map((s) => [s.id, s.state]), [['claude', 'working'], ['codex', 'working'], ['my-agent', 'working']]);
  const off = filterEnabledAiStatuses(merged, new Set(['claude']));
  assert.deepEqual(off[0], { ...raw[0], state: 'idle', detail: '', throughput: null });
  assert.equal(filterEnabledAiStatuses(merged, new Set()), merged);
  const entries = buildAiToolsMenuEntries(merged, new Set(['claude']));
  assert.equal(entries.length, 10);
  assert.deepEqual(entries[2], { id: 'claude', name: 'Claude Code', shortName: 'Claude', color: '#d47e63', installed: true, enabled: false, state: 'idle' });
  assert.equal(entries[3].state, 'working');
  assert.deepEqual(getAiToolMeta(' my-agent '), { id: 'my-agent', name: 'my-agent', shortName: 'my-agent', color: '#d89655' });
  assert.equal(getAiToolMeta('').name, 'AI');
  assert.equal(getAiToolMeta('constructor').color, '#d89655');
});

test('rate chip tiers and detail text', () => {
  const rows = [
    [{ state: 'working', throughput: { output_tps: 72.34 } }, ['72.3', 'tok/s', 'tier-blaze', '输出 72.3 tok/s（约 58 字/秒）']],
    [{ state: 'working', throughput: { output_tps: 30 } }, ['30.0', 'tok/s', 'tier-fast']],
    [{ state: 'working', throughput: { output_tps: 0.4 } }, ['0.4', 'tok/s', 'tier-cool', '输出 0.4 tok/s（约 1 字/秒）']],
    [{ state: 'working', throughput: { supported: true } }, ['测速中', '', 'tier-warm']],
    [{ state: 'attention', throughput: { supported: true } }, null],
    [{ state: 'working', throughput: null }, null],
  ];
  for (const [s, want] of rows) {
    const r = describeToolRate(s);
    if (!want) assert.equal(r, null);
    else {
      assert.deepEqual([r.number, r.unit, r.tier, ...(want[3] ? [r.tooltip] : [])], want);
    }
  }
  assert.equal(displayedDetail({ state: 'attention', detail: 'secret plan' }, true), '待处理');
  assert.equal(displayedDetail({ state: 'working', detail: 'secret plan' }, true), '运行中…');
  assert.equal(displayedDetail({ state: 'working', detail: '' }, false), '运行中…');
});

test('bubble sender is cut from the start of the text unless nothing is left', () => {
  const rows = [
    ['Claude Code 写完了测试', 'Claude Code', '写完了测试'],
    ['Claude Code: done', 'Claude Code', 'done'],
    ['Claude Code · ，- 好了', 'Claude Code', '好了'],
    ['Claude Code', 'Claude Code', 'Claude Code'],
    ['Claude Code ·', 'Claude Code', 'Claude Code ·'],
    ['Codex done', '', 'Codex done'],
    ['hello Codex', 'Codex', 'hello Codex'],
  ];
  for (const [text, sender, want] of rows) assert.equal(stripSender(text, sender), want, text);
});
