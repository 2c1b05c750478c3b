// The sakura-bow pack: petal-curved pink cursors, a white cat with a red bow and her teddy bear.
import {
  makeCursorDrawFunction, drawThemedTicks, drawFivePointStar, drawThemedBadge, drawHeart, roundedRectPath,
  drawBowShape, drawCleanMittenPaw,
} from './cursor-kit.js';
import { buildScenes, blob } from './critter.js';
import { getPackById } from './cursor-packs.js';

export const HELLOKITTY_THEME = Object.freeze({
  style: 'sakura', charm: 'bow', ink: '#2E181E', top: '#FFF0F5', mid: '#FFC2D8', bot: '#F4729C',
  accent: '#E81E35', bowRed: '#E81E35', accentHi: '#FFD646', coral: '#F2334D', sparkle: '#FFD646',
});

const INK = '#2E181E';
const RED = '#E81E35';
const HEART = '#FF7B9C';
const STAR = '#FFD646';

function kitty(o) {
  return {
    ink: INK, fur: '#FFFFFF', body: '#FFE45C', lineW: 3.1, headW: 25, headH: 18, eyeX: 10, eyeY: 1, eyeR: 2.2,
    eye: '#1A0F12', mouth: 'none', foot: '#FFFFFF',
    drawEarsBack(ctx) {
      for (const s of [-1, 1]) {
        ctx.beginPath();
        ctx.moveTo(s * 8, -15);
        ctx.quadraticCurveTo(s * 16, -27, s * 21, -21);
        ctx.quadraticCurveTo(s * 24, -14, s * 20, -8);
        ctx.closePath();
        ctx.fillStyle = '#FFFFFF';
        ctx.fill();
        ctx.strokeStyle = INK;
        ctx.lineWidth = 3.1;
        ctx.stroke();
      }
    },
    drawMuzzle(ctx, fx, fy) {
      blob(ctx, fx, 5.2 + fy, 2.8, 2, '#FFD23A', INK, 1.3);
      ctx.strokeStyle = INK;
      ctx.lineWidth = 1.6;
      ctx.beginPath();
      for (const s of [-1, 1]) {
        ctx.moveTo(s * 17 + fx, 1 + fy);
        ctx.lineTo(s * 27 + fx, -1 + fy);
        ctx.moveTo(s * 17 + fx, 5 + fy);
        ctx.lineTo(s * 27 + fx, 5.5 + fy);
        ctx.moveTo(s * 17 + fx, 9 + fy);
        ctx.lineTo(s * 26 + fx, 12 + fy);
      }
      ctx.stroke();
    },
    drawOutfit(ctx) {
      // blue overalls over the yellow shirt
      ctx.save();
      ctx.beginPath();
      ctx.ellipse(0, 13, 17.5, 15.5, 0, 0, Math.PI * 2);
      ctx.clip();
      ctx.fillStyle = '#3D7BE0';
      ctx.fillRect(-20, 14, 40, 18);
      roundedRectPath(ctx, -8, 6, 16, 10, 2);
      ctx.fill();
      ctx.restore();
      ctx.beginPath();
      ctx.ellipse(0, 13, 17.5, 15.5, 0, 0, Math.PI * 2);
      ctx.strokeStyle = INK;
      ctx.lineWidth = 3.1;
      ctx.stroke();
      blob(ctx, -5, 9, 1.4, 1.4, '#FFE45C', INK, 1);
      blob(ctx, 5, 9, 1.4, 1.4, '#FFE45C', INK, 1);
    },
    drawHeadExtras(ctx) {
      ctx.save();
      ctx.translate(-16, -15);
      ctx.rotate(o.bowRot ?? 0.52);
      drawBowShape(ctx, 0, 0, 1.05, RED, INK);
      ctx.restore();
    },
  };
}

function teddy(ctx, x, y, s = 1, rot = 0) {
  ctx.save();
  ctx.translate(x, y);
  ctx.rotate(rot);
  ctx.scale(s, s);
  blob(ctx, -6, -8, 3.4, 3.4, '#C98A55', INK, 1.8);
  blob(ctx, 6, -8, 3.4, 3.4, '#C98A55', INK, 1.8);
  blob(ctx, 0, 4, 7.4, 6.6, '#C98A55', INK, 1.8);
  blob(ctx, 0, -3, 7.6, 6.6, '#C98A55', INK, 1.8);
  blob(ctx, 0, -1, 3.2, 2.4, '#F3D6B4', null, 0);
  blob(ctx, -2.8, -4.6, 0.9, 0.9, INK, null, 0);
  blob(ctx, 2.8, -4.6, 0.9, 0.9, INK, null, 0);
  blob(ctx, 0, -1.6, 1, 0.8, INK, null, 0);
  drawBowShape(ctx, 0, 2, 0.5, '#3D7BE0', INK);
  ctx.restore();
}

function scooter(ctx, x, y) {
  ctx.strokeStyle = INK;
  ctx.lineWidth = 2.2;
  roundedRectPath(ctx, x - 16, y - 2, 28, 5, 2.5);
  ctx.fillStyle = '#F4729C';
  ctx.fill();
  ctx.stroke();
  ctx.beginPath();
  ctx.moveTo(x + 10, y);
  ctx.lineTo(x + 14, y - 26);
  ctx.moveTo(x + 9, y - 26);
  ctx.lineTo(x + 19, y - 26);
  ctx.lineWidth = 2.6;
  ctx.stroke();
  blob(ctx, x - 12, y + 6, 4, 4, '#FFFFFF', INK, 2);
  blob(ctx, x + 10, y + 6, 4, 4, '#FFFFFF', INK, 2);
}

function basket(ctx, x, y) {
  blob(ctx, x - 5, y - 6, 3.2, 3.2, RED, INK, 1.3);
  blob(ctx, x + 1, y - 8, 3.2, 3.2, '#D81B60', INK, 1.3);
  blob(ctx, x + 6, y - 5.5, 3.2, 3.2, RED, INK, 1.3);
  ctx.beginPath();
  ctx.moveTo(x - 11, y - 4);
  ctx.lineTo(x + 11, y - 4);
  ctx.lineTo(x + 8, y + 7);
  ctx.lineTo(x - 8, y + 7);
  ctx.closePath();
  ctx.fillStyle = '#E2A65E';
  ctx.fill();
  ctx.strokeStyle = INK;
  ctx.lineWidth = 2;
  ctx.stroke();
}

function cushion(ctx, x, y) {
  roundedRectPath(ctx, x - 20, y - 5, 40, 11, 5.5);
  ctx.fillStyle = '#FFC2D8';
  ctx.fill();
  ctx.strokeStyle = INK;
  ctx.lineWidth = 2.2;
  ctx.stroke();
}

const tip = (o) => ({ legs: 'tiptoe', ...o });

const poses = {
  normal: (m) => tip({
    cx: 70, cy: 75 - 2.4 * m.bounce, scale: 0.9, arms: { left: 'wave', leftSwing: 0.26 * Math.sin(2 * m.phase) },
    eyes: m.f === 6 ? 'closed' : m.f === 3 || m.f === 4 ? ['open', 'happy'] : 'open', headRot: 0.06 * m.wave,
    extras: (ctx) => drawThemedTicks(ctx, 98, 30 - 2 * m.bounce, 0.45, HEART, m.tickScale),
  }),
  help: (m) => tip({
    cx: 69, cy: 75 - 2.2 * m.bounce, scale: 0.88, arms: { right: 'reachFront', rightSwing: 0.12 * m.wave },
    headRot: -0.1 + 0.08 * m.wave, faceX: 0.6, faceY: -0.3,
    extras: (ctx) => {
      drawThemedBadge(ctx, HELLOKITTY_THEME, 98, 40, 'question', -3.6 * m.wave, 0.16 * m.wave);
      drawFivePointStar(ctx, 104, 64, 3.6 + 1.6 * m.bounce, 0.4 * m.phase, STAR, INK);
    },
  }),
  working: (m) => tip({
    cx: 69, cy: 75 - 2 * m.bounce, scale: 0.88, arms: { left: 'hug', right: 'hug' }, eyes: 'happy',
    front: (ctx) => teddy(ctx, 0, 12, 0.9, 0.1 * m.wave),
    extras: (ctx) => drawThemedBadge(ctx, HELLOKITTY_THEME, 98, 35, 'clock', 0, m.phase),
  }),
  busy: (m) => ({
    cx: 64 + 2.2 * m.wave, cy: 65, scale: 0.66, legs: 'sit', arms: { left: 'hug', right: 'hug' },
    eyes: m.f === 4 ? 'closed' : 'happy',
    under: (ctx) => cushion(ctx, 64 + 2.2 * m.wave, 84),
    front: (ctx) => teddy(ctx, 0, 13, 0.85),
    extras: (ctx) => drawBowShape(ctx, 64, 36 - 1.4 * m.bounce, 1.1, RED, INK),
  }),
  precision: (m) => tip({
    cx: 80, cy: 74 - 2 * m.bounce, scale: 0.86, arms: { left: 'reachOut', leftSwing: 0.1 * m.wave }, faceX: -0.8, faceY: -0.4,
    extras: (ctx) => drawFivePointStar(ctx, 104, 28, 4.4 + 2 * m.bounce, 0.4 * m.phase, STAR, INK),
  }),
  text: (m) => tip({
    cx: 65, cy: 75 - 1.6 * m.bounce, scale: 0.86, arms: { left: 'hidden' }, faceX: -0.7,
    extras: (ctx) => {
      drawCleanMittenPaw(ctx, 32, 46, 0, { ink: INK, shade: '#F0E4EA' });
      drawCleanMittenPaw(ctx, 32, 74, 0, { ink: INK, shade: '#F0E4EA' });
      drawFivePointStar(ctx, 100, 30, 4.4 + 2 * m.bounce, 0.4 * m.phase, STAR, INK);
    },
  }),
  handwriting: (m) => tip({
    cx: 74, cy: 74 - 2 * m.bounce, scale: 0.88, arms: { left: 'reachFront', right: 'wave', rightSwing: 0.2 * Math.sin(2 * m.phase) },
    faceX: -0.8, faceY: -0.4,
    extras: (ctx) => {
      drawHeart(ctx, 104, 50 - 1.6 * m.bounce, 3.6, HEART, INK);
      drawThemedTicks(ctx, 99, 30 - 1.6 * m.bounce, 0.5, HEART, 0.88 * m.tickScale);
    },
  }),
  unavailable: (m) => {
    const p = Math.sin(2 * m.phase);
    return {
      cx: 80 + 1.2 * p, cy: 75, scale: 0.84, legs: 'sit', eyes: 'closed', rot: 0.06 * p, arms: { left: 'hug', right: 'hug' },
      front: (ctx) => teddy(ctx, 0, 13, 0.85),
      extras: (ctx) => drawThemedTicks(ctx, 104, 28, 0.5 + 0.15 * p, HEART, 0.88 * m.tickScale),
    };
  },
  vertical: (m) => tip({
    cx: 74, cy: 75 - 2.4 * m.wave, scale: 0.88, arms: { left: 'out', right: 'up', rightSwing: 0.15 * m.wave },
    extras: (ctx) => drawThemedTicks(ctx, 100, 27 - 1.9 * m.wave, 0.48, HEART, 0.88 * m.tickScale),
  }),
  horizontal: (m) => ({
    cx: 64, cy: 58 - 1.4 * Math.abs(Math.sin(2 * m.phase)), scale: 0.82, legs: 'walk', walkPhase: 2 * m.phase, cursorOnTop: true,
    arms: { leftSwing: 0.2 * m.wave, rightSwing: -0.2 * m.wave },
    extras: (ctx) => {
      drawFivePointStar(ctx, 16, 72, 4 + 1.6 * m.bounce, 0.4 * m.phase, STAR, INK);
      drawFivePointStar(ctx, 112, 72, 4 + 1.6 * (1 - m.bounce), -0.4 * m.phase, STAR, INK);
    },
  }),
  diagonal1: (m) => ({
    cx: 80 - 2 * m.wave, cy: 70 - 2 * m.wave, scale: 0.8, legs: 'stand', arms: { right: 'reachFront' },
    under: (ctx) => scooter(ctx, 80 - 2 * m.wave, 100 - 2 * m.wave),
    extras: (ctx) => drawFivePointStar(ctx, 106, 26, 4.2 + 2 * m.bounce, 0.4 * m.phase, STAR, INK),
  }),
  diagonal2: (m) => tip({
    cx: 80 + 2 * m.wave, cy: 75 - 2 * m.wave, scale: 0.86, arms: { left: 'wave', right: 'up', leftSwing: 0.2 * m.wave },
    extras: (ctx) => drawFivePointStar(ctx, 104, 26, 4.2 + 2 * m.bounce, -0.4 * m.phase, STAR, INK),
  }),
  move: (m) => {
    const q = Math.sin(2 * m.phase);
    return {
      cx: 80, cy: 75 - 1.8 * Math.abs(q), scale: 0.84, legs: 'walk', walkPhase: 2 * m.phase, arms: { left: 'hug', right: 'hug' },
      front: (ctx) => basket(ctx, 0, 12),
      extras: (ctx) => drawThemedTicks(ctx, 106, 30, 0.45, HEART, 0.86 * m.tickScale),
    };
  },
  alternate: (m) => tip({
    cx: 80, cy: 75 - 3 * m.bounce, scale: 0.84, arms: { left: 'wave', right: 'up', leftSwing: 0.2 * Math.sin(2 * m.phase) },
    eyes: 'happy',
    extras: (ctx) => {
      teddy(ctx, 108, 98, 0.8, 0.1 * m.wave);
      drawFivePointStar(ctx, 16, 60, 4 + 2 * m.bounce, 0.4 * m.phase, STAR, INK);
    },
  }),
  link: (m) => ({
    cx: 75, cy: 76 - 2 * m.bounce, scale: 0.86, legs: 'sit', eyes: 'happy', arms: { left: 'hug', right: 'hug' },
    front: (ctx) => teddy(ctx, 0, 13, 0.85, 0.08 * m.wave),
    extras: (ctx) => drawHeart(ctx, 102, 34 - 2 * m.bounce, 4 + 0.8 * m.bounce, HEART, INK),
  }),
  pin: (m) => {
    const h = m.bounce;
    return tip({
      cx: 70, cy: 75 - 2 * h, scale: 0.86, arms: { right: 'reachFront', rightSwing: 0.08 * m.wave }, faceX: 0.7, faceY: -0.4,
      under: (ctx) => drawThemedBadge(ctx, HELLOKITTY_THEME, 98, 40, 'pin', -5.2 * h, 0.12 * m.wave, h < 0.25 ? 0.88 : 1 + 0.08 * h),
    });
  },
  person: (m) => tip({
    cx: 70, cy: 75 - 2.2 * m.bounce, scale: 0.86, arms: { left: 'wave', leftSwing: 0.26 * Math.sin(2 * m.phase) },
    under: (ctx) => drawThemedBadge(ctx, HELLOKITTY_THEME, 97, 34, 'person', 2.4 * m.wave, 0.09 * m.wave),
    extras: (ctx) => {
      teddy(ctx, 106, 98, 0.7);
      drawHeart(ctx, 110 + 1.6 * m.wave, 64 - (10 * m.f) / 8, 2 + 3.4 * Math.sin((Math.PI * m.f) / 8), HEART, INK);
    },
  }),
};

const scenes = buildScenes({
  theme: HELLOKITTY_THEME,
  species: kitty,
  cursorOpts: {
    hotspots: getPackById('hellokitty').hotspots, ringR: 43, beamHalfH: 43, horizontal: { dx: 0, half: 45 }, diagonalHalf: 26,
  },
  poses,
});

export const drawHelloKittyCursorFrame = makeCursorDrawFunction(scenes);
