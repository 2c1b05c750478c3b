// A recording stand-in for a character engine module, served by page tests in place of
// /pet/live3d-*.js. Configure with window.__stubEngineConfig before the page loads:
//   tier, hit, hitVersion, sleepIdleSec, animating, delayMs (per design: {capybara: 200}),
//   fail (design list whose factory returns null), recordTimes (keep every frame's now),
//   busyMs (work time of every frame), hitPart (what hitTest answers), strike (press refuses),
//   mood (what moodState answers; may be changed while the page runs), recordBadges (keep the key
//   badge of every frame that had one)
// Read back through window.__stubEngines (every engine made, newest last).
function make(design, canvas, blueprint) {
  const cfg = window.__stubEngineConfig || {};
  const delay = (cfg.delayMs && cfg.delayMs[design]) || 0;
  const build = () => {
    if ((cfg.fail || []).includes(design)) return null;
    const ctx = canvas.getContext('2d');
    const engine = {
      id: design,
      tier: cfg.tier || 'high',
      frames: 0,
      frameTimes: [],
      badges: [],
      presses: [],
      releases: [],
      qualities: [],
      resizes: 0,
      disposed: false,
      theme: null,
      blueprint: blueprint ?? null,
      blueprints: 0,
      last: null,
      animating: !!cfg.animating,
      setQuality(t) {
        this.qualities.push(t);
      },
      resize() {
        this.resizes++;
        const w = canvas.clientWidth || 560;
        const h = canvas.clientHeight || 520;
        if (canvas.width !== w) canvas.width = w;
        if (canvas.height !== h) canvas.height = h;
        paint(ctx, w, h, design);
      },
      frame(state) {
        if (this.disposed) return;
        this.frames++;
        if (cfg.busyMs) for (const end = performance.now() + cfg.busyMs; performance.now() < end; );
        if (cfg.recordTimes) this.frameTimes.push(state.now);
        if (cfg.keepLast) this.last = JSON.parse(JSON.stringify(state));
        if (cfg.recordBadges && state.keyBadge) this.badges.push({ ...state.keyBadge });
      },
      pokes: [],
      press(label) {
        this.presses.push(label);
        if (cfg.strike) return { strike: true };
        return label ? { side: 'R', label, delay: 150, point: { x: 200, y: 300 } } : null;
      },
      poke(part, side, combo) {
        this.pokes.push([part, side, combo]);
      },
      release(label) {
        this.releases.push(label);
      },
      isMousing: () => false,
      moodState: () => cfg.mood || null,
      hitTest: () => (cfg.hitPart ? { part: cfg.hitPart, side: 1 } : null),
      headPoint: () => ({ x: 250 * (canvas.clientWidth / 560 || 1), y: 104 * (canvas.clientHeight / 520 || 1) }),
      pawPoint: () => null,
      isAnimating() {
        return this.animating;
      },
      themes: 0,
      setTheme(raw) {
        this.themes++;
        this.theme = raw;
        return raw;
      },
      getTheme() {
        return this.theme;
      },
      setBlueprint(bp) {
        this.blueprint = bp;
        this.blueprints++;
      },
      dispose() {
        this.disposed = true;
      },
    };
    if (cfg.hit !== undefined) engine.hit = cfg.hit;
    if (cfg.hitVersion !== undefined) engine.hitVersion = cfg.hitVersion;
    if (cfg.sleepIdleSec !== undefined) engine.sleepIdleSec = cfg.sleepIdleSec;
    (window.__stubEngines ||= []).push(engine);
    engine.resize();
    return engine;
  };
  return delay ? new Promise((r) => setTimeout(() => r(build()), delay)) : build();
}

// A flat drawing of a pet at its desk, so screenshots show where the stage is.
function paint(ctx, w, h, design) {
  const k = w / 560;
  ctx.clearRect(0, 0, w, h);
  ctx.save();
  ctx.scale(k, h / 520);
  ctx.fillStyle = '#c98a4b';
  ctx.beginPath();
  ctx.ellipse(280, 250, 150, 125, 0, 0, Math.PI * 2);
  ctx.fill();
  ctx.beginPath();
  ctx.ellipse(280, 150, 95, 75, 0, 0, Math.PI * 2);
  ctx.fill();
  ctx.fillStyle = '#ff8a1e';
  ctx.beginPath();
  ctx.arc(285, 72, 18, 0, Math.PI * 2);
  ctx.fill();
  ctx.fillStyle = '#3b2414';
  ctx.beginPath();
  ctx.arc(248, 150, 7, 0, Math.PI * 2);
  ctx.arc(312, 150, 7, 0, Math.PI * 2);
  ctx.fill();
  ctx.fillStyle = '#f4efe6';
  ctx.fillRect(90, 380, 380, 110);
  ctx.fillStyle = '#d9d1c4';
  for (let r = 0; r < 5; r++) for (let c = 0; c < 14; c++) ctx.fillRect(100 + c * 26.5, 388 + r * 20, 22, 16);
  ctx.fillStyle = '#5c3415';
  ctx.font = '16px sans-serif';
  ctx.fillText(design, 20, 500);
  ctx.restore();
}

export const createCapybaraLive = (canvas) => make('capybara', canvas);
export const createCatLive = (canvas) => make('cat', canvas);
export const createDimoLive = (canvas) => make('dimo', canvas);
export const createDollLive = (canvas) => make('doll', canvas);
export const createUsagiLive = (canvas) => make('usagi', canvas);
export const createHelloKittyLive = (canvas) => make('hellokitty', canvas);
export const createRilakkumaLive = (canvas) => make('rilakkuma', canvas);
export const createCustomLive = (canvas, blueprint) => make('custom', canvas, blueprint);
