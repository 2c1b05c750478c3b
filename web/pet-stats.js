// The day's statistics on the pet page: the page owns the only tracker and offers its recording
// calls to the other features (keys, clicks, head pats, strikes, focus time, milestones, AI rounds),
// and it makes the day's report card from them.
import * as shell from './shell.js';
import {
  achievementInputs,
  buildShareCaption,
  computeZomaAchievements,
  createStatsTracker,
  formatTokens,
  grouped,
} from './zoma-card.js';
import { renderZomaCardDataUrl } from './zoma-poster.js';

export const POSTER_THEME_KEY = 'nimbalo.posterTheme';
export const PAYOFF_IDX_KEY = 'nimbalo.payoffIdx';
const DELIGHT_AFTER_CARD_MS = 2400;

export function installStats(page) {
  const tracker = createStatsTracker({ storage: page.storage });
  const { state } = page;

  const localMidnight = () => {
    const d = new Date();
    d.setHours(0, 0, 0, 0);
    return d.getTime();
  };

  function chooseTheme(override) {
    if (override === 'light' || override === 'dark') {
      page.store(POSTER_THEME_KEY, override);
      return override;
    }
    const stored = page.storage.getItem(POSTER_THEME_KEY);
    if (stored === 'light' || stored === 'dark') return stored;
    return window.matchMedia?.('(prefers-color-scheme: light)').matches ? 'light' : 'dark';
  }

  function perspectiveCounter(advance) {
    const n = Math.floor(Number(page.storage.getItem(PAYOFF_IDX_KEY)));
    let index = Number.isFinite(n) && n > 0 ? n : 0;
    if (advance) {
      index += 1;
      page.store(PAYOFF_IDX_KEY, String(index));
    }
    return index;
  }

  function posterSkin() {
    const pet = state.activeCustomPet;
    if (!pet) return page.currentSkin();
    const c = pet.colors || {};
    const name = pet.name || '自创工坊宠';
    return {
      id: 'custom',
      name,
      tag: `${name} · 3D 创意工坊`,
      accent: {
        main: c.accent || '#38bdf8',
        soft: c.secondary || '#e0f2fe',
        line: c.outline || '#2b211a',
        text: c.outline || '#1e293b',
        glow: '56,189,248',
      },
    };
  }

  function summaryOf(stats, usage, a) {
    const tokens = Number(usage?.total_tokens) || 0;
    let text = `${stats.date} · `;
    if (tokens > 0) text += `${formatTokens(tokens)} Token · `;
    else {
      if (stats.focusMins > 0) text += `专注 ${stats.focusMins}m · `;
      if (stats.clicks > 0) text += `点击 ${grouped(stats.clicks)} 次 · `;
    }
    text += `${grouped(stats.keys)} 键`;
    if (stats.keys > 0 && a.handWordsText) text += `（约 ${a.handWordsText}）`;
    return `${text} · 峰值 ${stats.peakKpm} KPM`;
  }

  async function generateZomaCard(themeOverride = null, advance = false) {
    const stats = tracker.getSnapshot();
    let usage = null;
    if (page.withShell) {
      try {
        usage = await shell.invoke('get_daily_ai_usage', { sinceMs: localMidnight() });
      } catch {
        usage = null;
      }
    }
    const posterTheme = chooseTheme(themeOverride);
    const index = perspectiveCounter(advance);
    const a = computeZomaAchievements(achievementInputs(stats, usage, index));
    const n = a.perspectives.length;
    const angleLabel = n > 1 ? `${a.activeIndex + 1}/${n}` : '';
    page.renderNow();
    const data = renderZomaCardDataUrl({
      stats,
      aiUsage: usage,
      skin: posterSkin(),
      petCanvas: page.petCanvas(),
      themeName: state.theme && !state.activeCustomPet ? state.theme.name || '' : '',
      appVersion: state.appVersion,
      posterTheme,
      perspectiveIndex: a.activeIndex,
    });
    if (!page.withShell) return;
    try {
      await shell.invoke('open_zoma_card_window', {
        data,
        filename: `Nimbalo-Report-${stats.date}.png`,
        date: stats.date,
        summary: summaryOf(stats, usage, a),
        caption: buildShareCaption({ stats, aiUsage: usage, perspectiveIndex: a.activeIndex }),
        posterTheme,
        angleLabel,
      });
      page.fx.offerStarPrompt?.('delight', DELIGHT_AFTER_CARD_MS);
    } catch (err) {
      console.error('open_zoma_card_window failed', err);
    }
  }

  Object.assign(page.fx, {
    statsSnapshot: () => tracker.getSnapshot(),
    recordKey() {
      const r = tracker.recordKey();
      // a raised peak is remembered for this run of the page (the speed cheer asks for it)
      if (r.peakRefreshed) state.peakKpmRaised = true;
      return r;
    },
    recordClick: () => tracker.recordClick(),
    recordPet: () => tracker.recordPet(),
    recordStrike: () => tracker.recordStrike(),
    recordFocusMs: (deltaMs) => tracker.recordFocusMs(deltaMs),
    recordMilestone: (id) => tracker.recordMilestone(id),
    recordAiDone: (name) => tracker.recordAiDone(name),
    generateZomaCard,
  });
  window.addEventListener('pagehide', () => tracker.flush());
}
