// The honey-cafe pack: plump honey cursors, a lazy caramel bear and the little yellow chick.
import {
  makeCursorDrawFunction, drawThemedTicks, drawFivePointStar, drawThemedBadge, drawHeart,
  roundedRectPath, drawCleanMittenPaw,
} from './cursor-kit.js';
import { buildScenes, blob } from './critter.js';
import { getPackById } from './cursor-packs.js';

export const RILAKKUMA_THEME = Object.freeze({
  style: 'honey', charm: 'honey', ink: '#56341C', top: '#FFF7D4', mid: '#FFE678', bot: '#F5A623',
  accent: '#D97E14', accentHi: '#FFE024', coral: '#EA3B4F', sparkle: '#FFE347',
});

const INK = '#56341C';
const FUR = '#C88518';
const SHADE = '#BA7812';
const CREAM = '#FFF1D2';
const HEART = '#FF7B9C';

const bear = {
  ink: INK, fur: FUR, lineW: 3.0, headW: 22.5, headH: 18.5, eyeX: 8.6, eyeY: -2, mouthY: 7.2, eye: '#3A2412', eyeR: 2.3,
  belly: CREAM, mouth: 'y', foot: FUR,
  drawEarsBack(ctx) {
    for (const s of [-1, 1]) {
      blob(ctx, s * 16, -13.5, 7, 7, FUR, INK, 3);
      blob(ctx, s * 16, -13, 3.8, 3.8, '#FFE024', null, 0);
    }
  },
  drawMuzzle(ctx, fx, fy) {
    blob(ctx, fx, 6 + fy, 8.6, 6.4, CREAM, null, 0);
    blob(ctx, fx, 3.4 + fy, 2.6, 1.9, '#3A2412', null, 0);
  },
  drawOutfit(ctx) {
    blob(ctx, -9, 27, 4, 2.4, SHADE, null, 0);
  },
};

// The yellow chick: a round body, a tuft, an orange beak, little wings.
function drawKiiroitori(ctx, x, y, s = 1, rot = 0) {
  ctx.save();
  ctx.translate(x, y);
  ctx.rotate(rot);
  ctx.scale(s, s);
  blob(ctx, 0, 0, 9.6, 8.4, '#FFE83A', INK, 2.2);
  ctx.beginPath();
  ctx.moveTo(-1, -8);
  ctx.quadraticCurveTo(0, -12.5, 2.5, -11);
  ctx.strokeStyle = INK;
  ctx.lineWidth = 1.6;
  ctx.stroke();
  blob(ctx, -3.4, -1.6, 1.2, 1.4, '#2A1A0E', null, 0);
  blob(ctx, 3.4, -1.6, 1.2, 1.4, '#2A1A0E', null, 0);
  ctx.beginPath();
  ctx.moveTo(-1.8, 1);
  ctx.lineTo(1.8, 1);
  ctx.lineTo(0, 3.4);
  ctx.closePath();
  ctx.fillStyle = '#FF9A1E';
  ctx.fill();
  ctx.lineWidth = 1;
  ctx.stroke();
  blob(ctx, -8.6, 2.4, 2.4, 3.4, '#FFD92A', INK, 1.4, 0.5);
  blob(ctx, 8.6, 2.4, 2.4, 3.4, '#FFD92A', INK, 1.4, -0.5);
  ctx.restore();
}

function honeyPot(ctx, x, y, s = 1, spoon = null) {
  ctx.save();
  ctx.translate(x, y);
  ctx.scale(s, s);
  if (spoon !== null) {
    ctx.save();
    ctx.rotate(spoon);
    roundedRectPath(ctx, -1.4, -20, 2.8, 16, 1.4);
    ctx.fillStyle = '#E8C08A';
    ctx.fill();
    ctx.strokeStyle = INK;
    ctx.lineWidth = 1.4;
    ctx.stroke();
    ctx.restore();
  }
  roundedRectPath(ctx, -9, -6, 18, 15, 6);
  ctx.fillStyle = '#FFB72A';
  ctx.fill();
  ctx.strokeStyle = INK;
  ctx.lineWidth = 2.2;
  ctx.stroke();
  roundedRectPath(ctx, -10, -9, 20, 4.4, 2);
  ctx.fillStyle = '#D97E14';
  ctx.fill();
  ctx.stroke();
  blob(ctx, 0, 2.4, 4.8, 3.4, '#FFF7D4', INK, 1.1);
  ctx.restore();
}

function cushion(ctx, x, y, w = 22) {
  roundedRectPath(ctx, x - w, y - 5, 2 * w, 11, 5.5);
  ctx.fillStyle = '#F7B6C2';
  ctx.fill();
  ctx.strokeStyle = INK;
  ctx.lineWidth = 2.2;
  ctx.stroke();
}

function pancakes(ctx, x, y) {
  for (let i = 0; i < 3; i++) {
    blob(ctx, x, y - i * 4.2, 11, 3.2, '#E9A94B', INK, 1.8);
  }
  roundedRectPath(ctx, x - 3, y - 13.5, 6, 3.4, 1);
  ctx.fillStyle = '#FFF3B0';
  ctx.fill();
  ctx.strokeStyle = INK;
  ctx.lineWidth = 1.2;
  ctx.stroke();
}

function camera(ctx, x, y, flash) {
  roundedRectPath(ctx, x - 10, y - 7, 20, 14, 3);
  ctx.fillStyle = '#F5A623';
  ctx.fill();
  ctx.strokeStyle = INK;
  ctx.lineWidth = 2;
  ctx.stroke();
  blob(ctx, x, y, 4.4, 4.4, '#FFF7D4', INK, 1.6);
  blob(ctx, x, y, 2, 2, '#56341C', null, 0);
  if (flash) drawFivePointStar(ctx, x + 8, y - 11, 5.6, 0.2, '#FFE347', INK);
}

const sit = (o) => ({ legs: 'sit', ...o });

const poses = {
  normal: (m) => sit({
    cx: 70, cy: 69 + 8 - 2.4 * m.bounce, scale: 0.88, arms: { left: 'wave', leftSwing: 0.26 * Math.sin(2 * m.phase) },
    eyes: m.f === 6 ? 'closed' : m.f === 3 || m.f === 4 ? ['open', 'happy'] : 'open', headRot: 0.06 * m.wave,
    extras: (ctx) => {
      drawKiiroitori(ctx, 99, 93 - 1.6 * m.bounce, 0.9, 0.1 * m.wave);
      drawThemedTicks(ctx, 97, 30 - 2 * m.bounce, 0.45, '#FFB71B', m.tickScale);
      if (m.f === 3 || m.f === 4) drawHeart(ctx, 92, 48, 3.4, HEART, INK);
    },
  }),
  help: (m) => sit({
    cx: 69, cy: 77 - 2.2 * m.bounce, scale: 0.86, arms: { right: 'reachFront', rightSwing: 0.12 * m.wave },
    headRot: -0.12 + 0.08 * m.wave, faceX: 0.7, faceY: -0.4,
    extras: (ctx) => {
      drawThemedBadge(ctx, RILAKKUMA_THEME, 98, 36, 'question', -3.6 * m.wave, 0.16 * m.wave);
      drawKiiroitori(ctx, 106, 58, 0.7, 0.12 * m.wave);
    },
  }),
  working: (m) => sit({
    cx: 73, cy: 78 - 2 * m.bounce, scale: 0.84, arms: { right: 'type', rightSwing: 0.3 * Math.sin(m.phase) },
    eyes: m.f === 4 ? 'happy' : 'open', faceY: 0.4,
    extras: (ctx) => {
      honeyPot(ctx, 90, 100, 0.85, 0.5 * Math.sin(m.phase));
      drawThemedBadge(ctx, RILAKKUMA_THEME, 98, 34, 'clock', 0, m.phase);
    },
  }),
  busy: (m) => ({
    cx: 63, cy: 66, scale: 0.65, legs: 'sit', eyes: 'closed', mouth: 'none', headRot: 0.12 + 0.04 * m.wave,
    under: (ctx) => cushion(ctx, 63, 84, 18),
    extras: (ctx) => {
      drawKiiroitori(ctx, 77, 43, 0.6, 0.1 * m.wave);
      const z = m.f % 4;
      ctx.save();
      ctx.font = 'bold 10px sans-serif';
      ctx.fillStyle = INK;
      ctx.globalAlpha = 1 - z * 0.18;
      ctx.fillText('z', 50 - z, 48 - 1.8 * z);
      ctx.restore();
    },
  }),
  precision: (m) => sit({
    cx: 79, cy: 77 - 2 * m.bounce, scale: 0.84, arms: { left: 'reachOut', leftSwing: 0.1 * m.wave },
    faceX: -0.8, faceY: -0.5,
    extras: (ctx) => {
      drawKiiroitori(ctx, 38, 15 - 1.5 * m.bounce, 0.75);
      drawFivePointStar(ctx, 104, 30, 4.6 + 1.8 * m.bounce, 0.4 * m.phase, '#FFE347', INK);
    },
  }),
  text: (m) => sit({
    cx: 72, cy: 78 - 1.8 * m.bounce, scale: 0.84, arms: { left: 'reachOut', leftSwing: 0.12 * m.wave },
    eyes: m.f === 5 ? 'happy' : 'open', faceX: -0.6,
    extras: (ctx) => {
      drawKiiroitori(ctx, 100, 96, 0.75, 0.1 * m.wave);
      drawFivePointStar(ctx, 102, 30, 4.6 + 1.8 * m.bounce, 0.4 * m.phase, '#FFE347', INK);
    },
  }),
  handwriting: (m) => sit({
    cx: 74, cy: 77 - 2 * m.bounce, scale: 0.86, arms: { left: 'reachFront', leftSwing: -0.16 * Math.sin(2 * m.phase) },
    faceX: -0.9, faceY: -0.4,
    extras: (ctx) => {
      drawKiiroitori(ctx, 101, 95, 0.72);
      drawThemedTicks(ctx, 99, 30 - 1.6 * m.bounce, 0.5, '#FFB71B', 0.88 * m.tickScale);
    },
  }),
  unavailable: (m) => {
    const p = Math.sin(2 * m.phase);
    return sit({
      cx: 80 + 1.2 * p, cy: 76, scale: 0.82, eyes: 'closed', mouth: 'o', rot: 0.06 * p, arms: { left: 'hug', right: 'hug' },
      front: (ctx) => cushion(ctx, 0, 14, 14),
    });
  },
  vertical: (m) => ({
    cx: 73, cy: 75 - 2.4 * m.wave, scale: 0.86, legs: 'tiptoe', arms: { right: 'up', rightSwing: 0.15 * m.wave },
    eyes: m.f === 3 || m.f === 4 ? 'happy' : 'open',
    extras: (ctx) => drawThemedTicks(ctx, 98, 27 - 1.9 * m.wave, 0.48, '#FFB71B', 0.88 * m.tickScale),
  }),
  horizontal: (m) => ({
    cx: 60 + 1.4 * m.wave, cy: 56, scale: 0.78, legs: 'hidden', arms: { left: 'hidden', right: 'hidden' }, cursorOnTop: true,
    headRot: 0.05 * m.wave,
    extras: (ctx) => {
      drawCleanMittenPaw(ctx, 50 + 1.4 * m.wave, 79, 0, { fill: FUR, shade: SHADE, ink: INK });
      drawCleanMittenPaw(ctx, 72 + 1.4 * m.wave, 79, 0, { fill: FUR, shade: SHADE, ink: INK });
      drawKiiroitori(ctx, 106 + 1.4 * m.wave, 75 - 1.4 * m.bounce, 0.7);
    },
  }),
  diagonal1: (m) => ({
    cx: 80 - 2 * m.wave, cy: 78 - 2 * m.wave, scale: 0.84, legs: 'walk', walkPhase: m.phase, arms: { left: 'hug', right: 'hug' },
    front: (ctx) => honeyPot(ctx, 0, 12, 0.9),
    extras: (ctx) => drawKiiroitori(ctx, 106, 36, 0.68, 0.1 * m.wave),
  }),
  diagonal2: (m) => sit({
    cx: 80 + 2 * m.wave, cy: 77 - 2 * m.wave, scale: 0.84, arms: { right: 'up', rightSwing: 0.16 * m.wave },
    extras: (ctx) => {
      drawKiiroitori(ctx, 104, 96, 0.7);
      drawFivePointStar(ctx, 104, 28, 4.4 + 2 * m.bounce, -0.4 * m.phase, '#FFE347', INK);
    },
  }),
  move: (m) => {
    const q = Math.sin(2 * m.phase);
    return {
      cx: 80, cy: 77 - 1.8 * Math.abs(q), scale: 0.84, legs: 'walk', walkPhase: 2 * m.phase, arms: { left: 'up', right: 'up' },
      rot: 0.05 * q,
      extras: (ctx) => {
        pancakes(ctx, 80, 40 - 1.8 * Math.abs(q));
        drawThemedTicks(ctx, 106, 30, 0.45, HEART, 0.86 * m.tickScale);
      },
    };
  },
  alternate: (m) => sit({
    cx: 80, cy: 76 - 3 * m.bounce, scale: 0.84, eyes: 'happy', mouth: 'open',
    arms: { left: 'up', right: 'wave', rightSwing: 0.2 * Math.sin(2 * m.phase), leftSwing: -0.1 * m.wave },
    extras: (ctx) => {
      drawKiiroitori(ctx, 20, 72 - 2 * m.bounce, 0.72, 0.15 * m.wave);
      drawFivePointStar(ctx, 108, 28, 4.2 + 2 * m.bounce, 0.4 * m.phase, '#FFE347', INK);
    },
  }),
  link: (m) => sit({
    cx: 75, cy: 78 - 2.2 * m.bounce, scale: 0.86, eyes: 'happy', mouth: 'smile', arms: { left: 'hug', right: 'hug' },
    front: (ctx) => drawKiiroitori(ctx, 0, 12, 0.9, 0.1 * m.wave),
    extras: (ctx) => drawHeart(ctx, 100, 34 - 2 * m.bounce, 4 + 0.8 * m.bounce, HEART, INK),
  }),
  pin: (m) => {
    const h = m.bounce;
    return sit({
      cx: 70, cy: 78 - 2 * h, scale: 0.85, arms: { right: 'reachFront', rightSwing: 0.08 * m.wave }, faceX: 0.7, faceY: -0.4,
      under: (ctx) => drawThemedBadge(ctx, RILAKKUMA_THEME, 98, 39, 'pin', -5.2 * h, 0.12 * m.wave, h < 0.25 ? 0.88 : 1 + 0.08 * h),
      extras: (ctx) => drawKiiroitori(ctx, 104, 98, 0.66),
    });
  },
  person: (m) => sit({
    cx: 70, cy: 78 - 2.2 * m.bounce, scale: 0.85, arms: { left: 'hug', right: 'hug' }, eyes: m.f === 3 || m.f === 4 ? ['closed', 'open'] : 'open',
    under: (ctx) => drawThemedBadge(ctx, RILAKKUMA_THEME, 97, 33, 'person', 2.4 * m.wave, 0.09 * m.wave),
    front: (ctx) => camera(ctx, 0, 12, m.f === 3 || m.f === 4),
    extras: (ctx) => {
      drawKiiroitori(ctx, 106, 98, 0.62);
      drawHeart(ctx, 110 + 1.6 * m.wave, 60 - (10 * m.f) / 8, 2 + 3.4 * Math.sin((Math.PI * m.f) / 8), HEART, INK);
    },
  }),
};

const scenes = buildScenes({
  theme: RILAKKUMA_THEME,
  species: bear,
  cursorOpts: {
    hotspots: getPackById('rilakkuma').hotspots, ringR: 43, beamHalfH: 42, horizontal: { dx: 1.4, half: 44 }, diagonalHalf: 26,
  },
  poses,
});

export const drawRilakkumaCursorFrame = makeCursorDrawFunction(scenes);
