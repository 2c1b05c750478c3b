// The capybara pack: citrus-mint jelly cursors and a calm yellow capybara with a tangerine on
// its head.
import {
  makeCursorDrawFunction, drawThemedTicks, drawThemedStar, drawThemedBadge, drawHeart, roundedRectPath,
  drawCharmMini,
} from './cursor-kit.js';
import { buildScenes, blob } from './critter.js';
import { getPackById } from './cursor-packs.js';

const TAU = Math.PI * 2;

export const CAPYBARA_THEME = Object.freeze({
  style: 'citrus', charm: 'tangerine', ink: '#5C3114', top: '#F2FFF0', mid: '#B6F2B2', bot: '#74D872',
  accent: '#FFA216', accentHi: '#FFC954', coral: '#FF847A', sparkle: '#FFE266',
});

const PAL = {
  ink: '#5C3114', softInk: '#8F4A18', fur: '#FFE266', furHi: '#FFF39A', armpit: '#DC9A28', innerEar: '#E3AD1E',
  snout: '#FF970A', tangerine: '#FFA216', tangerineHi: '#FFC954', leafDark: '#4B8B2B', shorts: '#F2843C',
  shortsShade: '#C9601C', iris: '#2668DC', irisLight: '#569BF5', pupil: '#10141D', mouth: '#381B10',
  pinkTicks: '#FF7B9C', goldTicks: '#FFB71B', laptop: '#EBF4EC', laptopShade: '#C5DCC9',
};

function capybaraSpecies(o) {
  return {
    ink: PAL.ink, fur: PAL.fur, lineW: 2.9, headW: 24, headH: 16.5, eyeX: 9.5, eyeY: -5.5, eyeR: 2.4, mouthY: 10.5,
    iris: PAL.iris, eye: PAL.pupil, mouthFill: PAL.mouth, headGradient: ['#FFF39A', '#FFE266', '#FAD452'],
    // a capybara's head: wide and boxy, with small ears set high and a long snout
    headPath(ctx, hw, hh) {
      roundedRectPath(ctx, -hw, -hh, 2 * hw, 2 * hh, 14);
    },
    drawEarsBack(ctx) {
      for (const s of [-1, 1]) {
        ctx.save();
        ctx.translate(s * 15.5, -16);
        ctx.rotate(s * (0.45 + (o.earKick || 0)));
        blob(ctx, 0, 0, 4.4, 3.4, PAL.fur, PAL.ink, 2.4);
        blob(ctx, 0, 0.5, 2.2, 1.6, PAL.innerEar, null, 0);
        ctx.restore();
      }
    },
    drawMuzzle(ctx, fx, fy) {
      roundedRectPath(ctx, -13 + fx, 0.5 + fy, 26, 15, 7);
      ctx.fillStyle = PAL.furHi;
      ctx.fill();
      ctx.strokeStyle = PAL.softInk;
      ctx.lineWidth = 1.4;
      ctx.stroke();
      blob(ctx, fx, 4.6 + fy, 5.6, 2.9, PAL.snout, PAL.ink, 1.3);
      blob(ctx, -2.1 + fx, 4.6 + fy, 0.9, 1.1, PAL.ink, null, 0);
      blob(ctx, 2.1 + fx, 4.6 + fy, 0.9, 1.1, PAL.ink, null, 0);
    },
    drawOutfit(ctx) {
      ctx.save();
      ctx.beginPath();
      ctx.ellipse(0, 13, 17.5, 15.5, 0, 0, TAU);
      ctx.clip();
      ctx.fillStyle = PAL.shorts;
      ctx.fillRect(-20, 18, 40, 14);
      ctx.fillStyle = PAL.shortsShade;
      ctx.fillRect(-20, 18, 40, 2.2);
      ctx.restore();
      ctx.beginPath();
      ctx.ellipse(0, 13, 17.5, 15.5, 0, 0, TAU);
      ctx.strokeStyle = PAL.ink;
      ctx.lineWidth = 2.9;
      ctx.stroke();
    },
    drawHeadExtras(ctx) {
      // the tangerine riding on the head
      ctx.save();
      ctx.translate(2, -19 + (o.tanBob ?? 0));
      ctx.rotate(o.tanRot ?? 0);
      blob(ctx, 0, -3, 7.6, 6.4, PAL.tangerine, PAL.ink, 2.4);
      blob(ctx, -2.6, -5, 2.2, 1.4, PAL.tangerineHi, null, 0, -0.5);
      blob(ctx, 3.6, -10, 4, 2, '#5FB03D', PAL.ink, 1.6, -0.45);
      ctx.beginPath();
      ctx.moveTo(0.5, -9);
      ctx.lineTo(1.4, -11.5);
      ctx.strokeStyle = PAL.leafDark;
      ctx.lineWidth = 1.6;
      ctx.stroke();
      ctx.restore();
    },
  };
}

// Character options with the capybara's shared motion defaults.
function capy(m, o) {
  const phase = m.phase;
  const base = {
    tanBob: -3.8 * Math.abs(Math.sin(phase - 0.85)),
    tanRot: 0.22 * Math.sin(phase - 0.7),
    earKick: 0.16 * Math.sin(phase - 0.4),
    ...o,
  };
  if (o.squash) {
    const stretch = o.stretch ?? 1 + 0.09 * (m.bounce - 0.5);
    base.sx = 1 / Math.sqrt(stretch);
    base.sy = stretch;
  }
  return base;
}

function blossom(ctx, x, y, r, rot) {
  ctx.save();
  ctx.translate(x, y);
  ctx.rotate(rot);
  for (let i = 0; i < 8; i++) {
    const a = (i * TAU) / 8;
    blob(ctx, r * 0.62 * Math.cos(a), r * 0.62 * Math.sin(a), r * 0.42, r * 0.3, i % 2 ? '#B6F2B2' : '#E8FDE4', PAL.ink, 1.3, a);
  }
  ctx.restore();
  drawCharmMini(ctx, CAPYBARA_THEME, x, y, 0.9, 0);
}

function laptop(ctx, x, y, lidRock, pulse) {
  ctx.save();
  ctx.translate(x, y);
  ctx.rotate(lidRock);
  roundedRectPath(ctx, -14, -16, 28, 17, 3);
  ctx.fillStyle = PAL.laptop;
  ctx.fill();
  ctx.strokeStyle = PAL.ink;
  ctx.lineWidth = 2.2;
  ctx.stroke();
  blob(ctx, 0, -7.5, 3 + pulse, 2.6 + pulse, PAL.tangerine, PAL.ink, 1.2);
  ctx.restore();
  roundedRectPath(ctx, x - 17, y, 34, 5, 2);
  ctx.fillStyle = PAL.laptopShade;
  ctx.fill();
  ctx.strokeStyle = PAL.ink;
  ctx.lineWidth = 2.2;
  ctx.stroke();
}

const poses = {
  normal: (m) => capy(m, {
    cx: 73, cy: 79 - 2.8 * m.bounce, scale: 0.94, squash: true, headRot: 0.08 * m.wave,
    arms: { right: 'wave', rightSwing: 0.28 * Math.sin(2 * m.phase), leftSwing: -0.14 * m.wave },
    eyes: m.f === 4 || m.f === 5 ? 'happy' : 'open', faceX: -0.65, faceY: -0.35,
    extras: (ctx) => drawThemedTicks(ctx, 96, 27 - 2 * m.bounce, 0.45 + 0.14 * m.wave, PAL.goldTicks, m.tickScale),
  }),
  help: (m) => capy(m, {
    cx: 71, cy: 79 - 2.2 * m.bounce, scale: 0.94, arms: { rightSwing: 0.16 * Math.sin(2 * m.phase) },
    headRot: -0.15 + 0.1 * m.wave, faceX: 0.78 + 0.3 * m.wave, faceY: -0.5 + 0.2 * Math.cos(m.phase),
    extras: (ctx) => drawThemedBadge(ctx, CAPYBARA_THEME, 97, 32, 'question', -3.8 * m.wave, 0.16 * m.wave),
  }),
  working: (m) => capy(m, {
    cx: 71, cy: 79 - 2.6 * m.bounce, scale: 0.94, squash: true, headRot: 0.09 * m.wave,
    arms: { leftSwing: 0.12 * Math.sin(2 * m.phase), rightSwing: -0.12 * Math.sin(2 * m.phase) },
    sunglasses: (m.f % 4) / 3, mouth: 'cheeky',
    extras: (ctx) => blossom(ctx, 97, 30, 12.5 + 1.2 * Math.sin(2 * m.phase), 0.45 * m.phase),
  }),
  busy: (m) => {
    const o = capy(m, { cx: 64 + 1.2 * m.wave, cy: 65 - 1.8 * m.bounce, scale: 0.76, rot: 0.07 * m.wave,
      arms: { leftSwing: 0.1 * m.wave, rightSwing: 0.1 * m.wave }, eyes: 'zen' });
    o.earKick *= 0.6;
    o.tanRot *= 0.85;
    o.tanBob *= 0.72;
    return o;
  },
  precision: (m) => capy(m, {
    cx: 80, cy: 80 - 2 * m.bounce, scale: 0.92, arms: { left: 'lean', leftSwing: -0.08 + 0.14 * m.wave },
    headRot: -0.05 + 0.07 * m.wave, faceX: -0.85 + 0.35 * m.wave, faceY: -0.55 + 0.25 * Math.cos(m.phase),
    extras: (ctx) => drawThemedStar(ctx, 102, 26, 4.4 + 2.8 * m.bounce, 0.45 * m.phase, PAL.fur, PAL.ink),
  }),
  text: (m) => capy(m, {
    cx: 77, cy: 74 - 1.8 * m.bounce, scale: 0.86,
    arms: { left: 'type', right: 'type', leftSwing: -0.1 + 0.18 * Math.sin(2 * m.phase), rightSwing: 0.1 - 0.18 * Math.sin(2 * m.phase) },
    eyes: m.f === 5 || m.f === 6 ? 'zen' : 'open', faceX: -0.55 + 0.75 * m.wave, faceY: 0.25 * Math.cos(m.phase),
    headRot: 0.07 * m.wave,
    extras: (ctx) => laptop(ctx, 81, 98, 0.04 * m.wave, 0.6 * m.bounce),
  }),
  handwriting: (m) => capy(m, {
    cx: 76, cy: 79 - 2 * m.bounce, scale: 0.92, arms: { left: 'lean', leftSwing: -0.16 * Math.sin(2 * m.phase) },
    eyes: 'sparkle', faceX: -0.9 + 0.28 * m.wave, faceY: -0.42, headRot: -0.06 + 0.06 * m.wave,
    extras: (ctx) => drawThemedTicks(ctx, 99, 27 - 1.6 * m.bounce, 0.5, PAL.goldTicks, 0.88 * m.tickScale),
  }),
  unavailable: (m) => {
    const p = Math.sin(2 * m.phase);
    return capy(m, {
      cx: 80, cy: 79 - 2 * Math.abs(p), scale: 0.91, arms: { right: 'spread', rightSwing: 0.22 * p },
      earKick: 0.18 * p, eyes: 'shock', mouth: 'shock', headRot: 0.09 * p, tanRot: 0.22 * p, tanBob: -2.8 * Math.abs(p),
      extras: (ctx) => drawThemedTicks(ctx, 104, 26, 0.5 + 0.15 * p, PAL.pinkTicks, 0.88 * m.tickScale),
    });
  },
  vertical: (m) => capy(m, {
    cx: 74, cy: 79 - 2.4 * m.wave, scale: 0.94, squash: true, stretch: 1 + 0.09 * m.wave,
    arms: { rightSwing: 0.15 * m.wave }, tanBob: -4.2 * Math.max(0, Math.sin(m.phase - 0.6)),
    extras: (ctx) => drawThemedTicks(ctx, 98, 25 - 1.92 * m.wave, 0.48, PAL.goldTicks, 0.88 * m.tickScale),
  }),
  horizontal: (m) => {
    const o = capy(m, {
      cx: 64 + 2.475 * m.wave, cy: 67 - 1.6 * Math.abs(Math.sin(2 * m.phase)), scale: 0.87, rot: 0.07 * m.wave,
      faceX: 1.2 * m.wave, headRot: 0.06 * m.wave, tanRot: 0.2 * Math.sin(m.phase - 0.5), cursorOnTop: true,
    });
    o.tanBob *= 0.8;
    return o;
  },
  diagonal1: (m) => capy(m, {
    cx: 80 - 2 * m.wave, cy: 79 - 2 * m.wave, scale: 0.91, arms: { rightSwing: -0.16 * m.wave }, rot: -0.09 + 0.07 * m.wave,
    extras: (ctx) => drawThemedStar(ctx, 100, 25, 4.4 + 2.4 * m.bounce, 0.5 * m.phase, PAL.fur, PAL.ink),
  }),
  diagonal2: (m) => capy(m, {
    cx: 80 + 2 * m.wave, cy: 79 - 2 * m.wave, scale: 0.91, arms: { rightSwing: 0.16 * m.wave }, rot: 0.09 - 0.07 * m.wave,
    extras: (ctx) => drawThemedStar(ctx, 100, 25, 4.4 + 2.4 * m.bounce, -0.5 * m.phase, PAL.tangerineHi, PAL.ink),
  }),
  move: (m) => {
    const q = Math.sin(2 * m.phase);
    const o = capy(m, {
      cx: 80, cy: 79 - 1.8 * Math.abs(q), scale: 0.91, arms: { left: 'type', leftSwing: 0.22 * q, rightSwing: -0.16 * q },
      earKick: 0.12 * q, faceX: -0.9, faceY: -0.25, headRot: -0.05 + 0.05 * m.wave, tanBob: -2.4 * Math.abs(q),
      extras: (ctx) => drawThemedTicks(ctx, 104, 24 - 1.4 * Math.abs(q), 0.45, PAL.pinkTicks, 0.86 * m.tickScale),
    });
    o.tanRot *= 0.9;
    return o;
  },
  alternate: (m) => {
    const j = m.bounce;
    const bob = 3 * Math.sin(m.phase);
    return capy(m, {
      cx: 78, cy: 76 - 3.2 * j, scale: 0.89, legs: 'stand', legKick: 2 * j, arms: { right: 'cheer', rightSwing: -0.18 * Math.sin(2 * m.phase) },
      earKick: 0.18 * j, eyes: 'sparkle', mouth: 'laugh', headRot: 0.06 * m.wave, squash: true, stretch: 1 + 0.11 * (j - 0.35), tanBob: -3.6 * j,
      extras: (ctx) => {
        drawThemedStar(ctx, 20, 48 - 0.6 * bob, 3.8 + 2.2 * j, 0.45 * m.phase, PAL.fur, PAL.ink);
        drawThemedStar(ctx, 107, 30 + 0.6 * bob, 4 + 2.2 * (1 - j), -0.45 * m.phase, PAL.tangerineHi, PAL.ink);
      },
    });
  },
  link: (m) => capy(m, {
    cx: 75, cy: 79 - 2.4 * m.bounce, scale: 0.92, arms: { right: 'wave', rightSwing: 0.26 * Math.sin(2 * m.phase) },
    eyes: [m.f === 5 ? 'happy' : 'sparkle', 'sparkle'], mouth: 'cheeky', faceX: -0.65, faceY: -0.45, headRot: -0.14 + 0.08 * m.wave,
    extras: (ctx) => drawThemedTicks(ctx, 97, 28 - 2 * m.bounce, 0.42 + 0.12 * m.wave, PAL.pinkTicks, m.tickScale),
  }),
  pin: (m) => {
    const h = m.bounce;
    return capy(m, {
      cx: 71, cy: 79 - 2.2 * h, scale: 0.93, arms: { rightSwing: 0.08 * m.wave }, faceX: 0.75, faceY: -0.48 - 0.25 * h,
      headRot: 0.04 + 0.07 * h,
      under: (ctx) => drawThemedBadge(ctx, CAPYBARA_THEME, 97, 36, 'pin', -5.2 * h, 0.12 * m.wave, h < 0.25 ? 0.88 : 1 + 0.08 * h),
    });
  },
  person: (m) => capy(m, {
    cx: 71, cy: 79 - 2.4 * m.bounce, scale: 0.93, squash: true, arms: { right: 'wave', rightSwing: 0.26 * Math.sin(2 * m.phase) },
    eyes: 'sparkle', mouth: 'laugh', headRot: 0.08 * m.wave,
    under: (ctx) => drawThemedBadge(ctx, CAPYBARA_THEME, 96, 34, 'person', 2.4 * m.wave, 0.09 * m.wave),
    extras: (ctx) => drawHeart(ctx, 108 + 1.8 * m.wave, 58 - (10 * m.f) / 8, 2 + 3.6 * Math.sin((Math.PI * m.f) / 8), PAL.pinkTicks, PAL.ink),
  }),
};

const scenes = buildScenes({
  theme: CAPYBARA_THEME,
  species: capybaraSpecies,
  cursorOpts: {
    hotspots: getPackById('capybara').hotspots, ringR: 44, beamHalfH: 44, horizontal: { dx: 1.71, half: 44 }, diagonalHalf: 25 },
  poses,
});

export const drawCapybaraCursorFrame = makeCursorDrawFunction(scenes);
