// Boards and day records for the desktop widget page tests. `INJECT` stands in every string that
// comes from outside the app: a page that puts such text into markup runs it and sets
// window.__pwned.
export const INJECT = '<img src=x onerror="window.__pwned=1">';

export const NOW = Date.UTC(2026, 2, 10, 6, 0, 0); // the native clock of the boards
const H = 3600000;

export function item(over = {}) {
  return {
    id: 'codex::a',
    provider: 'codex',
    account_id: 'a',
    account_label: '',
    is_active: false,
    name: 'Codex',
    plan: 'Pro',
    color: '#5f9c80',
    remaining_pct: 64,
    quota_known: true,
    cycle: '5h',
    window_label: '5h 窗',
    reset_at_ms: NOW + 2 * H,
    auto_reset: true,
    secondary_window: null,
    reset_card: null,
    strengths: '',
    source: 'local-live',
    used_today_tokens: 0,
    used_window_tokens: 0,
    used_today_usd: 0,
    extra_accounts_count: 0,
    last_seen_ms: NOW,
    usage_detail: '',
    expiring_hint: '',
    expiring_at_ms: 0,
    data_origin: 'local-jsonl',
    stale: false,
    note: '',
    ...over,
  };
}

export function board(items = [], over = {}) {
  return {
    now_ms: NOW,
    items,
    discovered_extras: [],
    recommendation: { primary_id: '', primary_name: '', urgency: 'good', headline: '优先用 Codex 主号', reason: '剩余 64%，2 小时后重置，先用完不浪费', secondary_tip: '' },
    widget: { auto_open: false, always_on_top: true, compact: false, theme: 'dark', opacity: 92, x: null, y: null },
    ...over,
  };
}

// Five accounts over four providers: a measured one with a second window, one cooling card, one
// unmeasured antigravity, a stale one and one with an expiring card.
export function fiveItems() {
  return [
    item({
      id: 'codex::main', name: 'Codex 主号', plan: 'Pro · 5h/7d 窗', account_label: 'dev@example.com', is_active: true,
      usage_detail: '今日 1.2M Token', remaining_pct: 64, reset_at_ms: NOW + 2 * H + 15 * 60000,
      secondary_window: { label: '7天窗', remaining_pct: 81, reset_at_ms: NOW + 50 * H, window_minutes: 10080 },
    }),
    item({
      id: 'claude::max', provider: 'claude', name: 'Claude Code', plan: 'Max · 5h 窗口', remaining_pct: 12, source: 'manual',
      reset_at_ms: NOW + 40 * 60000, extra_accounts_count: 2,
      reset_card: { enabled: true, label: '额度重置卡', count: 2, expires_at_ms: NOW + 30 * H, cooldown_until_ms: NOW + 3 * H, cooldown_hours: 120 },
    }),
    item({
      id: 'antigravity::g', provider: 'antigravity', name: 'Antigravity', plan: 'Google AI Pro', quota_known: false, remaining_pct: 0,
      reset_at_ms: 0, used_window_tokens: 245000, used_today_tokens: 880000, source: 'local-obs',
    }),
    item({ id: 'trae::cn', provider: 'trae', name: 'Trae CN', plan: 'Credits 月度积分', remaining_pct: 30, stale: true, reset_at_ms: NOW - H, window_label: '月度窗' }),
    item({
      id: 'codex::work', name: 'Codex 工作号', plan: 'Plus', remaining_pct: 88, reset_at_ms: NOW + 26 * H,
      reset_card: { enabled: true, label: '周卡', count: 1, expires_at_ms: NOW + 5 * 24 * H, cooldown_until_ms: null, cooldown_hours: 120 },
      expiring_hint: '5 天后到期',
    }),
  ];
}

export const usage = (over = {}) => ({
  total_tokens: 1234567,
  input_tokens: 300000,
  cache_tokens: 800000,
  output_tokens: 134567,
  total_turns: 42,
  tools: [
    { id: 'claude', name: 'Claude Code', input_tokens: 0, cache_tokens: 0, output_tokens: 0, total_tokens: 900000, turns: 30 },
    { id: 'codex', name: 'Codex', input_tokens: 0, cache_tokens: 0, output_tokens: 0, total_tokens: 322222, turns: 10 },
    { id: 'orca', name: 'Orca', input_tokens: 0, cache_tokens: 0, output_tokens: 0, total_tokens: 12345, turns: 2 },
  ],
  ...over,
});

export const dayRecord = (date, over = {}) => ({
  date, keys: 12840, clicks: 930, peakKpm: 212, pets: 6, strikes: 1, focusMins: 184, streakDays: 3, milestones: [], aiRounds: { claude: 30 },
  ...over,
});
