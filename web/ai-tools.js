// The AI coding tools the pet watches: catalogue and colours, the per-tool monitoring switches,
// and the pure rules the pet page applies to the monitor's status lists (transitions, waiting
// versus done, rate chip, displayed detail, bubble sender).
import { formatRateNum } from './hud-layout.js';

export const AI_DISABLED_TOOLS_KEY = 'nimbalo.aiDisabledTools';
export const FALLBACK_AI_COLOR = '#d89655';

export const AI_TOOLS_CATALOG = Object.freeze(
  [
    ['orca', 'Orca', 'Orca', '#569f87'],
    ['antigravity', 'Antigravity', 'Antigravity', '#df9a57'],
    ['claude', 'Claude Code', 'Claude', '#d47e63'],
    ['codex', 'Codex', 'Codex', '#6b9d7b'],
    ['workbuddy', 'WorkBuddy', 'WorkBuddy', '#8594b8'],
    ['trae', 'Trae', 'Trae', '#72ae8e'],
    ['devin', 'Devin', 'Devin', '#7b9ec4'],
    ['deepseek_harness', 'DeepSeek Harness', 'DeepSeek', '#9691c4'],
    ['doubao', '豆包', '豆包', '#6ea7bc'],
    ['doubao_work', '豆包工作', '豆包工作', '#5c94ae'],
  ].map(([id, name, shortName, color]) => Object.freeze({ id, name, shortName, color })),
);

const trimId = (id) => (typeof id === 'string' ? id.trim() : '');

export function getAiToolMeta(id) {
  const key = trimId(id);
  const known = AI_TOOLS_CATALOG.find((t) => t.id === key);
  if (known) return known;
  const name = key || 'AI';
  return { id: key, name, shortName: name, color: FALLBACK_AI_COLOR };
}

export function getAiToolColor(id) {
  return getAiToolMeta(id).color;
}

const defaultStorage = () => {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
};

export function loadDisabledAiTools(storage = defaultStorage()) {
  try {
    const list = JSON.parse(storage.getItem(AI_DISABLED_TOOLS_KEY));
    if (!Array.isArray(list)) return new Set();
    return new Set(list.filter((v) => typeof v === 'string').map((v) => v.trim()).filter(Boolean));
  } catch {
    return new Set();
  }
}

export function saveDisabledAiTools(set, storage = defaultStorage()) {
  try {
    const ids = [...set].filter((v) => typeof v === 'string' && v.trim());
    if (ids.length) storage.setItem(AI_DISABLED_TOOLS_KEY, JSON.stringify(ids));
    else storage.removeItem(AI_DISABLED_TOOLS_KEY);
  } catch {
    /* storage unavailable: the switches last until the page closes */
  }
}

export function toggleDisabledAiTool(set, id) {
  const key = trimId(id);
  const next = new Set(set);
  if (!key) return { set: next, enabled: true };
  if (next.has(key)) next.delete(key);
  else next.add(key);
  return { set: next, enabled: !next.has(key) };
}

export function filterEnabledAiStatuses(list, set) {
  if (!set || set.size === 0) return list;
  return list.map((s) => (set.has(trimId(s.id)) ? { ...s, state: 'idle', detail: '', throughput: null } : s));
}

export function buildAiToolsMenuEntries(statuses, set) {
  const byId = new Map((Array.isArray(statuses) ? statuses : []).map((s) => [trimId(s && s.id), s]));
  return AI_TOOLS_CATALOG.map((t) => {
    const s = byId.get(t.id);
    const enabled = !set.has(t.id);
    return {
      id: t.id,
      name: (s && typeof s.name === 'string' && s.name) || t.name,
      shortName: t.shortName,
      color: t.color,
      installed: !!(s && s.installed),
      enabled,
      state: enabled ? (s && s.state) || 'idle' : 'idle',
    };
  });
}

// ---- status rules -------------------------------------------------------------------------------

const WAITING_WORDS = ['待确认', '待拍板', '等你确认', '等待交互', '待审批', '需确认', '等待确认', '等待批准', 'confirm', 'approv', 'permission', 'waiting'];
export const WAITING_PREFIX = '待确认 · ';
export const DONE_PREFIX = '已完成 · ';

// Whether an attention detail asks the user for a decision. The monitor's own prefixes decide
// first, so a finished task whose title mentions "permission" still counts as finished.
export function isWaitingDetail(detail) {
  const text = typeof detail === 'string' ? detail.trimStart() : '';
  if (text.startsWith(WAITING_PREFIX)) return true;
  if (text.startsWith(DONE_PREFIX)) return false;
  const lower = text.toLowerCase();
  return WAITING_WORDS.some((w) => lower.includes(w));
}

export function transitionKey(status) {
  if (status.state === 'attention') return isWaitingDetail(status.detail) ? 'waiting' : 'done';
  return status.state === 'working' ? 'working' : 'idle';
}

// Updates prevKeys (id -> key) for a new list and returns the tools that just finished and the
// ones that just started waiting. Ids missing from the list fall back to "idle".
export function applyTransitions(list, prevKeys) {
  const done = [];
  const waiting = [];
  const seen = new Set();
  for (const s of list) {
    const id = trimId(s.id);
    const key = transitionKey(s);
    const prev = prevKeys.get(id) || 'idle';
    if (key === 'done' && prev !== 'done') done.push(s);
    if (key === 'waiting' && prev !== 'waiting') waiting.push(s);
    prevKeys.set(id, key);
    seen.add(id);
  }
  for (const id of prevKeys.keys()) if (!seen.has(id)) prevKeys.set(id, 'idle');
  return { done, waiting };
}

// A status list as it arrives over events: anything that is not a list of records is empty.
export function readStatusList(value) {
  if (!Array.isArray(value)) return [];
  return value.filter((s) => s && typeof s === 'object' && typeof s.id === 'string');
}

export function mergeStatuses(raw, mcp) {
  const out = raw.slice();
  for (const [id, entry] of mcp) {
    const i = out.findIndex((s) => s.id === id);
    if (i >= 0) out[i] = entry;
    else out.push(entry);
  }
  return out;
}

export function displayedDetail(status, privacy) {
  const generic = status.state === 'attention' ? '待处理' : '运行中…';
  if (privacy) return generic;
  return typeof status.detail === 'string' && status.detail ? status.detail : generic;
}

// Rate chip of a tool, or null when it shows none.
export function describeToolRate(status) {
  const tp = status && status.throughput;
  if (!tp || typeof tp !== 'object') return null;
  const tps = tp.output_tps;
  if (typeof tps === 'number' && Number.isFinite(tps) && tps > 0) {
    const number = formatRateNum(tps);
    return {
      number,
      unit: 'tok/s',
      tier: tps >= 60 ? 'tier-blaze' : tps >= 30 ? 'tier-fast' : 'tier-cool',
      warming: false,
      tooltip: `输出 ${number} tok/s（约 ${Math.max(1, Math.round(0.8 * tps))} 字/秒）`,
    };
  }
  if (tp.supported && status.state === 'working') {
    return { number: '测速中', unit: '', tier: 'tier-warm', warming: true, tooltip: '等待首轮输出日志…' };
  }
  return null;
}

const SEPARATORS = new Set([' ', '\t', '·', ':', '：', ',', '，', '-']);

// The bubble text without a repeated sender name at its start (unless nothing would be left).
export function stripSender(text, sender) {
  if (!sender || !text.startsWith(sender)) return text;
  let i = sender.length;
  while (i < text.length && SEPARATORS.has(text[i])) i++;
  const rest = text.slice(i);
  return rest ? rest : text;
}

export function bubbleTone(tone) {
  return tone === 'success' || tone === 'warn' || tone === 'cheer' ? tone : 'info';
}
