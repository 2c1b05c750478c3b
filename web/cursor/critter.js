// The chibi body the four pack characters share: a big head over a small body, two arms, two
// feet, a face with eye, mouth and cheek modes. Each renderer supplies its species record
// (colours, ears, muzzle, extras) and the pose of every state.
//
// Local space: the character's centre at (0, 0), head above it, feet at about y 26, drawn at
// scale 1 about 48 units wide.

import { drawStateCursor } from './cursor-kit.js';

const TAU = Math.PI * 2;

const ARM_ANGLE = {
  rest: 0.35, down: 0.35, hidden: null, wave: -2.45, up: -2.85, cheer: -2.6, type: 0.95,
  typing: 0.95, lean: -0.5, spread: -1.35, reachFront: -1.0, reachOut: -1.55, out: -1.55,
  hug: 1.25, chin: 2.5,
};

function blob(ctx, x, y, rx, ry, fill, ink, lw, rot = 0) {
  ctx.beginPath();
  ctx.ellipse(x, y, rx, ry, rot, 0, TAU);
  ctx.fillStyle = fill;
  ctx.fill();
  if (ink) {
    ctx.strokeStyle = ink;
    ctx.lineWidth = lw;
    ctx.stroke();
  }
}

function drawArm(ctx, sp, side, mode, swing, lw) {
  const base = ARM_ANGLE[mode] ?? ARM_ANGLE.rest;
  if (base === null) return;
  ctx.save();
  ctx.translate(side * 13, 6);
  // angles are measured from straight down, positive swinging outwards
  ctx.rotate(-side * (base + swing));
  ctx.beginPath();
  ctx.ellipse(0, 7, 5.2, 8.6, 0, 0, TAU);
  ctx.fillStyle = sp.fur;
  ctx.fill();
  ctx.strokeStyle = sp.ink;
  ctx.lineWidth = lw;
  ctx.stroke();
  if (sp.pawTip) blob(ctx, 0, 12.5, 3.2, 2.4, sp.pawTip, null, 0);
  ctx.restore();
}

function drawEye(ctx, sp, x, y, mode) {
  ctx.save();
  ctx.strokeStyle = sp.ink;
  ctx.fillStyle = sp.eye || sp.ink;
  ctx.lineWidth = 2.2;
  ctx.lineCap = 'round';
  const r = sp.eyeR ?? 2.8;
  switch (mode) {
    case 'happy':
      ctx.beginPath();
      ctx.arc(x, y + 1.5, r, Math.PI * 1.15, Math.PI * 1.85);
      ctx.stroke();
      break;
    case 'closed':
    case 'zen':
      ctx.beginPath();
      ctx.arc(x, y - 1, r, Math.PI * 0.15, Math.PI * 0.85);
      ctx.stroke();
      break;
    case 'shock':
      blob(ctx, x, y, r + 0.6, r + 1.2, '#FFFFFF', sp.ink, 1.8);
      blob(ctx, x, y, 1.2, 1.2, sp.ink, null, 0);
      break;
    default: {
      const big = mode === 'big' || mode === 'sparkle' ? 1.25 : 1;
      if (mode === 'down') y += 1.2;
      if (sp.iris) {
        blob(ctx, x, y, r * big, (r + 0.8) * big, sp.iris, sp.ink, 1.2);
        blob(ctx, x, y + 0.6, r * 0.55 * big, r * 0.6 * big, sp.eye || '#10141D', null, 0);
      } else {
        blob(ctx, x, y, r * big, (r + 0.5) * big, sp.eye || sp.ink, null, 0);
      }
      blob(ctx, x - 0.9 * big, y - 1.2 * big, 1.05 * big, 1.05 * big, '#FFFFFF', null, 0);
      if (mode === 'sparkle') blob(ctx, x + 1 * big, y + 1.1 * big, 0.55, 0.55, '#FFFFFF', null, 0);
    }
  }
  ctx.restore();
}

function drawMouth(ctx, sp, x, y, mode) {
  ctx.save();
  ctx.strokeStyle = sp.ink;
  ctx.lineWidth = 1.8;
  ctx.lineCap = 'round';
  ctx.beginPath();
  if (mode === 'laugh' || mode === 'open' || mode === 'shock' || mode === 'o') {
    const h = mode === 'o' ? 2.4 : mode === 'shock' ? 3.4 : 3;
    if (mode === 'laugh' || mode === 'open') {
      ctx.moveTo(x - 3.4, y - 0.6);
      ctx.quadraticCurveTo(x, y + 2 * h, x + 3.4, y - 0.6);
      ctx.closePath();
    } else {
      ctx.ellipse(x, y + 0.8, 2, h, 0, 0, TAU);
    }
    ctx.fillStyle = sp.mouthFill || '#381B10';
    ctx.fill();
    ctx.stroke();
  } else if (mode === 'cheeky') {
    ctx.moveTo(x - 3, y);
    ctx.quadraticCurveTo(x, y + 2.6, x + 3, y);
    ctx.stroke();
    blob(ctx, x + 1.4, y + 1.8, 1.3, 1.6, '#FF8A9B', sp.ink, 1);
  } else if (mode === 'y') {
    ctx.moveTo(x, y - 1.6);
    ctx.lineTo(x, y);
    ctx.moveTo(x - 2.6, y + 1.8);
    ctx.lineTo(x, y);
    ctx.lineTo(x + 2.6, y + 1.8);
    ctx.stroke();
  } else if (mode === 'w') {
    ctx.moveTo(x - 3.6, y);
    ctx.quadraticCurveTo(x - 1.8, y + 2.4, x, y);
    ctx.quadraticCurveTo(x + 1.8, y + 2.4, x + 3.6, y);
    ctx.stroke();
  } else if (mode !== 'none') {
    ctx.moveTo(x - 2.6, y);
    ctx.quadraticCurveTo(x, y + 2.2, x + 2.6, y);
    ctx.stroke();
  }
  ctx.restore();
}

// opts: cx, cy, scale, sx, sy, rot, headRot, eyes ('open' or [left, right]), mouth,
// arms {left, right, leftSwing, rightSwing}, legs, faceX, faceY, behind/after/front hooks
// (called in the character's local space).
export function drawCritter(ctx, sp, o) {
  const lw = sp.lineW;
  ctx.save();
  ctx.translate(o.cx, o.cy);
  ctx.rotate(o.rot || 0);
  const s = o.scale ?? 0.9;
  ctx.scale(s * (o.sx ?? 1), s * (o.sy ?? 1));
  ctx.lineJoin = 'round';
  ctx.lineCap = 'round';
  if (o.behind) o.behind(ctx);

  const arms = o.arms || {};
  // feet
  const legs = o.legs || 'stand';
  if (legs !== 'hidden') {
    const kick = o.legKick || 0;
    const lift = legs === 'tiptoe' ? -1.5 : 0;
    const sit = legs === 'sit' ? [-13, 13] : [-8, 8];
    const stride = /A$/.test(legs) ? 3 : /B$/.test(legs) ? -3 : legs === 'walk' ? 2.5 * Math.sin(o.walkPhase || 0) : 0;
    blob(ctx, sit[0] - stride, 27 + lift - Math.max(0, kick), 7, 4.6, sp.foot || sp.fur, sp.ink, lw);
    blob(ctx, sit[1] + stride, 27 + lift - Math.max(0, -kick), 7, 4.6, sp.foot || sp.fur, sp.ink, lw);
  }
  // body
  blob(ctx, 0, 13, 17.5, 15.5, sp.body || sp.fur, sp.ink, lw);
  if (sp.belly) blob(ctx, 0, 16, 10.5, 9.5, sp.belly, null, 0);
  if (sp.drawOutfit) sp.drawOutfit(ctx);
  if (o.after) o.after(ctx);
  drawArm(ctx, sp, -1, arms.left || 'rest', arms.leftSwing || 0, lw);
  drawArm(ctx, sp, 1, arms.right || 'rest', arms.rightSwing || 0, lw);

  // head
  ctx.save();
  ctx.translate(0, -8);
  ctx.rotate(o.headRot || 0);
  ctx.translate(0, -8);
  if (sp.drawEarsBack) sp.drawEarsBack(ctx, o);
  const hw = sp.headW ?? 22;
  const hh = sp.headH ?? 18;
  if (sp.headPath) {
    sp.headPath(ctx, hw, hh);
  } else {
    ctx.beginPath();
    ctx.ellipse(0, 0, hw, hh, 0, 0, TAU);
  }
  if (sp.headGradient) {
    const g = ctx.createLinearGradient(0, -hh, 0, hh);
    sp.headGradient.forEach((c, i) => g.addColorStop(i / (sp.headGradient.length - 1), c));
    ctx.fillStyle = g;
  } else {
    ctx.fillStyle = sp.fur;
  }
  ctx.fill();
  ctx.strokeStyle = sp.ink;
  ctx.lineWidth = lw;
  ctx.stroke();
  if (sp.drawEarsFront) sp.drawEarsFront(ctx, o);
  const fx = 2.4 * (o.faceX || 0);
  const fy = 2 * (o.faceY || 0);
  if (sp.drawMuzzle) sp.drawMuzzle(ctx, fx, fy);
  const eyes = Array.isArray(o.eyes) ? o.eyes : [o.eyes || 'open', o.eyes || 'open'];
  const ex = sp.eyeX ?? 8.5;
  const ey = sp.eyeY ?? -1;
  if (o.sunglasses !== undefined) {
    drawSunglasses(ctx, sp, ex, ey + fy, o.sunglasses);
  } else {
    drawEye(ctx, sp, -ex + fx, ey + fy, eyes[0]);
    drawEye(ctx, sp, ex + fx, ey + fy, eyes[1]);
  }
  if (sp.cheek) {
    ctx.globalAlpha = 0.55;
    blob(ctx, -ex - 4 + fx, ey + 6 + fy, 3.4, 2.2, sp.cheek, null, 0);
    blob(ctx, ex + 4 + fx, ey + 6 + fy, 3.4, 2.2, sp.cheek, null, 0);
    ctx.globalAlpha = 1;
  }
  drawMouth(ctx, sp, fx, (sp.mouthY ?? 8) + fy, o.mouth || sp.mouth || 'smile');
  if (sp.drawHeadExtras) sp.drawHeadExtras(ctx, o);
  ctx.restore();

  if (o.front) o.front(ctx);
  ctx.restore();
}

function drawSunglasses(ctx, sp, ex, ey, glint) {
  ctx.save();
  ctx.fillStyle = '#1B1F2A';
  ctx.strokeStyle = sp.ink;
  ctx.lineWidth = 1.6;
  for (const s of [-1, 1]) {
    ctx.beginPath();
    ctx.ellipse(s * ex, ey, 6.2, 4.6, 0, 0, TAU);
    ctx.fill();
    ctx.stroke();
  }
  ctx.beginPath();
  ctx.moveTo(-ex + 6, ey - 1);
  ctx.lineTo(ex - 6, ey - 1);
  ctx.stroke();
  ctx.strokeStyle = '#FFFFFF';
  ctx.lineWidth = 1.4;
  ctx.beginPath();
  const gx = -4 + 8 * glint;
  ctx.moveTo(-ex + gx - 1.5, ey - 2);
  ctx.lineTo(-ex + gx + 1, ey + 0.8);
  ctx.stroke();
  ctx.restore();
}

export { blob };


const STATE_IDS = [
  'normal', 'help', 'working', 'busy', 'precision', 'text', 'handwriting', 'unavailable', 'vertical',
  'horizontal', 'diagonal1', 'diagonal2', 'move', 'alternate', 'link', 'pin', 'person',
];

// Turns a pack's pose table into the scene table the kit's draw function dispatches on. A pose
// gives the character's options plus `under` (drawn before the character, after the cursor),
// `extras` (drawn last) and `cursorOnTop` (the cursor shape drawn after the character). The
// species may be a function of the pose when its parts move with it.
export function buildScenes({ theme, species, cursorOpts, poses }) {
  const scenes = {};
  for (const id of STATE_IDS) {
    const pose = poses[id];
    scenes[id] = (ctx, m) => {
      const p = pose(m);
      if (!p.cursorOnTop) drawStateCursor(ctx, theme, id, m, cursorOpts);
      if (p.under) p.under(ctx);
      drawCritter(ctx, typeof species === 'function' ? species(p) : species, p);
      if (p.cursorOnTop) drawStateCursor(ctx, theme, id, m, cursorOpts);
      if (p.extras) p.extras(ctx);
    };
  }
  return scenes;
}
