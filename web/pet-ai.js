// AI progress pills, the speech bubble and the agents' reactions on the pet page. Tool names,
// details, bubble texts and senders come from other programs: they reach the page only as text.
import * as shell from './shell.js';
import {
  applyTransitions,
  bubbleTone,
  describeToolRate,
  displayedDetail,
  filterEnabledAiStatuses,
  getAiToolColor,
  getAiToolMeta,
  loadDisabledAiTools,
  mergeStatuses,
  readStatusList,
  saveDisabledAiTools,
  stripSender,
  toggleDisabledAiTool,
  transitionKey,
} from './ai-tools.js';
import {
  aiPillsFitAboveHead,
  computeAiBarHorizontalLayout,
  computeAiPillLayoutMode,
  computeAiPillSlots,
  computeAiSideColumn,
  computeBubbleHorizontalLayout,
  computeHudVerticalLayout,
  computePetSafeTopY,
  HUD_STACK_GAP,
  TOP_EDGE_PAD,
  BASE_W,
  clampScale,
} from './hud-layout.js';
import { spawnHearts, spawnPuffs, spawnStars } from './pet-motion.js';
import { hiddenEdges } from './pet-geometry.js';

const CELEBRATE_MS = 1500;
const PILL_ENTER_MS = 340;
const PILL_LEAVE_MS = 430;
const BAR_ANIM_MS = 520;
const BUBBLE_MS = 5200;
// A log without usage figures never gives a speed: "测速中" gives up after this long.
const WARMING_MS = 30000;
const PRIVATE_BUBBLE = '收到一条新消息';

function el(tag, cls, text) {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined) e.textContent = text;
  return e;
}

const text = (v) => (typeof v === 'string' ? v : '');

export function installAi(page) {
  const { state } = page;
  const now = () => performance.now();
  const random = () => Math.random();
  const bar = document.getElementById('ai-bar');
  const bubble = document.getElementById('pet-bubble');
  const bubbleTail = el('span', 'pb-tail');
  const ai = {
    disabled: loadDisabledAiTools(page.storage),
    raw: [],
    list: [],
    mcp: new Map(),
    prevKeys: new Map(),
    celebrateUntil: 0,
    celebrateAt: 0, // when the last celebration started; 0 until there was one
    barAnimUntil: 0,
    waveUntil: 0,
    lastExternalAt: -1e9,
  };
  state.aiTools = ai;
  const pills = new Map(); // id -> pill record
  let barHover = false;
  let bubbleShown = false;
  let bubbleKind = null;
  const bubbleTimers = { hide: 0, gone: 0, resync: 0 };

  const engine = () => page.engine();
  const headStage = () => {
    const e = engine();
    const hp = e ? e.headPoint() : null;
    const s = state.uiScale || 1;
    return hp ? { x: hp.x / s, y: hp.y / s } : { x: 250, y: 102 };
  };
  const stars = (n) => {
    const h = headStage();
    spawnStars(state.motion, n, h.x, h.y - 10, random);
  };
  const hearts = (n) => {
    if (state.motion.hearts.length >= 10) return;
    const h = headStage();
    spawnHearts(state.motion, n, h.x, h.y, random);
  };

  // ---- summary for the frame loop ----

  // The engine starts a cheer whenever celebrateAt changes, so it only moves when one begins.
  function celebrate(t) {
    ai.celebrateUntil = t + CELEBRATE_MS;
    ai.celebrateAt = t;
  }

  function updatePerf(t) {
    const p = state.ai;
    p.workingCount = p.waitingCount = p.attentionCount = 0;
    p.waiting = p.celebrating = false;
    p.celebrateAt = ai.celebrateAt;
    if (!state.aiMonitor) return;
    let waits = 0;
    for (const s of ai.list) {
      if (s.state === 'working') p.workingCount++;
      else if (s.state === 'attention') {
        p.attentionCount++;
        if (transitionKey(s) === 'waiting') waits++;
      }
    }
    p.waitingCount = waits;
    const e = engine();
    const mood = e && typeof e.moodState === 'function' ? e.moodState() : null;
    const strike = mood ? mood.strike || 0 : 0;
    p.celebrating = t < ai.celebrateUntil && !state.dragging && !state.grabbed && strike < 0.25;
    const busy = state.dragging || state.press || state.grabbed || t < state.pettingUntil;
    p.waiting =
      (waits > 0 && !p.celebrating && !busy && t - state.lastKeyAt > 2200 && t - state.lastPointerMoveAt > 2200 &&
        !state.mouseLeft && !state.mouseRight && strike < 0.25) ||
      t < ai.waveUntil;
  }

  // ---- applying status lists ----

  function applyAiStatuses(list, external = false) {
    ai.raw = list;
    const merged = filterEnabledAiStatuses(mergeStatuses(list, ai.mcp), ai.disabled);
    const { done, waiting } = applyTransitions(merged, ai.prevKeys);
    ai.list = merged;
    const t = now();
    if (!state.aiMonitor) ai.celebrateUntil = 0;
    else if (done.length) {
      celebrate(t);
      // one round and one cheer for the tools that finished together, in the first one's name
      const first = done[0];
      page.fx.recordAiDone?.(text(first.name) || 'AI');
      if (state.peekSide) page.popPeekTemporarily(3200);
      hearts(3);
      stars(8);
      page.fx.onAiDone?.({
        name: text(first.name) || text(first.id) || 'AI',
        recentOutput: first.throughput ? first.throughput.recent_output : undefined,
        external: external || t - ai.lastExternalAt < 10000,
      });
      page.wakeFrame(true);
    } else if (waiting.length) {
      page.fx.onAiWaiting?.();
      if (state.peekSide) page.popPeekTemporarily(3200);
      stars(4);
      page.wakeFrame(true);
    }
    updatePerf(t);
    renderAiBar();
    page.syncHitShape();
    page.refreshMenu();
  }

  // ---- pills ----

  function pillTooltip(s, name, rate) {
    const hint = rate && !rate.warming ? ` · ${rate.tooltip}` : '';
    if (state.privacy) return `点击切回 ${name}${hint}`;
    return `${name} · ${displayedDetail(s, false)}${hint}\n点击切回 ${name}`;
  }

  // A pill's frame: the brand (dot, name) and the one-line detail. The pills are laid out anew
  // whenever they are put in another order or hidden, and WebKit keeps memory behind every new
  // style of an element with a custom property in its inline style: the brand colour is the
  // dot's own text colour (its fill is that colour).
  function pillFrame(className, color) {
    const root = el('div', className);
    const brand = el('span', 'ai-brand');
    const name = el('b', 'ai-name');
    const dot = el('i', 'ai-dot');
    dot.style.color = color;
    brand.append(dot, name, el('span', 'ai-sep', '·'));
    const detail = el('span', 'ai-detail');
    const track = el('span', 'ai-track');
    detail.append(track);
    root.append(brand, detail);
    return { root, name, detail, track };
  }

  function makePill(s) {
    const id = s.id;
    const { root, name, detail, track } = pillFrame(`ai-pill ${s.state} entering`, getAiToolColor(id));
    root.dataset.toolId = id;
    const meta = el('span', 'ai-meta');
    const rate = el('span', 'ai-rate');
    const rateNum = el('b', 'ai-rate-num');
    const rateUnit = el('small', 'ai-rate-unit');
    rate.append(el('i'), el('i'), el('i'), rateNum, rateUnit);
    const badge = el('span', 'ai-badge');
    const close = el('button', 'ai-close', '×');
    close.type = 'button';
    close.title = '标记已处理';
    meta.append(rate, badge, close);
    root.append(meta);
    const pill = { id, root, name, detail, track, rate, rateNum, rateUnit, badge, close, sig: undefined, enterTimer: 0, leaveTimer: 0, leaving: false, warmSince: null, warmTimer: 0, rank: 1 };
    close.addEventListener('click', (e) => {
      e.stopPropagation();
      triggerLocalDismiss(id);
    });
    root.addEventListener('click', () => {
      const cur = ai.list.find((x) => x.id === id);
      if (cur && cur.state === 'attention') triggerLocalDismiss(id);
      page.command('focus_ai_tool', { id });
    });
    pill.enterTimer = setTimeout(() => root.classList.remove('entering'), PILL_ENTER_MS);
    return pill;
  }

  // The pill standing for the tools whose pills do not fit above the pet's head: "+N", and their
  // names as its detail.
  let morePill = null;
  // The column beside the head the bar stands in ({left, width, bottom}), or null: over the head.
  let side = null;

  // `tagged`: folded into a tag on the one pill shown, where there is no room for a row of its own.
  function showMorePill(rest, tagged = false) {
    if (!rest.length) {
      morePill?.root.remove();
      morePill = null;
      return;
    }
    if (!morePill) morePill = pillFrame('ai-pill ai-more working is-stacked', getAiToolColor(''));
    morePill.root.classList.toggle('is-tag', tagged);
    // the folded ones' most urgent state shows on it
    const urgent = rest.some((r) => r.status?.state === 'attention');
    morePill.root.classList.toggle('attention', urgent);
    morePill.root.classList.toggle('working', !urgent);
    const names = rest.map((r) => r.name);
    morePill.name.textContent = `+${rest.length}`;
    morePill.track.textContent = `还有 ${rest.length} 个：${names.join('、')}`;
    morePill.root.title = rest.map((r) => (r.status ? `${r.name} · ${displayedDetail(r.status, state.privacy)}` : r.name)).join('\n');
    if (bar.lastElementChild !== morePill.root) bar.append(morePill.root);
  }

  // Where the pills of `order` go and how many show: over the head, or, when they do not all fit
  // there and the column beside the head (a wide window) holds as many, in that column.
  function placePills(order) {
    const heights = () => order.map((p) => p.root.offsetHeight);
    const { safeTop } = headroom();
    const hidden = hiddenPart();
    // `room` given: the column's height, in place of the room above the head
    const slots = (hs, room) =>
      computeAiPillSlots({ viewportH: window.innerHeight, safePetTopY: safeTop, pillHeights: hs, moreH: morePill?.root.offsetHeight || Math.min(...hs), room, hiddenTop: hidden.top });
    const width = (w) => {
      bar.classList.toggle('beside', w !== '');
      bar.style.width = w;
    };
    width('');
    const hs = heights();
    const over = slots(hs);
    const tucked = state.peekSide && !state.peekPopped;
    // crowded: they do not fit above the head, or above the highest the pet rises (its canvas's
    // top: a jump would take its head into them)
    const highest = Math.min(safeTop, state.offY - (state.stageRoom || 0));
    const crowded = !aiPillsFitAboveHead({ viewportH: window.innerHeight, safePetTopY: highest, pillHeights: hs, hiddenTop: hidden.top });
    const column = crowded && !tucked ? computeAiSideColumn({ viewportW: window.innerWidth, stageOffX: state.offX, stageOffY: state.offY, stageScale: state.uiScale || 1, hiddenLeft: hidden.left }) : null;
    if (column) {
      width(`${column.width}px`);
      const top = bubbleShown ? bubble.getBoundingClientRect().bottom + HUD_STACK_GAP : hidden.top + TOP_EDGE_PAD;
      const beside = slots(heights(), column.bottom - top);
      // as many as over the head at least, and clear of it
      if (beside.shown >= over.shown) return { column, ...beside };
      width('');
    }
    return { column: null, ...over };
  }

  // Shows the pills that fit (those waiting for the user first, then the finished and the working
  // ones, then ended ones kept while the pointer is over the bar), the rest as one "+N" pill;
  // true when what shows or where changed.
  function fitPills(active) {
    const shownBefore = [...pills.values()].filter((p) => !p.root.hidden).length + (morePill ? 1 : 0);
    const sideBefore = side;
    for (const pill of pills.values()) pill.root.hidden = false;
    const live = new Map(active.map((s) => [s.id, s]));
    // an ended pill keeps its last place, so the one under the pointer stays where it was
    for (const p of pills.values()) {
      const s = live.get(p.id);
      if (s) p.rank = s.state !== 'attention' ? 1 : transitionKey(s) === 'waiting' ? 3 : 2;
    }
    const order = [...pills.values()].filter((p) => !p.leaving).sort((a, b) => b.rank - a.rank);
    // in that order on screen too
    const onScreen = [...bar.children].filter((el) => el.classList.contains('ai-pill') && !el.classList.contains('ai-more') && !el.classList.contains('leaving'));
    if (order.some((p, i) => onScreen[i] !== p.root)) for (const p of order) bar.append(p.root);
    Object.assign(fittedFor, hiddenPart());
    const { column, shown, more, tagged } = placePills(order);
    side = column;
    let rest = [];
    if (more) {
      for (const [i, pill] of order.entries()) pill.root.hidden = i >= shown;
      rest = order.slice(shown).map((p) => ({ name: p.name.textContent, status: live.get(p.id) || null }));
    }
    showMorePill(rest, tagged);
    const shownAfter = [...pills.values()].filter((p) => !p.root.hidden).length + (morePill ? 1 : 0);
    return shownAfter !== shownBefore || (side === null) !== (sideBefore === null);
  }

  function updatePill(pill, s, count) {
    let changed = false;
    const r = pill.root;
    if (pill.leaving) {
      pill.leaving = false;
      clearTimeout(pill.leaveTimer);
      r.classList.remove('leaving');
      changed = true;
    }
    r.classList.toggle('working', s.state === 'working');
    r.classList.toggle('attention', s.state === 'attention');
    const name = text(s.name) || getAiToolMeta(s.id).name;
    const detail = displayedDetail(s, state.privacy);
    if (pill.name.textContent !== name) pill.name.textContent = name;
    if (pill.track.textContent !== detail) {
      pill.track.textContent = detail;
      changed = true;
    }
    const rate = measuredRate(pill, s);
    const sig = rate ? `${rate.number}|${rate.unit}|${rate.tier}|${rate.warming}` : null;
    if (sig !== pill.sig) {
      changed = true;
      pill.sig = sig;
      pill.rate.hidden = !rate;
      if (rate) {
        pill.rate.className = `ai-rate ${rate.tier}`;
        pill.rateNum.textContent = rate.number;
        pill.rateUnit.textContent = rate.unit;
        pill.rate.title = rate.tooltip;
      }
    }
    r.title = pillTooltip(s, name, rate);
    const attention = s.state === 'attention';
    pill.close.hidden = !attention;
    pill.badge.hidden = !attention || !!rate;
    if (attention) {
      const waiting = transitionKey(s) === 'waiting';
      pill.badge.textContent = waiting ? '待拍板' : '已完成';
      pill.badge.classList.toggle('is-done', !waiting);
    }
    // in the column beside the head a pill is as narrow as the column
    const mode = computeAiPillLayoutMode({ viewportW: side ? side.width : window.innerWidth, hasRate: !!rate, detailText: detail, multiCount: count });
    if (r.classList.contains('is-stacked') !== mode.stacked) {
      r.classList.toggle('is-stacked', mode.stacked);
      changed = true;
    }
    return changed;
  }

  // The pill's rate chip; a warming chip ends after WARMING_MS without figures.
  function measuredRate(pill, s) {
    const rate = describeToolRate(s);
    if (!rate || !rate.warming) {
      pill.warmSince = null;
      clearTimeout(pill.warmTimer);
      pill.warmTimer = 0;
      return rate;
    }
    const t = now();
    if (pill.warmSince === null) pill.warmSince = t;
    const left = pill.warmSince + WARMING_MS - t;
    if (left <= 0) return null;
    if (!pill.warmTimer) {
      pill.warmTimer = setTimeout(() => {
        pill.warmTimer = 0;
        const cur = ai.list.find((x) => x.id === pill.id);
        if (!cur || pill.leaving || pills.get(pill.id) !== pill) return;
        if (updatePill(pill, cur, pills.size)) {
          layoutTopHud();
          page.syncHitShape();
        }
      }, left + 20);
    }
    return rate;
  }

  function startPillLeave(pill) {
    if (pill.leaving) return;
    pill.leaving = true;
    clearTimeout(pill.enterTimer);
    clearTimeout(pill.warmTimer);
    ai.barAnimUntil = now() + BAR_ANIM_MS;
    page.wakeFrame(true);
    pill.root.classList.remove('entering');
    pill.root.classList.add('leaving');
    pill.leaveTimer = setTimeout(() => {
      pill.root.remove();
      pills.delete(pill.id);
      if (pills.size === 0) bar.hidden = true;
      layoutTopHud();
      page.syncHitShape();
    }, PILL_LEAVE_MS);
  }

  function activeStatuses() {
    return state.aiMonitor ? ai.list.filter((s) => s.state === 'working' || s.state === 'attention') : [];
  }

  function renderAiBar() {
    const active = activeStatuses();
    let changed = false;
    const ids = new Set(active.map((s) => s.id));
    const kept = (pill) => !ids.has(pill.id) && !pill.leaving && barHover && state.aiMonitor;
    // ended pills kept under the pointer count as shown pills
    const count = active.length + [...pills.values()].filter(kept).length;
    const multi = count > 1;
    if (bar.classList.contains('multi') !== multi) {
      bar.classList.toggle('multi', multi);
      changed = true;
    }
    if (active.length) bar.hidden = false;
    for (const s of active) {
      let pill = pills.get(s.id);
      if (!pill) {
        pill = makePill(s);
        pills.set(s.id, pill);
        bar.append(pill.root);
        changed = true;
      }
      if (updatePill(pill, s, count)) changed = true;
    }
    for (const pill of pills.values()) {
      if (!ids.has(pill.id) && (!barHover || !state.aiMonitor)) startPillLeave(pill);
    }
    if (pills.size === 0) {
      showMorePill([]);
      bar.hidden = true;
      bar.classList.remove('is-yielded');
      layoutTopHud();
      return;
    }
    const sideBefore = side;
    if (fitPills(active)) changed = true;
    if ((side === null) !== (sideBefore === null)) {
      // moved to or from the column: the pills take its width's layout, and are fitted again
      for (const s of active) updatePill(pills.get(s.id), s, count);
      fitPills(active);
    }
    layoutTopHud();
    if (changed) {
      ai.barAnimUntil = now() + BAR_ANIM_MS;
      page.wakeFrame(true);
      requestAnimationFrame(() => {
        measureMarquees();
        layoutTopHud();
        page.syncHitShape();
      });
    }
  }

  function measureMarquees() {
    for (const pill of pills.values()) {
      const box = pill.detail;
      const over = box.scrollWidth - box.clientWidth;
      const scroll = !pill.root.classList.contains('is-stacked') && over > 2;
      pill.root.classList.toggle('scrolling', scroll);
      const style = pill.root.style;
      if (scroll) {
        const dur = Math.min(13, Math.max(5.5, 4.6 + over / 28));
        style.setProperty('--ai-scroll-x', `${-(over + 6)}px`);
        style.setProperty('--ai-scroll-dur', `${dur.toFixed(2)}s`);
      } else if (style.length) {
        // only a scrolling pill carries them (see pillFrame)
        style.removeProperty('--ai-scroll-x');
        style.removeProperty('--ai-scroll-dur');
      }
    }
  }

  function triggerLocalDismiss(id) {
    const pill = pills.get(id);
    if (pill) startPillLeave(pill);
    ai.mcp.delete(id);
    const idle = (s) => (s.id === id ? { ...s, state: 'idle', detail: '' } : s);
    ai.raw = ai.raw.map(idle);
    ai.list = ai.list.map(idle);
    ai.prevKeys.set(id, 'idle');
    updatePerf(now());
    page.refreshMenu();
    page.command('dismiss_ai_tool', { id });
  }

  // ---- monitoring switches ----

  function sendAiSettings() {
    page.command('set_ai_monitor_enabled', { enabled: state.aiMonitor, disabledTools: [...ai.disabled] });
  }

  function setAiMonitorEnabled(on) {
    state.aiMonitor = !!on;
    page.store('nimbalo.aiMonitor', state.aiMonitor ? '1' : '0');
    sendAiSettings();
    if (!state.aiMonitor) applyAiStatuses(ai.raw.map((s) => ({ ...s, state: 'idle', detail: '', throughput: null })));
    else applyAiStatuses(ai.raw);
    page.refreshMenu();
    page.scheduleTraySync();
  }

  function toggleAiToolMonitor(id, explicit) {
    const { set, enabled } = toggleDisabledAiTool(ai.disabled, id);
    const key = typeof id === 'string' ? id.trim() : '';
    if (typeof explicit === 'boolean' && explicit !== enabled) return;
    ai.disabled = set;
    saveDisabledAiTools(set, page.storage);
    if (!enabled) {
      const pill = pills.get(key);
      if (pill) startPillLeave(pill);
      ai.prevKeys.set(key, 'idle');
    }
    sendAiSettings();
    applyAiStatuses(ai.raw);
  }

  // ---- bubble ----

  function showPetBubble({ text: body, sender, tone = 'info', durationMs = BUBBLE_MS, kind = 'external' } = {}) {
    let msg = text(body);
    if (!msg || state.shield) return;
    clearTimeout(bubbleTimers.hide);
    clearTimeout(bubbleTimers.gone);
    clearTimeout(bubbleTimers.resync);
    bubbleKind = kind;
    if (kind === 'external') ai.lastExternalAt = now();
    let from = '';
    if (state.privacy) msg = PRIVATE_BUBBLE;
    else {
      from = text(sender).trim();
      msg = stripSender(msg, from);
    }
    bubble.className = `pet-bubble ${bubbleTone(tone)}`;
    bubble.title = msg;
    const parts = [];
    if (from) parts.push(el('span', 'pb-sender', from));
    parts.push(el('span', 'pb-text', msg), bubbleTail);
    bubble.replaceChildren(...parts);
    if (bubble.hidden) {
      bubble.hidden = false;
      void bubble.offsetWidth; // measured hidden, so the entrance plays
    }
    bubble.classList.add('show');
    bubbleShown = true;
    layoutTopHud();
    requestAnimationFrame(layoutTopHud);
    page.syncHitShape();
    const ms = typeof durationMs === 'number' && Number.isFinite(durationMs) ? durationMs : BUBBLE_MS;
    if (ms > 0) bubbleTimers.hide = setTimeout(hidePetBubble, ms);
    page.wakeFrame();
  }

  function hidePetBubble() {
    clearTimeout(bubbleTimers.hide);
    clearTimeout(bubbleTimers.gone);
    clearTimeout(bubbleTimers.resync);
    bubbleKind = null;
    if (!bubbleShown) return;
    bubbleShown = false;
    bubble.classList.remove('show');
    layoutTopHud();
    page.syncHitShape();
    bubbleTimers.resync = setTimeout(page.syncHitShape, 260);
    bubbleTimers.gone = setTimeout(() => {
      if (bubbleShown) return;
      bubble.hidden = true;
      layoutTopHud();
      page.syncHitShape();
    }, 240);
  }

  bubble.addEventListener('click', () => {
    const kind = bubbleKind;
    hidePetBubble();
    if (kind === 'break') page.fx.acknowledgeBreak?.();
  });

  // ---- HUD layout ----

  const lastHud = { bar: null, bubble: null, barLeft: null };

  // The parts of the window past the screen's edges (a window taller or wider than the screen, or
  // one being dragged past an edge): the HUD stands clear of them. One record, read every frame.
  const hiddenNow = { top: 0, left: 0, right: 0 };
  function hiddenPart() {
    if (!page.withShell) return hiddenNow;
    return hiddenEdges(state.winPos, state.mon, Math.round(BASE_W * clampScale(state.uiScaleTarget ?? 1)), hiddenNow);
  }
  // the hidden parts the pills were last fitted for: when they change, the pills are fitted again
  const fittedFor = { top: -1, left: -1, right: -1 };
  const fittedStale = () => {
    const h = hiddenPart();
    return Math.abs(h.top - fittedFor.top) >= 1 || Math.abs(h.left - fittedFor.left) >= 1 || Math.abs(h.right - fittedFor.right) >= 1;
  };

  // The pet's head in viewport points and the lowest bottom edge the HUD may have above it.
  function headroom() {
    const s = state.uiScale || 1;
    const e = engine();
    const hp = e ? e.headPoint() : null;
    const head = hp ? { x: hp.x + state.offX, y: hp.y + state.offY } : { x: state.offX + 250 * s, y: state.offY + 102 * s };
    // a custom pet wears its own head item (a hat, a crown), a built-in one the theme's
    const custom = state.activeCustomPet;
    const headwear = (custom && typeof custom.parts?.accessory === 'string' && custom.parts.accessory) || 'none';
    const safeTop = computePetSafeTopY({
      skinId: custom ? 'custom' : page.currentSkin().id,
      accessory: custom ? headwear : (state.theme && state.theme.accessory) || 'none',
      customHeadwear: headwear,
      stageOffY: state.offY,
      stageH: state.stageH,
      stageScale: s,
      headPointY: head.y,
    });
    return { head, safeTop };
  }

  function layoutTopHud(requestSync = false) {
    const bubbleVisible = bubbleShown;
    const barVisible = !bar.hidden && pills.size > 0;
    if (!bubbleVisible && !barVisible) {
      bar.classList.remove('is-yielded');
      lastHud.bar = lastHud.bubble = lastHud.barLeft = null;
      return;
    }
    if (barVisible && fittedStale()) fitPills(activeStatuses());
    const { head, safeTop } = headroom();
    const hidden = hiddenPart();
    if (bubbleVisible) {
      bubble.style.maxHeight = '';
      bubble.classList.remove('is-tight');
    }
    const barH = barVisible ? bar.offsetHeight || 26 : 0;
    // read with the other sizes, before the bubble is placed: a read after a write lays out again
    // the widest card: a stacked card's least width may take it past the bar's own box
    let barW = barVisible ? bar.offsetWidth : 0;
    for (let i = 0; barVisible && i < bar.children.length; i++) {
      const el = bar.children[i];
      if (!el.hidden && el.offsetWidth > barW) barW = el.offsetWidth;
    }
    let bubbleH = bubbleVisible ? bubble.offsetHeight || 36 : 0;
    const naturalH = bubbleH;
    const vh = window.innerHeight;
    // beside the head the bar shares no height with the bubble
    const stacked = barVisible && !side;
    let bubbleMinH = 0;
    const hud = () =>
      computeHudVerticalLayout({ viewportH: vh, safePetTopY: safeTop, bubbleVisible, bubbleH, aiBarVisible: stacked, aiBarH: barH, bubbleMinH, hiddenTop: hidden.top });
    let L = hud();
    // short of room (under a pill, or close to the window's top edge) the bubble may be shortened
    // to two lines, never below that: their height is measured only when the room would shorten it
    if (bubbleVisible && L.bubbleMaxHeight !== null && L.bubbleMaxHeight < naturalH) {
      bubble.classList.add('is-tight');
      bubbleMinH = bubble.offsetHeight;
      bubble.classList.remove('is-tight');
      L = hud();
    }
    let moved = false;
    // where the bubble stands once placed, from its sizes read here (its translate(-50%) centres
    // it on its left)
    let bubbleBox = null;
    if (bubbleVisible) {
      let shownH = bubbleH;
      if (L.bubbleMaxHeight !== null) {
        bubble.classList.toggle('is-tight', L.bubbleMaxHeight < 54 || L.bubbleMaxHeight < naturalH);
        bubble.style.maxHeight = `${L.bubbleMaxHeight}px`;
        const h2 = bubble.offsetHeight;
        shownH = h2;
        if (Math.abs(h2 - bubbleH) > 1) {
          bubbleH = h2;
          L = hud();
        }
      }
      const bubbleW = bubble.offsetWidth || 160;
      const H = computeBubbleHorizontalLayout({ viewportW: window.innerWidth, bubbleW, headX: head.x });
      bubble.style.left = `${H.left}px`;
      const tailX = `${H.tailX}px`;
      if (bubbleTail.style.left !== tailX) bubbleTail.style.left = tailX;
      if (lastHud.bubble === null || Math.abs(L.bubbleTop - lastHud.bubble) > 2) moved = true;
      bubble.style.top = `${L.bubbleTop}px`;
      lastHud.bubble = L.bubbleTop;
      bubbleBox = { left: H.left - bubbleW / 2, bottom: L.bubbleTop + shownH };
    }
    if (barVisible && side) {
      // beside the head: at the column's left edge, below the bubble where the two would meet
      // (from the sizes read above: the frame's layout is not forced again after the writes)
      const left = side.left + barW / 2;
      L.aiBarTop = bubbleBox && bubbleBox.left < side.left + barW ? Math.round((bubbleBox.bottom + HUD_STACK_GAP) * 10) / 10 : hidden.top + TOP_EDGE_PAD;
      L.aiBarSuppressed = false;
      if (left !== lastHud.barLeft) {
        bar.style.left = `${left}px`;
        lastHud.barLeft = left;
      }
    } else if (barVisible) {
      const tuckedSide = state.peekSide && !state.peekPopped ? state.peekSide : null;
      const X = computeAiBarHorizontalLayout({
        viewportW: window.innerWidth,
        barW,
        tuckedSide,
        stageOffX: state.offX,
        stageScale: state.uiScale || 1,
        hiddenLeft: hidden.left,
        hiddenRight: hidden.right,
      });
      if (X.left !== lastHud.barLeft) {
        bar.style.left = `${X.left}px`;
        lastHud.barLeft = X.left;
      }
    }
    if (barVisible) {
      if (bar.classList.contains('is-yielded') !== L.aiBarSuppressed) {
        bar.classList.toggle('is-yielded', L.aiBarSuppressed);
        moved = true;
      }
      if (lastHud.bar === null || Math.abs(L.aiBarTop - lastHud.bar) >= 0.5) {
        if (lastHud.bar === null || Math.abs(L.aiBarTop - lastHud.bar) > 2) moved = true;
        bar.style.top = `${L.aiBarTop}px`;
        lastHud.bar = L.aiBarTop;
      }
    }
    if (moved || requestSync === true) page.scheduleHudHitSync(240);
  }

  // ---- agents ----

  const REACTIONS = {
    celebrate() {
      celebrate(now());
      hearts(3);
      stars(8);
    },
    wave() {
      ai.waveUntil = now() + 1800;
      stars(3);
    },
    happy: () => page.fx.strokeHead(1, 1),
    pet: () => page.fx.strokeHead(1, 1),
    grumpy() {
      state.grumpyUntil = now() + 2200;
      const h = headStage();
      spawnPuffs(state.motion, 3, h.x, h.y + 4, random);
    },
    jump: () => (poke('body', 0, 1), stars(4)),
    spin: () => (poke('body', 0, 2), stars(6), hearts(3)),
    ear_twitch: () => (poke('ear', 1, 1), stars(3)),
    tail_flick: () => (poke('tail', 1, 1), stars(3)),
  };
  function poke(part, side, combo) {
    const e = engine();
    if (e && typeof e.poke === 'function') e.poke(part, side, combo);
  }

  function handleAgentEvent(p) {
    if (!p || typeof p !== 'object' || Array.isArray(p)) return;
    switch (p.action) {
      case 'say':
        showPetBubble({ text: p.text, sender: p.sender, tone: p.tone, durationMs: p.durationMs, kind: 'external' });
        break;
      case 'set_privacy':
        state.privacy = !!p.enabled;
        if (state.privacy) page.fx.hideKeyBadge?.();
        renderAiBar();
        page.refreshMenu();
        break;
      case 'ai_progress': {
        const id = typeof p.id === 'string' ? p.id : '';
        const entry = p.entry && typeof p.entry === 'object' && typeof p.entry.id === 'string' ? p.entry : null;
        if (id && entry) ai.mcp.set(id, entry);
        else if (id) ai.mcp.delete(id);
        const say = text(p.say);
        applyAiStatuses(Array.isArray(p.statuses) ? readStatusList(p.statuses) : ai.raw, !!say);
        if (say) {
          const detail = entry ? text(entry.detail) : '';
          const tone = entry && entry.state === 'working' ? 'info' : detail.includes('待确认') ? 'warn' : 'success';
          showPetBubble({ text: say, sender: (entry && text(entry.name)) || id || 'AI', tone, kind: 'external' });
        }
        break;
      }
      case 'react': {
        const fn = Object.hasOwn(REACTIONS, p.reaction) ? REACTIONS[p.reaction] : null;
        if (fn) fn();
        if (text(p.message)) {
          const tone = p.reaction === 'celebrate' ? 'cheer' : p.reaction === 'grumpy' ? 'warn' : 'info';
          showPetBubble({ text: p.message, sender: p.sender, tone, kind: 'external' });
        }
        break;
      }
      default:
        return;
    }
    page.wakeFrame();
  }

  // ---- wiring ----

  bar.addEventListener('pointerenter', () => (barHover = true));
  bar.addEventListener('pointerleave', () => {
    barHover = false;
    renderAiBar();
  });
  let resizeTimer = 0;
  window.addEventListener('resize', () => {
    clearTimeout(resizeTimer);
    resizeTimer = setTimeout(() => {
      for (const pill of pills.values()) {
        const s = ai.list.find((x) => x.id === pill.id);
        if (s) updatePill(pill, s, pills.size);
      }
      if (pills.size) fitPills(activeStatuses());
      layoutTopHud();
      page.syncHitShape();
    }, 100);
  });
  page.hooks.hud.push(layoutTopHud);
  page.hooks.frame.push((t) => updatePerf(t));
  page.hooks.activity.push(() => now() < ai.barAnimUntil || now() < ai.waveUntil || now() < state.grumpyUntil);
  page.hooks.hudBoxes.push((out) => {
    if (bubbleShown) out.push(bubble.getBoundingClientRect());
    if (!bar.hidden && pills.size && !bar.classList.contains('is-yielded')) {
      for (const pill of pills.values()) if (!pill.root.hidden) out.push(pill.root.getBoundingClientRect());
      if (morePill) out.push(morePill.root.getBoundingClientRect());
    }
  });
  page.hooks.start.push(async () => {
    if (!page.withShell) return;
    sendAiSettings();
    const list = await shell.invoke('get_ai_statuses').catch(() => null);
    applyAiStatuses(readStatusList(list));
  });
  shell.listen('ai-status', (ev) => applyAiStatuses(readStatusList(ev && ev.payload)));
  shell.listen('pet-mcp', (ev) => handleAgentEvent(ev && ev.payload));
  page.commands.set('toggle:ai', () => setAiMonitorEnabled(!state.aiMonitor));
  page.actions.set('ai', () => setAiMonitorEnabled(!state.aiMonitor));
  page.actions.set('ai-tool-toggle', (rec) => toggleAiToolMonitor(rec.aiId));
  page.fx.showPetBubble = showPetBubble;
  page.fx.hidePetBubble = hidePetBubble;
  page.fx.petBubbleKind = () => (bubbleShown ? bubbleKind : null);
  page.fx.applyAiStatuses = applyAiStatuses;
  page.fx.renderAiBar = renderAiBar;
  page.fx.handleAgentEvent = handleAgentEvent;
}
