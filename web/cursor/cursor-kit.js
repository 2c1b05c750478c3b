// The drawing kit shared by the four cursor pack renderers: the hot spots of the 17 cursor
// states, the sticker compositor (uniform white outline around everything drawn), the themed
// cursor shapes, and the frame plumbing every renderer uses (frame wrap, motion values).
//
// Every frame is designed on a 128 x 128 unit square (origin top left, y down). Every operation
// here draws in the caller's current 128-unit space and leaves the context's state as it found it.

export const DESIGN_UNITS = 128;
export const FRAMES_PER_LOOP = 8;

export const INTEGRATED_HOTSPOTS = Object.freeze({
  normal: { x: 10, y: 8 },
  help: { x: 10, y: 8 },
  working: { x: 10, y: 8 },
  busy: { x: 64, y: 64 },
  precision: { x: 38, y: 44 },
  text: { x: 30, y: 60 },
  handwriting: { x: 10, y: 10 },
  unavailable: { x: 38, y: 44 },
  vertical: { x: 30, y: 62 },
  horizontal: { x: 64, y: 86 },
  diagonal1: { x: 38, y: 44 },
  diagonal2: { x: 38, y: 44 },
  move: { x: 38, y: 44 },
  alternate: { x: 34, y: 14 },
  link: { x: 32, y: 12 },
  pin: { x: 10, y: 8 },
  person: { x: 10, y: 8 },
});

const TAU = Math.PI * 2;

// ---- frame plumbing ---------------------------------------------------------------------------

export function wrapFrame(frameIndex) {
  const n = Math.trunc(Number(frameIndex)) || 0;
  return ((n % FRAMES_PER_LOOP) + FRAMES_PER_LOOP) % FRAMES_PER_LOOP;
}

// The motion values every scene derives from its frame.
export function frameMotion(f) {
  const phase = (TAU * f) / FRAMES_PER_LOOP;
  const wave = Math.sin(phase);
  return {
    f,
    phase,
    wave,
    bounce: Math.abs(wave),
    tickScale: 0.65 + 0.35 * (0.5 + 0.5 * Math.sin(2 * phase)),
  };
}

// Builds a renderer's draw function from its scene table: (ctx, stateId, frameIndex, sizePx).
// A state outside the table draws `person`.
export function makeCursorDrawFunction(scenes) {
  return function drawCursorFrame(ctx, stateId, frameIndex, sizePx = DESIGN_UNITS) {
    const scene = Object.hasOwn(scenes, stateId) ? scenes[stateId] : scenes.person;
    const m = frameMotion(wrapFrame(frameIndex));
    renderStickerFrame(ctx, sizePx, (c) => scene(c, m));
  };
}

// ---- sticker compositor -----------------------------------------------------------------------

const stickerBuffers = new Map();

function makeBufferCanvas(size) {
  if (typeof OffscreenCanvas === 'function') return new OffscreenCanvas(size, size);
  const c = typeof document !== 'undefined' ? document.createElement?.('canvas') : null;
  if (!c?.getContext) return null;
  c.width = size;
  c.height = size;
  return c;
}

function stickerBuffersFor(size) {
  let pair = stickerBuffers.get(size);
  if (!pair) {
    const scene = makeBufferCanvas(size);
    const rim = scene && makeBufferCanvas(size);
    if (!scene || !rim) return null;
    pair = { scene, rim };
    stickerBuffers.set(size, pair);
  }
  return pair;
}

export function renderStickerFrame(ctx, sizePx, drawScene, rimColor = '#FFFFFF') {
  const size = Math.max(16, Math.round(sizePx));
  const buffers = stickerBuffersFor(size);
  ctx.save();
  ctx.globalAlpha = 1;
  ctx.globalCompositeOperation = 'source-over';
  ctx.filter = 'none';
  ctx.clearRect(0, 0, sizePx, sizePx);
  if (!buffers) {
    ctx.scale(sizePx / DESIGN_UNITS, sizePx / DESIGN_UNITS);
    ctx.lineCap = 'round';
    ctx.lineJoin = 'round';
    drawScene(ctx);
    ctx.restore();
    return;
  }
  const sc = buffers.scene.getContext('2d');
  sc.save();
  sc.setTransform(1, 0, 0, 1, 0, 0);
  sc.clearRect(0, 0, size, size);
  sc.scale(size / DESIGN_UNITS, size / DESIGN_UNITS);
  sc.lineCap = 'round';
  sc.lineJoin = 'round';
  drawScene(sc);
  sc.restore();

  const rc = buffers.rim.getContext('2d');
  rc.save();
  rc.setTransform(1, 0, 0, 1, 0, 0);
  rc.globalCompositeOperation = 'source-over';
  rc.clearRect(0, 0, size, size);
  rc.drawImage(buffers.scene, 0, 0);
  rc.globalCompositeOperation = 'source-in';
  rc.fillStyle = rimColor;
  rc.fillRect(0, 0, size, size);
  rc.restore();

  const rimR = Math.max(1.4, (2.75 * size) / DESIGN_UNITS) * (sizePx / size);
  const innerR = 0.52 * rimR;
  ctx.imageSmoothingEnabled = true;
  ctx.imageSmoothingQuality = 'high';
  for (let i = 0; i < 8; i++) {
    const a = (i * Math.PI) / 4;
    ctx.drawImage(buffers.rim, innerR * Math.cos(a), innerR * Math.sin(a), sizePx, sizePx);
  }
  for (let i = 0; i < 16; i++) {
    const a = (i * Math.PI) / 8;
    ctx.drawImage(buffers.rim, rimR * Math.cos(a), rimR * Math.sin(a), sizePx, sizePx);
  }
  ctx.drawImage(buffers.scene, 0, 0, sizePx, sizePx);
  ctx.restore();
}

// ---- small helpers ----------------------------------------------------------------------------

const STYLES = ['citrus', 'honey', 'sakura', 'comic'];
const styleOf = (theme) => (STYLES.includes(theme?.style) ? theme.style : 'citrus');
export const inkWidth = (theme, w) => (styleOf(theme) === 'comic' ? w + 0.35 : w);
const white = (theme) => theme?.white || '#FFFFFF';

function withState(ctx, fn) {
  ctx.save();
  try {
    fn();
  } finally {
    ctx.restore();
  }
}

function shapeGradient(ctx, theme, y0, y1) {
  const g = ctx.createLinearGradient(0, y0, 0, y1);
  g.addColorStop(0, theme.top);
  g.addColorStop(0.55, theme.mid);
  g.addColorStop(1, theme.bot);
  return g;
}

function fillAndInk(ctx, theme, fill, width = 3) {
  ctx.fillStyle = fill;
  ctx.fill();
  ctx.strokeStyle = theme.ink;
  ctx.lineWidth = inkWidth(theme, width);
  ctx.lineJoin = 'round';
  ctx.lineCap = 'round';
  ctx.stroke();
}

function gloss(ctx, theme, points, width = 2.2) {
  ctx.beginPath();
  ctx.moveTo(points[0], points[1]);
  for (let i = 2; i < points.length; i += 2) ctx.lineTo(points[i], points[i + 1]);
  ctx.strokeStyle = white(theme);
  ctx.globalAlpha = 0.85;
  ctx.lineWidth = width;
  ctx.lineCap = 'round';
  ctx.stroke();
  ctx.globalAlpha = 1;
}

export function roundedRectPath(ctx, x, y, w, h, r) {
  const rr = Math.max(0, Math.min(r, w / 2, h / 2));
  ctx.beginPath();
  ctx.moveTo(x + rr, y);
  ctx.lineTo(x + w - rr, y);
  ctx.quadraticCurveTo(x + w, y, x + w, y + rr);
  ctx.lineTo(x + w, y + h - rr);
  ctx.quadraticCurveTo(x + w, y + h, x + w - rr, y + h);
  ctx.lineTo(x + rr, y + h);
  ctx.quadraticCurveTo(x, y + h, x, y + h - rr);
  ctx.lineTo(x, y + rr);
  ctx.quadraticCurveTo(x, y, x + rr, y);
  ctx.closePath();
}

export function heartPath(ctx, x, y, r) {
  ctx.beginPath();
  ctx.moveTo(x, y + r * 0.9);
  ctx.bezierCurveTo(x - r * 1.6, y - r * 0.1, x - r * 0.8, y - r * 1.3, x, y - r * 0.45);
  ctx.bezierCurveTo(x + r * 0.8, y - r * 1.3, x + r * 1.6, y - r * 0.1, x, y + r * 0.9);
  ctx.closePath();
}

export function drawHeart(ctx, x, y, r, fill = '#FF7B9C', ink = '#4E2F1D') {
  if (r <= 0.2) return;
  withState(ctx, () => {
    heartPath(ctx, x, y, r);
    ctx.fillStyle = fill;
    ctx.fill();
    ctx.strokeStyle = ink;
    ctx.lineWidth = 1.5;
    ctx.stroke();
  });
}

export function drawThemedStar(ctx, x, y, r, rot = 0, fill = '#FFE35A', ink = '#4E2F1D') {
  withState(ctx, () => {
    ctx.translate(x, y);
    ctx.rotate(rot);
    ctx.beginPath();
    for (let i = 0; i < 8; i++) {
      const rr = i % 2 === 0 ? r : 0.42 * r;
      const a = -Math.PI / 2 + (i * Math.PI) / 4;
      const px = rr * Math.cos(a);
      const py = rr * Math.sin(a);
      if (i === 0) ctx.moveTo(px, py);
      else ctx.lineTo(px, py);
    }
    ctx.closePath();
    ctx.fillStyle = fill;
    ctx.fill();
    ctx.strokeStyle = ink;
    ctx.lineWidth = 1.7;
    ctx.lineJoin = 'round';
    ctx.stroke();
  });
}

export function drawFivePointStar(ctx, x, y, r, rot = 0, fill = '#FFE35A', ink = '#4E2F1D') {
  withState(ctx, () => {
    ctx.translate(x, y);
    ctx.rotate(rot);
    ctx.beginPath();
    for (let i = 0; i < 10; i++) {
      const rr = i % 2 === 0 ? r : 0.45 * r;
      const a = -Math.PI / 2 + (i * Math.PI) / 5;
      ctx.lineTo(rr * Math.cos(a), rr * Math.sin(a));
    }
    ctx.closePath();
    ctx.fillStyle = fill;
    ctx.fill();
    ctx.strokeStyle = ink;
    ctx.lineWidth = 1.6;
    ctx.lineJoin = 'round';
    ctx.stroke();
  });
}

export function drawThemedTicks(ctx, x, y, rot = 0, color = '#FF7B9C', scale = 1) {
  withState(ctx, () => {
    ctx.translate(x, y);
    ctx.rotate(rot);
    ctx.scale(scale, scale);
    ctx.strokeStyle = color;
    ctx.lineWidth = 2.6;
    ctx.lineCap = 'round';
    ctx.beginPath();
    ctx.moveTo(0, -10);
    ctx.lineTo(0, -4);
    ctx.moveTo(-7, -7);
    ctx.lineTo(-3.5, -3);
    ctx.moveTo(7, -7);
    ctx.lineTo(3.5, -3);
    ctx.stroke();
  });
}

export function drawCharmMini(ctx, theme, cx, cy, scale = 1, rot = 0) {
  const charm = ['tangerine', 'honey', 'bow', 'star'].includes(theme?.charm) ? theme.charm : 'star';
  withState(ctx, () => {
    ctx.translate(cx, cy);
    ctx.rotate(rot);
    ctx.scale(scale, scale);
    ctx.lineWidth = inkWidth(theme, 1.6);
    ctx.strokeStyle = theme.ink;
    if (charm === 'tangerine') {
      ctx.beginPath();
      ctx.ellipse(0, 0.6, 5.2, 4.4, 0, 0, TAU);
      ctx.fillStyle = theme.accent || '#FFA216';
      ctx.fill();
      ctx.stroke();
      ctx.beginPath();
      ctx.ellipse(-1.8, -0.8, 1.5, 1, -0.5, 0, TAU);
      ctx.fillStyle = theme.accentHi || '#FFC954';
      ctx.fill();
      ctx.beginPath();
      ctx.ellipse(2.2, -4.4, 2.8, 1.4, -0.5, 0, TAU);
      ctx.fillStyle = '#5FB03D';
      ctx.fill();
      ctx.stroke();
    } else if (charm === 'honey') {
      roundedRectPath(ctx, -4.8, -2.6, 9.6, 8.2, 3);
      ctx.fillStyle = theme.accentHi || '#FFE066';
      ctx.fill();
      ctx.stroke();
      roundedRectPath(ctx, -5.6, -5, 11.2, 3, 1.2);
      ctx.fillStyle = theme.accent || '#D97E14';
      ctx.fill();
      ctx.stroke();
    } else if (charm === 'bow') {
      drawBowShape(ctx, 0, 0, 1, theme.bowRed || theme.accent || '#E81E35', theme.ink);
    } else {
      drawThemedStar(ctx, 0, 0, 5.2, 0, theme.sparkle || '#FFE35A', theme.ink);
    }
  });
}

// A two-loop bow with a knot, about 14 units wide at scale 1.
export function drawBowShape(ctx, x, y, scale, fill, ink) {
  withState(ctx, () => {
    ctx.translate(x, y);
    ctx.scale(scale, scale);
    ctx.lineWidth = 1.5;
    ctx.strokeStyle = ink;
    ctx.fillStyle = fill;
    for (const side of [-1, 1]) {
      ctx.beginPath();
      ctx.moveTo(0, 0);
      ctx.bezierCurveTo(side * 4, -6, side * 9, -5, side * 7.5, 0);
      ctx.bezierCurveTo(side * 9, 5, side * 4, 6, 0, 0);
      ctx.closePath();
      ctx.fill();
      ctx.stroke();
    }
    ctx.beginPath();
    ctx.ellipse(0, 0, 2.4, 2.1, 0, 0, TAU);
    ctx.fill();
    ctx.stroke();
  });
}

// The small style ornament that sits near the tail of arrows and on hubs.
function drawOrnament(ctx, theme, x, y, scale = 1) {
  const style = styleOf(theme);
  withState(ctx, () => {
    ctx.translate(x, y);
    ctx.scale(scale, scale);
    if (style === 'sakura') {
      drawBowShape(ctx, 0, 0, 0.7, theme.bowRed || theme.accent || '#E62845', theme.ink);
    } else if (style === 'honey') {
      ctx.beginPath();
      for (let i = 0; i < 6; i++) {
        const a = Math.PI / 6 + (i * Math.PI) / 3;
        ctx.lineTo(4.2 * Math.cos(a), 4.2 * Math.sin(a));
      }
      ctx.closePath();
      ctx.fillStyle = theme.accentHi || '#FFE066';
      ctx.fill();
      ctx.strokeStyle = theme.ink;
      ctx.lineWidth = 1.4;
      ctx.stroke();
      ctx.beginPath();
      ctx.arc(-1.3, -1.3, 1, 0, TAU);
      ctx.fillStyle = white(theme);
      ctx.fill();
    } else if (style === 'comic') {
      drawThemedStar(ctx, 0, 0, 4.6, 0, theme.sparkle || '#FFE35A', theme.ink);
    } else {
      drawCharmMini(ctx, { ...theme, charm: 'tangerine' }, 0, 0, 0.75, 0);
    }
  });
}

// ---- cursor shapes ----------------------------------------------------------------------------

export function drawThemedArrow(ctx, theme, tipX = 10, tipY = 8, scale = 1) {
  const style = styleOf(theme);
  withState(ctx, () => {
    ctx.translate(tipX, tipY);
    ctx.scale(scale, scale);
    ctx.beginPath();
    ctx.moveTo(0, 0);
    if (style === 'honey') {
      ctx.lineTo(0, 44);
      ctx.quadraticCurveTo(1, 47, 4, 45);
      ctx.lineTo(11, 37.5);
      ctx.lineTo(17.5, 50);
      ctx.quadraticCurveTo(19.5, 53, 23, 51.5);
      ctx.lineTo(26.5, 49.5);
      ctx.quadraticCurveTo(29, 47.5, 27.5, 45);
      ctx.lineTo(21, 33.5);
      ctx.lineTo(33, 33.5);
      ctx.quadraticCurveTo(37, 32.5, 34.5, 29.5);
    } else if (style === 'sakura') {
      ctx.lineTo(0, 43);
      ctx.bezierCurveTo(2, 46, 5, 45, 7, 42);
      ctx.lineTo(11, 37);
      ctx.lineTo(17, 49);
      ctx.quadraticCurveTo(19.5, 52.5, 23, 50.5);
      ctx.lineTo(26, 48.5);
      ctx.quadraticCurveTo(28.5, 46.5, 27, 43.5);
      ctx.lineTo(21, 33);
      ctx.lineTo(30, 33);
      ctx.bezierCurveTo(35, 33, 37, 30, 33, 27.5);
    } else {
      ctx.lineTo(0, 44.5);
      ctx.lineTo(11, 36.5);
      ctx.lineTo(18, 51);
      ctx.lineTo(26.5, 47);
      ctx.lineTo(20, 33);
      ctx.lineTo(35, 32.5);
    }
    ctx.closePath();
    fillAndInk(ctx, theme, shapeGradient(ctx, theme, 0, 51), 3.1);
    gloss(ctx, theme, [3.6, 9, 3.6, 30]);
    gloss(ctx, theme, [5.5, 8.5, 16, 18.5], 1.8);
    drawOrnament(ctx, theme, 22.5, 44, 0.9);
  });
}

export function drawThemedPointingHand(ctx, theme, tipX = 32, tipY = 12, tapAmt = 0, clickBurst = 0) {
  withState(ctx, () => {
    ctx.translate(tipX, tipY + tapAmt);
    // index finger up from the palm, three folded fingers, thumb on the left, cuff at the wrist
    ctx.beginPath();
    ctx.moveTo(-5, 4);
    ctx.quadraticCurveTo(-5, 0, 0, 0);
    ctx.quadraticCurveTo(5, 0, 5, 4);
    ctx.lineTo(5, 19);
    ctx.quadraticCurveTo(10, 16, 13, 20);
    ctx.quadraticCurveTo(18, 18, 20, 23);
    ctx.quadraticCurveTo(26, 22, 26, 29);
    ctx.lineTo(25, 39);
    ctx.quadraticCurveTo(23, 44, 17, 44);
    ctx.lineTo(-3, 44);
    ctx.quadraticCurveTo(-8, 43, -10, 38);
    ctx.lineTo(-15, 27);
    ctx.quadraticCurveTo(-16, 22, -11, 22);
    ctx.quadraticCurveTo(-8, 22, -5, 27);
    ctx.closePath();
    fillAndInk(ctx, theme, shapeGradient(ctx, theme, 0, 44), 3);
    ctx.beginPath();
    ctx.moveTo(5, 24);
    ctx.lineTo(5, 28);
    ctx.moveTo(13, 22);
    ctx.lineTo(13, 28);
    ctx.moveTo(20, 25);
    ctx.lineTo(20, 30);
    ctx.strokeStyle = theme.ink;
    ctx.lineWidth = inkWidth(theme, 1.6);
    ctx.stroke();
    gloss(ctx, theme, [-1.6, 5, -1.6, 17]);
    roundedRectPath(ctx, -6, 43, 31, 7, 3);
    fillAndInk(ctx, theme, theme.accent || theme.bot, 2.4);
    drawOrnament(ctx, theme, 9.5, 46.5, 0.62);
    if (clickBurst > 0.25) {
      drawThemedTicks(ctx, -9, 2, -0.7, theme.accent || '#FF7B9C', 0.75);
      drawThemedTicks(ctx, 9, 2, 0.7, theme.accent || '#FF7B9C', 0.75);
    }
  });
}

export function drawThemedIBeam(ctx, theme, cx = 30, cy = 60, halfH = 44, charmRot = 0.2, caretAlpha = 0) {
  withState(ctx, () => {
    ctx.translate(cx, cy);
    const t = -halfH;
    const b = halfH;
    ctx.beginPath();
    ctx.moveTo(-14, t + 2);
    ctx.quadraticCurveTo(-14, t, -12, t);
    ctx.lineTo(12, t);
    ctx.quadraticCurveTo(14, t, 14, t + 2);
    ctx.lineTo(14, t + 5);
    ctx.quadraticCurveTo(8, t + 6, 4.6, t + 9);
    ctx.lineTo(4.6, b - 9);
    ctx.quadraticCurveTo(8, b - 6, 14, b - 5);
    ctx.lineTo(14, b - 2);
    ctx.quadraticCurveTo(14, b, 12, b);
    ctx.lineTo(-12, b);
    ctx.quadraticCurveTo(-14, b, -14, b - 2);
    ctx.lineTo(-14, b - 5);
    ctx.quadraticCurveTo(-8, b - 6, -4.6, b - 9);
    ctx.lineTo(-4.6, t + 9);
    ctx.quadraticCurveTo(-8, t + 6, -14, t + 5);
    ctx.closePath();
    fillAndInk(ctx, theme, shapeGradient(ctx, theme, t, b), 2.8);
    ctx.fillStyle = theme.accent || theme.bot;
    ctx.strokeStyle = theme.ink;
    ctx.lineWidth = inkWidth(theme, 1.6);
    for (const y of [t + 12, b - 16]) {
      roundedRectPath(ctx, -6.2, y, 12.4, 4, 1.6);
      ctx.fill();
      ctx.stroke();
    }
    ctx.beginPath();
    ctx.moveTo(-9.5, -3);
    ctx.lineTo(-6.5, -3);
    ctx.moveTo(6.5, 3);
    ctx.lineTo(9.5, 3);
    ctx.lineWidth = inkWidth(theme, 2);
    ctx.stroke();
    gloss(ctx, theme, [-2, t + 18, -2, b - 22], 1.6);
    if (caretAlpha > 0.1) {
      ctx.globalAlpha = Math.min(1, caretAlpha);
      drawThemedStar(ctx, 15, t + 1, 5.4, charmRot, theme.sparkle || '#FFE35A', theme.ink);
      ctx.globalAlpha = 1;
    } else {
      drawCharmMini(ctx, theme, -14, t + 1, 1, charmRot);
    }
  });
}

export function drawThemedCrosshair(ctx, theme, cx = 38, cy = 44, arm = 23, dotPulse = 1) {
  withState(ctx, () => {
    ctx.translate(cx, cy);
    ctx.beginPath();
    ctx.arc(0, 0, 0.62 * arm, 0, TAU);
    ctx.strokeStyle = theme.ink;
    ctx.lineWidth = inkWidth(theme, 5.4);
    ctx.stroke();
    ctx.strokeStyle = theme.mid;
    ctx.lineWidth = 2.6;
    ctx.stroke();
    for (let i = 0; i < 4; i++) {
      withState(ctx, () => {
        ctx.rotate((i * Math.PI) / 2);
        roundedRectPath(ctx, 7.5, -3.7, arm - 7.5, 7.4, 3.2);
        fillAndInk(ctx, theme, shapeGradient(ctx, theme, -3.7, 3.7), 2.4);
        gloss(ctx, theme, [10, -1.4, arm - 3, -1.4], 1.3);
      });
    }
    if (styleOf(theme) === 'comic') {
      drawThemedStar(ctx, 0, 0, 4.2 * dotPulse, 0, theme.sparkle || '#FFE35A', theme.ink);
    } else {
      ctx.beginPath();
      ctx.arc(0, 0, 3.1 * dotPulse, 0, TAU);
      ctx.fillStyle = theme.accent || theme.ink;
      ctx.fill();
      ctx.strokeStyle = theme.ink;
      ctx.lineWidth = 1.5;
      ctx.stroke();
    }
  });
}

const PROHIBITION_RING = { citrus: '#FF7670', honey: '#E8685A', sakura: '#E62845', comic: '#FF7670' };

export function drawThemedProhibition(ctx, theme, cx = 38, cy = 44, r = 21, rot = 0) {
  withState(ctx, () => {
    ctx.translate(cx, cy);
    ctx.rotate(rot);
    const ring = theme.coral || PROHIBITION_RING[styleOf(theme)];
    const g = ctx.createLinearGradient(0, -r, 0, r);
    g.addColorStop(0, '#FFD8D6');
    g.addColorStop(0.5, ring);
    g.addColorStop(1, '#D84A48');
    ctx.beginPath();
    ctx.arc(0, 0, r, 0, TAU);
    ctx.fillStyle = g;
    ctx.fill();
    ctx.strokeStyle = theme.ink;
    ctx.lineWidth = inkWidth(theme, 3);
    ctx.stroke();
    ctx.beginPath();
    ctx.arc(0, 0, 0.62 * r, 0, TAU);
    ctx.fillStyle = theme.top;
    ctx.fill();
    ctx.lineWidth = inkWidth(theme, 2.2);
    ctx.stroke();
    withState(ctx, () => {
      ctx.rotate(-Math.PI / 4);
      roundedRectPath(ctx, -0.8 * r, -0.15 * r, 1.6 * r, 0.3 * r, 0.1 * r);
      fillAndInk(ctx, theme, ring, 2.2);
    });
    ctx.beginPath();
    ctx.arc(0, 0, 0.82 * r, Math.PI * 1.1, Math.PI * 1.45);
    ctx.strokeStyle = white(theme);
    ctx.lineWidth = 2.2;
    ctx.globalAlpha = 0.8;
    ctx.stroke();
  });
}

export function drawThemedDoubleArrow(ctx, theme, cx, cy, angle = 0, halfLen = 44) {
  const head = Math.min(18, 0.44 * halfLen);
  const hw = Math.min(13.5, 0.34 * halfLen);
  const sw = styleOf(theme) === 'honey' ? 5.3 : 4.9;
  withState(ctx, () => {
    ctx.translate(cx, cy);
    ctx.rotate(angle);
    const L = halfLen;
    ctx.beginPath();
    ctx.moveTo(-L, 0);
    ctx.lineTo(-L + head, -hw);
    ctx.lineTo(-L + head, -sw);
    ctx.lineTo(L - head, -sw);
    ctx.lineTo(L - head, -hw);
    ctx.lineTo(L, 0);
    ctx.lineTo(L - head, hw);
    ctx.lineTo(L - head, sw);
    ctx.lineTo(-L + head, sw);
    ctx.lineTo(-L + head, hw);
    ctx.closePath();
    // gradient across the arrow so both heads look alike
    const g = ctx.createLinearGradient(0, -hw, 0, hw);
    g.addColorStop(0, theme.top);
    g.addColorStop(0.55, theme.mid);
    g.addColorStop(1, theme.bot);
    fillAndInk(ctx, theme, g, 3);
    const shaft = 2 * (L - head);
    if (shaft > 10) {
      ctx.strokeStyle = theme.accent || theme.bot;
      ctx.lineWidth = 2.2;
      ctx.lineCap = 'butt';
      ctx.beginPath();
      for (const s of [-1, 1]) {
        const x = s * (L - head - 3);
        ctx.moveTo(x, -sw + 1.3);
        ctx.lineTo(x, sw - 1.3);
      }
      ctx.stroke();
    }
    gloss(ctx, theme, [-L + head * 0.55, -hw * 0.35, -L + head + 2, -sw + 1.6, L - head - 6, -sw + 1.6], 1.3);
  });
}

export function drawThemedMoveArrows(ctx, theme, cx = 38, cy = 44, span = 23) {
  drawThemedDoubleArrow(ctx, theme, cx, cy, 0, span);
  drawThemedDoubleArrow(ctx, theme, cx, cy, Math.PI / 2, span);
  withState(ctx, () => {
    ctx.beginPath();
    ctx.arc(cx, cy, 7.2, 0, TAU);
    fillAndInk(ctx, theme, theme.accent || theme.mid, 2.4);
    drawOrnament(ctx, theme, cx, cy, 0.75);
  });
}

export function drawThemedUpArrow(ctx, theme, tipX = 34, tipY = 14, stemLen = 44.5) {
  withState(ctx, () => {
    ctx.translate(tipX, tipY);
    ctx.beginPath();
    ctx.moveTo(0, 0);
    ctx.lineTo(17.5, 22.8);
    ctx.lineTo(7.4, 22.8);
    ctx.lineTo(7.4, stemLen);
    ctx.quadraticCurveTo(7.4, stemLen + 3, 4.4, stemLen + 3);
    ctx.lineTo(-4.4, stemLen + 3);
    ctx.quadraticCurveTo(-7.4, stemLen + 3, -7.4, stemLen);
    ctx.lineTo(-7.4, 22.8);
    ctx.lineTo(-17.5, 22.8);
    ctx.closePath();
    fillAndInk(ctx, theme, shapeGradient(ctx, theme, 0, stemLen + 3), 3);
    gloss(ctx, theme, [-4, 7, -11.5, 17.5]);
    gloss(ctx, theme, [-3.4, 26, -3.4, stemLen - 6], 1.6);
    drawOrnament(ctx, theme, 0, stemLen - 5, 0.8);
  });
}

export function drawThemedPen(ctx, theme, nibX = 10, nibY = 10, wobbleRot = 0, press = 0, phase = 0) {
  withState(ctx, () => {
    const dots = theme.coral || '#FF7670';
    for (let i = 0; i < 3; i++) {
      const t = (phase / TAU + i / 3) % 1;
      ctx.beginPath();
      ctx.arc(nibX - 3 + 6 * t + i * 2, nibY + 8 + 16 * t, 2.2 - 0.5 * t, 0, TAU);
      ctx.fillStyle = dots;
      ctx.globalAlpha = 1 - 0.6 * t;
      ctx.fill();
    }
    ctx.globalAlpha = 1;
    ctx.translate(nibX, nibY + press);
    ctx.rotate(0.285 * Math.PI + wobbleRot);
    // pen along +x from the nib at the origin
    ctx.beginPath();
    ctx.moveTo(0, 0);
    ctx.lineTo(14.5, -5.2);
    ctx.lineTo(14.5, 5.2);
    ctx.closePath();
    fillAndInk(ctx, theme, theme.top, 2.4);
    ctx.beginPath();
    ctx.arc(1.6, 0, 1.9, 0, TAU);
    ctx.fillStyle = theme.ink;
    ctx.fill();
    roundedRectPath(ctx, 13.5, -6.2, 5, 12.4, 1.5);
    fillAndInk(ctx, theme, theme.accentHi || '#FFD466', 2.2);
    roundedRectPath(ctx, 18, -6.2, 34, 12.4, 4);
    fillAndInk(ctx, theme, shapeGradient(ctx, theme, -6.2, 6.2), 2.6);
    roundedRectPath(ctx, 44, -6.6, 10, 13.2, 4.5);
    fillAndInk(ctx, theme, theme.accent || theme.bot, 2.4);
    gloss(ctx, theme, [21, -3, 41, -3], 1.5);
  });
}

export function drawThemedSpinRing(ctx, theme, cx = 64, cy = 64, r = 46, f = 0) {
  withState(ctx, () => {
    ctx.translate(cx, cy);
    ctx.beginPath();
    ctx.arc(0, 0, r, 0, TAU);
    ctx.strokeStyle = theme.ink;
    ctx.lineWidth = inkWidth(theme, 8);
    ctx.stroke();
    ctx.strokeStyle = theme.top;
    ctx.lineWidth = 4.4;
    ctx.stroke();
    const lead = ((f % 12) + 12) % 12;
    for (let i = 0; i < 12; i++) {
      const a = -Math.PI / 2 + (i * TAU) / 12;
      const back = (lead - i + 12) % 12;
      const [rad, color] = back === 0 ? [6.4, theme.accent] : back <= 3 ? [4.9, theme.mid] : [3.3, theme.bot];
      ctx.beginPath();
      ctx.arc(r * Math.cos(a), r * Math.sin(a), rad, 0, TAU);
      ctx.fillStyle = color;
      ctx.fill();
      ctx.strokeStyle = theme.ink;
      ctx.lineWidth = inkWidth(theme, 1.8);
      ctx.stroke();
    }
    const a = -Math.PI / 2 + (lead * TAU) / 12;
    drawCharmMini(ctx, theme, r * Math.cos(a), r * Math.sin(a) - 7, 0.9, 0.25 * Math.sin((TAU * f) / 8));
  });
}

export function drawThemedBadge(ctx, theme, cx, cy, kind, bobY = 0, rot = 0, scale = 1) {
  withState(ctx, () => {
    ctx.translate(cx, cy + bobY);
    ctx.scale(scale, scale);
    if (kind === 'clock') ctx.rotate(0.08 * Math.sin(2 * rot));
    else ctx.rotate(rot);
    const R = 12.3;
    if (kind === 'pin') {
      ctx.beginPath();
      ctx.moveTo(0, R + 2);
      ctx.bezierCurveTo(-6, 4, -10, 0, -10, -5);
      ctx.arc(0, -5, 10, Math.PI, 0);
      ctx.bezierCurveTo(10, 0, 6, 4, 0, R + 2);
      ctx.closePath();
      fillAndInk(ctx, theme, theme.coral || '#FF7670', 2.6);
      ctx.beginPath();
      ctx.arc(0, -5, 4, 0, TAU);
      ctx.fillStyle = white(theme);
      ctx.fill();
      ctx.strokeStyle = theme.ink;
      ctx.lineWidth = 1.6;
      ctx.stroke();
      return;
    }
    ctx.beginPath();
    ctx.arc(0, 0, R, 0, TAU);
    fillAndInk(ctx, theme, kind === 'clock' ? theme.top : shapeGradient(ctx, theme, -R, R), 2.6);
    ctx.strokeStyle = theme.ink;
    ctx.fillStyle = theme.ink;
    if (kind === 'question') {
      ctx.lineWidth = 3;
      ctx.beginPath();
      ctx.arc(0, -3, 4.6, Math.PI * 1.05, Math.PI * 0.45 + TAU * 0.02, false);
      ctx.lineTo(0.4, 3);
      ctx.stroke();
      ctx.beginPath();
      ctx.arc(0.4, 7.4, 1.8, 0, TAU);
      ctx.fill();
    } else if (kind === 'clock') {
      for (let i = 0; i < 12; i += 3) {
        const a = (i * TAU) / 12;
        ctx.beginPath();
        ctx.arc(8.6 * Math.cos(a), 8.6 * Math.sin(a), 1.1, 0, TAU);
        ctx.fill();
      }
      ctx.lineWidth = 2.4;
      ctx.lineCap = 'round';
      ctx.beginPath();
      ctx.moveTo(0, 0);
      ctx.lineTo(0, -5);
      ctx.moveTo(0, 0);
      const a = -Math.PI / 2 + 2 * rot;
      ctx.lineTo(8 * Math.cos(a), 8 * Math.sin(a));
      ctx.stroke();
      ctx.beginPath();
      ctx.arc(0, 0, 1.8, 0, TAU);
      ctx.fillStyle = theme.accent || theme.ink;
      ctx.fill();
    } else {
      ctx.fillStyle = white(theme);
      ctx.lineWidth = 1.5;
      ctx.beginPath();
      ctx.arc(0, -3.2, 3.8, 0, TAU);
      ctx.fill();
      ctx.stroke();
      ctx.beginPath();
      ctx.moveTo(-7, 8);
      ctx.quadraticCurveTo(-7, 1.5, 0, 1.5);
      ctx.quadraticCurveTo(7, 1.5, 7, 8);
      ctx.closePath();
      ctx.fill();
      ctx.stroke();
    }
  });
}

export function drawCleanMittenPaw(ctx, x, y, rot = 0, style = {}) {
  const s = { fill: '#FFFFFF', shade: '#E8DFD2', ink: '#4A2610', rx: 5.8, ry: 4.6, lineW: 2.4, ...style };
  withState(ctx, () => {
    ctx.translate(x, y);
    ctx.rotate(rot);
    ctx.beginPath();
    ctx.ellipse(0, 0, s.rx, s.ry, 0, 0, TAU);
    ctx.fillStyle = s.fill;
    ctx.fill();
    ctx.save();
    ctx.clip();
    ctx.beginPath();
    ctx.ellipse(0, s.ry * 0.9, s.rx * 0.9, s.ry * 0.55, 0, 0, TAU);
    ctx.fillStyle = s.shade;
    ctx.fill();
    ctx.restore();
    ctx.beginPath();
    ctx.ellipse(0, 0, s.rx, s.ry, 0, 0, TAU);
    ctx.strokeStyle = s.ink;
    ctx.lineWidth = s.lineW;
    ctx.stroke();
  });
}

// The cursor shape of each state at the pack's hot spot, with the motion the scenes share.
// `opts` lets a pack move or size a shape: hot spots, half lengths, ring radius, beam height.
export function drawStateCursor(ctx, theme, stateId, m, opts = {}) {
  const hs = { ...INTEGRATED_HOTSPOTS, ...(opts.hotspots || {}) };
  const { wave, bounce, phase, f } = m;
  const p2 = Math.sin(2 * phase);
  switch (stateId) {
    case 'normal':
      return drawThemedArrow(ctx, theme, hs.normal.x, hs.normal.y, 1);
    case 'help':
    case 'working':
    case 'pin':
    case 'person':
      return drawThemedArrow(ctx, theme, hs[stateId].x, hs[stateId].y, 0.98);
    case 'busy':
      return drawThemedSpinRing(ctx, theme, hs.busy.x, hs.busy.y, opts.ringR ?? 44, f);
    case 'precision':
      return drawThemedCrosshair(ctx, theme, hs.precision.x, hs.precision.y, 21 + wave, 0.9 + 0.25 * bounce);
    case 'text':
      return drawThemedIBeam(ctx, theme, hs.text.x, hs.text.y, opts.beamHalfH ?? 44, 0.45 + 0.25 * wave, f % 4 < 2 ? 1 : 0);
    case 'handwriting':
      return drawThemedPen(ctx, theme, hs.handwriting.x, hs.handwriting.y, 0.11 * p2, 1.4 * Math.abs(p2), phase);
    case 'unavailable':
      return drawThemedProhibition(ctx, theme, hs.unavailable.x + 1.8 * p2, hs.unavailable.y, 20.5, 0.09 * p2);
    case 'vertical':
      return drawThemedDoubleArrow(ctx, theme, hs.vertical.x, hs.vertical.y, Math.PI / 2, 43 + 2.8 * wave);
    case 'horizontal': {
      const h = opts.horizontal || { dx: 1.71, half: 44 };
      return drawThemedDoubleArrow(ctx, theme, hs.horizontal.x + h.dx * wave, hs.horizontal.y, 0, h.half + (h.halfCos ?? 2) * Math.cos(phase));
    }
    case 'diagonal1':
    case 'diagonal2': {
      const half = (opts.diagonalHalf ?? 25) + 2.2 * wave;
      const angle = stateId === 'diagonal1' ? Math.PI / 4 : -Math.PI / 4;
      return drawThemedDoubleArrow(ctx, theme, hs[stateId].x, hs[stateId].y, angle, half);
    }
    case 'move':
      return drawThemedMoveArrows(ctx, theme, hs.move.x, hs.move.y, 21.5 + 1.8 * wave);
    case 'alternate':
      return drawThemedUpArrow(ctx, theme, hs.alternate.x, hs.alternate.y - 2.2 * bounce, 44.5);
    case 'link':
      return drawThemedPointingHand(ctx, theme, hs.link.x, hs.link.y, 1.4 * Math.max(0, p2), f === 2 || f === 3 ? 1 : 0);
    default:
      return undefined;
  }
}
