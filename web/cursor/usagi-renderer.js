// The comic pack: thick-inked custard cursors and a hyperactive cream bunny.
import {
  makeCursorDrawFunction, drawThemedTicks, drawThemedStar, drawThemedBadge, roundedRectPath, drawCleanMittenPaw,
} from './cursor-kit.js';
import { buildScenes, blob } from './critter.js';
import { getPackById } from './cursor-packs.js';

export const USAGI_THEME = Object.freeze({
  style: 'comic', charm: 'star', ink: '#4E2F1D', top: '#FFFBE6', mid: '#FFE68A', bot: '#F8BA50',
  accent: '#F2988F', accentHi: '#FFE68A', coral: '#EC867D', sparkle: '#FED564',
});

const INK = '#4E2F1D';
const CREAM = '#FCF0CC';
const PINK = '#F7A9A8';
const STAR = '#FED564';
const HEART = '#F2988F';

function usagi(o) {
  const tilt = o.earTilt ?? 0;
  const len = o.earLen ?? 30;
  return {
    ink: INK, fur: CREAM, lineW: 3.7, headW: 21, headH: 17, eyeX: 7.6, eyeY: 0, eyeR: 2.6, eye: '#2A1A10', cheek: PINK,
    mouth: 'w', mouthY: 7,
    drawEarsBack(ctx) {
      for (const s of [-1, 1]) {
        ctx.save();
        ctx.translate(s * 7, -13);
        ctx.rotate(s * 0.12 + tilt + (s < 0 ? (o.earBend ?? 0) : 0));
        ctx.beginPath();
        ctx.ellipse(0, -len / 2, 5.6, len / 2 + 1, 0, 0, Math.PI * 2);
        ctx.fillStyle = CREAM;
        ctx.fill();
        ctx.strokeStyle = INK;
        ctx.lineWidth = 3.7;
        ctx.stroke();
        blob(ctx, 0, -len / 2 + 2, 2.4, len / 2 - 5, PINK, null, 0);
        ctx.restore();
      }
    },
    drawHeadExtras(ctx) {
      ctx.strokeStyle = INK;
      ctx.lineWidth = 1.6;
      const brow = o.brows || 'normal';
      const lift = brow === 'curious' ? -2 : brow === 'happy' ? -1 : 0;
      ctx.beginPath();
      ctx.moveTo(-10, -6 + lift);
      ctx.lineTo(-5, -7 + (brow === 'curious' ? 1 : 0));
      ctx.moveTo(5, -7);
      ctx.lineTo(10, -6 + (brow === 'curious' ? 0 : lift));
      ctx.stroke();
      if (o.sweat) {
        for (const [x, y] of [[22, -8], [25, 0]]) {
          ctx.beginPath();
          ctx.moveTo(x, y - 4);
          ctx.quadraticCurveTo(x + 3, y, x, y + 1.6);
          ctx.quadraticCurveTo(x - 3, y, x, y - 4);
          ctx.fillStyle = '#9ED8FF';
          ctx.fill();
          ctx.lineWidth = 1.2;
          ctx.stroke();
        }
      }
      if (o.joy) {
        ctx.lineWidth = 1.8;
        ctx.beginPath();
        for (const s of [-1, 1]) {
          ctx.moveTo(s * 24, -10);
          ctx.lineTo(s * 29, -14);
          ctx.moveTo(s * 25, -4);
          ctx.lineTo(s * 31, -5);
        }
        ctx.stroke();
      }
      if (o.shake) {
        ctx.lineWidth = 1.6;
        ctx.beginPath();
        ctx.arc(0, 0, 27, -0.5, 0.5);
        ctx.moveTo(-27 * Math.cos(0.5), 27 * Math.sin(0.5));
        ctx.arc(0, 0, 27, Math.PI - 0.5, Math.PI + 0.5);
        ctx.stroke();
      }
    },
  };
}

function keyboard(ctx, x, y, f) {
  roundedRectPath(ctx, x - 18, y - 5, 36, 10, 3);
  ctx.fillStyle = '#7FB6F5';
  ctx.fill();
  ctx.strokeStyle = INK;
  ctx.lineWidth = 2.4;
  ctx.stroke();
  ctx.fillStyle = '#DDEEFF';
  for (let i = 0; i < 5; i++) {
    const down = (f % 2 === 0 ? i === 1 : i === 3) ? 1 : 0;
    roundedRectPath(ctx, x - 15 + i * 6.2, y - 3 + down, 5, 3.4, 1);
    ctx.fill();
  }
}

function book(ctx, x, y, turn) {
  ctx.strokeStyle = INK;
  ctx.lineWidth = 2.2;
  ctx.beginPath();
  ctx.moveTo(x, y - 8);
  ctx.lineTo(x - 14, y - 10);
  ctx.lineTo(x - 14, y + 6);
  ctx.lineTo(x, y + 8);
  ctx.lineTo(x + 14, y + 6);
  ctx.lineTo(x + 14, y - 10);
  ctx.closePath();
  ctx.fillStyle = '#5DA8F0';
  ctx.fill();
  ctx.stroke();
  ctx.beginPath();
  const px = x + 12 - 24 * turn;
  ctx.moveTo(x, y - 7);
  ctx.quadraticCurveTo((x + px) / 2, y - 12, px, y - 8);
  ctx.lineTo(px, y + 5);
  ctx.quadraticCurveTo((x + px) / 2, y + 1, x, y + 7);
  ctx.closePath();
  ctx.fillStyle = '#FFFFFF';
  ctx.fill();
  ctx.lineWidth = 1.6;
  ctx.stroke();
}

function pillow(ctx, x, y) {
  roundedRectPath(ctx, x - 14, y - 8, 28, 16, 7);
  ctx.fillStyle = '#FFB8C8';
  ctx.fill();
  ctx.strokeStyle = INK;
  ctx.lineWidth = 2.4;
  ctx.stroke();
}

function pudding(ctx, x, y) {
  roundedRectPath(ctx, x - 15, y + 2, 30, 4, 2);
  ctx.fillStyle = '#CFD8E0';
  ctx.fill();
  ctx.strokeStyle = INK;
  ctx.lineWidth = 2;
  ctx.stroke();
  ctx.beginPath();
  ctx.moveTo(x - 8, y + 2);
  ctx.lineTo(x - 6, y - 8);
  ctx.quadraticCurveTo(x, y - 11, x + 6, y - 8);
  ctx.lineTo(x + 8, y + 2);
  ctx.closePath();
  ctx.fillStyle = '#FFD76A';
  ctx.fill();
  ctx.stroke();
  ctx.beginPath();
  ctx.moveTo(x - 6, y - 8);
  ctx.quadraticCurveTo(x, y - 11, x + 6, y - 8);
  ctx.lineTo(x + 6.4, y - 5);
  ctx.quadraticCurveTo(x, y - 7, x - 6.4, y - 5);
  ctx.closePath();
  ctx.fillStyle = '#8A4B1E';
  ctx.fill();
}

function foldedMap(ctx, x, y, open) {
  const w = 8 + 10 * open;
  ctx.beginPath();
  ctx.moveTo(x - w, y - 8);
  ctx.lineTo(x - w / 3, y - 10);
  ctx.lineTo(x + w / 3, y - 8);
  ctx.lineTo(x + w, y - 10);
  ctx.lineTo(x + w, y + 8);
  ctx.lineTo(x + w / 3, y + 10);
  ctx.lineTo(x - w / 3, y + 8);
  ctx.lineTo(x - w, y + 10);
  ctx.closePath();
  ctx.fillStyle = '#BFE7B0';
  ctx.fill();
  ctx.strokeStyle = INK;
  ctx.lineWidth = 2;
  ctx.stroke();
  ctx.setLineDash([2, 2]);
  ctx.beginPath();
  ctx.moveTo(x - w + 3, y + 4);
  ctx.quadraticCurveTo(x, y - 6, x + w - 3, y);
  ctx.strokeStyle = '#EC867D';
  ctx.stroke();
  ctx.setLineDash([]);
}

const legA = (m) => (m.f % 2 === 0 ? 'trotA' : 'trotB');
const runLeg = (m) => (m.f % 2 === 0 ? 'runA' : 'runB');
const LIFT = [0, 0.08, 0.35, 0.72, 1, 0.85, 0.45, 0.12];
const MOVE_BOB = [0, -1, -2.5, -1, 0, -2.5, -1.5, -0.5];
const MOVE_TILT = [0, 0.04, 0.09, 0.06, -0.04, 0.09, 0.06, 0.02];
const MAP_OPEN = [0.4, 0.55, 0.85, 0.95, 1, 1, 0.85, 0.65];

const poses = {
  normal: (m) => {
    const both = m.f === 3 || m.f === 5 || m.f === 6;
    return {
      cx: 72, cy: 81 - 2.6 * m.bounce, scale: 0.8, legs: legA(m), joy: true, earTilt: 0.08 * m.wave,
      arms: both ? { left: 'up', right: 'up' } : { left: 'wave', right: 'wave', leftSwing: 0.2 * m.wave, rightSwing: -0.2 * m.wave },
      eyes: both ? ['open', 'closed'] : 'open', mouth: 'open',
      extras: (ctx) => drawThemedTicks(ctx, 100, 30 - 2 * m.bounce, 0.45, HEART, m.tickScale),
    };
  },
  help: (m) => ({
    cx: 71, cy: 82 - 2 * m.bounce, scale: 0.8, rot: -0.14 + 0.06 * m.wave, arms: { right: 'chin' }, brows: 'curious', mouth: 'o',
    extras: (ctx) => drawThemedBadge(ctx, USAGI_THEME, 99, 36, 'question', -3.6 * m.wave, 0.16 * m.wave),
  }),
  working: (m) => ({
    cx: 73, cy: 79 - 1.6 * m.bounce, scale: 0.78, arms: { left: 'type', right: 'type', leftSwing: m.f % 2 ? 0.3 : 0, rightSwing: m.f % 2 ? 0 : 0.3 },
    eyes: 'big', faceY: 0.5, legs: 'hidden',
    front: (ctx) => keyboard(ctx, 0, 22, m.f),
    extras: (ctx) => drawThemedBadge(ctx, USAGI_THEME, 98, 36, 'clock', 0, m.phase),
  }),
  busy: (m) => ({
    cx: 64 + 1.8 * m.wave, cy: 72, scale: 0.64, legs: runLeg(m), arms: { left: 'out', right: 'out' }, eyes: 'big', sweat: true,
    joy: true, mouth: 'open', earTilt: -0.15 * m.wave,
  }),
  precision: (m) => ({
    cx: 81, cy: 80 - 2 * m.bounce, scale: 0.78, arms: { right: 'chin' }, brows: 'curious',
    eyes: m.f === 4 ? ['closed', 'big'] : 'big', mouth: 'o', faceX: -0.6,
    extras: (ctx) => drawThemedStar(ctx, 106, 28, 4.4 + 2.4 * m.bounce, 0.45 * m.phase, STAR, INK),
  }),
  text: (m) => ({
    cx: 77, cy: 79 - 1.6 * m.bounce, scale: 0.78, arms: { left: 'hug', right: 'hug' }, eyes: m.f === 4 ? 'happy' : 'down', faceY: 0.6,
    front: (ctx) => book(ctx, 0, 14, m.f / 7),
    extras: (ctx) => drawThemedStar(ctx, 106, 30, 4.4 + 2 * m.bounce, 0.45 * m.phase, STAR, INK),
  }),
  handwriting: (m) => ({
    cx: 77, cy: 80 - 2 * m.bounce, scale: 0.8, legs: legA(m), arms: { right: 'wave', rightSwing: 0.24 * Math.sin(2 * m.phase) },
    eyes: m.f === 4 ? 'happy' : 'open', brows: m.f === 4 ? 'happy' : 'normal', mouth: m.f === 4 ? 'open' : 'w',
    extras: (ctx) => drawThemedTicks(ctx, 102, 30 - 1.6 * m.bounce, 0.5, HEART, 0.88 * m.tickScale),
  }),
  unavailable: (m) => {
    const p = Math.sin(2 * m.phase);
    return {
      cx: 82 + 1.2 * p, cy: 80, scale: 0.78, rot: 0.12, arms: { left: 'hug', right: 'hug' }, shake: true, brows: 'curious',
      eyes: m.f % 2 === 0 ? ['open', 'closed'] : 'open', mouth: 'o',
      extras: (ctx) => drawThemedTicks(ctx, 106, 28, 0.5 + 0.15 * p, HEART, 0.88 * m.tickScale),
    };
  },
  vertical: (m) => {
    const high = m.wave > 0;
    return {
      cx: 75, cy: 80 - 4 * m.wave, scale: 0.8, legs: high ? runLeg(m) : 'stand', arms: { left: 'up', right: 'up' },
      eyes: high ? 'happy' : 'open', mouth: high ? 'open' : 'w', earTilt: 0.1 * m.wave,
      extras: (ctx) => drawThemedTicks(ctx, 102, 27 - 1.9 * m.wave, 0.48, HEART, 0.88 * m.tickScale),
    };
  },
  horizontal: (m) => ({
    cx: 90, cy: 66, scale: 0.76, rot: 0.72 + 0.08 * m.wave, legs: 'hidden', arms: { left: 'hidden', right: 'rest' },
    cursorOnTop: true, eyes: 'big',
    extras: (ctx) => {
      drawCleanMittenPaw(ctx, 64 + 0.875 * m.wave, 56, 0, { fill: CREAM, shade: '#EADBB0', ink: INK, lineW: 2.6 });
      drawThemedStar(ctx, 10, 36, 4 + 2 * m.bounce, 0.45 * m.phase, STAR, INK);
    },
  }),
  diagonal1: (m) => ({
    cx: 80 - 2 * m.wave, cy: 80 - 2 * m.wave, scale: 0.78, legs: runLeg(m), arms: { left: 'out', right: 'rest' }, eyes: 'big',
    mouth: 'open', joy: true,
    extras: (ctx) => drawThemedStar(ctx, 104, 26, 4.4 + 2.2 * m.bounce, 0.5 * m.phase, STAR, INK),
  }),
  diagonal2: (m) => {
    const lift = LIFT[m.f];
    return {
      cx: 80 + 2 * m.wave, cy: 82 - 2 * m.wave, scale: 0.76, arms: { left: 'up', right: 'up' }, eyes: lift > 0.6 ? 'happy' : 'open',
      extras: (ctx) => {
        pillow(ctx, 84 + 2 * m.wave, 30 - 8 * lift - 2 * m.wave);
        drawThemedStar(ctx, 108, 24, 4.2 + 2 * m.bounce, -0.5 * m.phase, HEART, INK);
      },
    };
  },
  move: (m) => ({
    cx: 80, cy: 80 + MOVE_BOB[m.f], scale: 0.78, rot: MOVE_TILT[m.f], legs: legA(m), arms: { left: 'up', right: 'up' },
    extras: (ctx) => {
      pudding(ctx, 80, 48 + MOVE_BOB[m.f]);
      drawThemedTicks(ctx, 108, 30, 0.45, HEART, 0.86 * m.tickScale);
    },
  }),
  alternate: (m) => ({
    cx: 78, cy: 80 - 3 * m.bounce, scale: 0.78, legs: runLeg(m), arms: { left: 'wave', right: 'up', leftSwing: 0.2 * m.wave },
    eyes: 'happy', mouth: 'open', joy: true,
    extras: (ctx) => {
      drawThemedStar(ctx, 24, 70, 3.8 + 2.2 * m.bounce, 0.45 * m.phase, STAR, INK);
      drawThemedStar(ctx, 44, 76, 4 + 2.2 * (1 - m.bounce), -0.45 * m.phase, STAR, INK);
    },
  }),
  link: (m) => ({
    cx: 76, cy: 80 - 2.4 * m.bounce, scale: 0.8, legs: legA(m), arms: { right: 'up', rightSwing: 0.2 * Math.sin(2 * m.phase) },
    eyes: m.f === 3 || m.f === 4 ? ['closed', 'open'] : 'open', mouth: 'open',
    extras: (ctx) => drawThemedTicks(ctx, 100, 30 - 2 * m.bounce, 0.42 + 0.12 * m.wave, HEART, m.tickScale),
  }),
  pin: (m) => {
    const h = m.bounce;
    return {
      cx: 70, cy: 81 - 2 * h, scale: 0.78, arms: { left: 'hug', right: 'hug' }, eyes: m.f === 4 || m.f === 5 ? 'happy' : 'open',
      under: (ctx) => drawThemedBadge(ctx, USAGI_THEME, 98, 40, 'pin', -5.2 * h, 0.12 * m.wave, h < 0.25 ? 0.88 : 1 + 0.08 * h),
      front: (ctx) => foldedMap(ctx, 0, 14, MAP_OPEN[m.f]),
    };
  },
  person: (m) => {
    const bow = m.f >= 4 && m.f <= 6;
    return {
      cx: 70, cy: 81 - 2.4 * m.bounce, scale: 0.8, legs: legA(m), headRot: bow ? 0.35 : 0.06 * m.wave,
      arms: { left: 'wave', right: 'wave', leftSwing: 0.2 * m.wave, rightSwing: -0.2 * m.wave }, eyes: bow ? 'closed' : 'open',
      under: (ctx) => drawThemedBadge(ctx, USAGI_THEME, 97, 36, 'person', 2.4 * m.wave, 0.09 * m.wave),
      extras: (ctx) => drawThemedStar(ctx, 110 + 1.6 * m.wave, 62 - (10 * m.f) / 8, 2 + 3.6 * Math.sin((Math.PI * m.f) / 8), HEART, INK),
    };
  },
};

const scenes = buildScenes({
  theme: USAGI_THEME,
  species: usagi,
  cursorOpts: {
    hotspots: getPackById('usagi').hotspots, ringR: 43, beamHalfH: 42,
    horizontal: { dx: 0.875, half: 30, halfCos: 1.8 }, diagonalHalf: 26,
  },
  poses,
});

export const drawUsagiCursorFrame = makeCursorDrawFunction(scenes);
export const drawCursorFrame = drawUsagiCursorFrame;
