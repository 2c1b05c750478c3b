// 2D drawing over the 3D pet, in stage units: hearts, stars, puffs, the anger, shield and AI-wait
// marks and the shadow at the screen edge while tucked.

const USAGI_FAMILY = new Set(['usagi', 'hellokitty', 'rilakkuma', 'capybara']);

export function drawHeart(ctx, p) {
  const a = 0.92 * (1 - p.t);
  if (a <= 0) return;
  const s = 0.9 + 0.7 * p.t;
  ctx.save();
  ctx.globalAlpha = a;
  ctx.translate(p.x, p.y);
  ctx.scale(s, s);
  ctx.beginPath();
  ctx.moveTo(0, 5);
  ctx.bezierCurveTo(-8, -2, -6, -9, 0, -4.4);
  ctx.bezierCurveTo(6, -9, 8, -2, 0, 5);
  ctx.fillStyle = 'rgba(255, 128, 160, 0.95)';
  ctx.fill();
  ctx.restore();
}

export function drawStar(ctx, p) {
  const a = 0.95 * (1 - p.t);
  if (a <= 0) return;
  const outer = p.r * (1 - 0.45 * p.t);
  const inner = outer * 0.36;
  ctx.save();
  ctx.globalAlpha = a;
  ctx.translate(p.x, p.y);
  ctx.rotate(p.rot + 1.4 * p.t);
  ctx.beginPath();
  for (let i = 0; i < 8; i++) {
    const r = i % 2 === 0 ? outer : inner;
    const ang = (i * Math.PI) / 4;
    if (i === 0) ctx.moveTo(Math.cos(ang) * r, Math.sin(ang) * r);
    else ctx.lineTo(Math.cos(ang) * r, Math.sin(ang) * r);
  }
  ctx.closePath();
  ctx.fillStyle = 'rgba(255, 212, 72, 0.98)';
  ctx.fill();
  ctx.restore();
}

export function drawPuff(ctx, p) {
  const a = 0.96 * Math.sin(Math.min(1, 4 * p.t) * (Math.PI / 2)) * Math.pow(1 - p.t, 0.72);
  if (!(a > 0.01)) return;
  const R = p.r * (0.88 + 0.85 * p.t);
  ctx.save();
  ctx.globalAlpha = a;
  ctx.translate(p.x, p.y);
  ctx.beginPath();
  ctx.arc(0, 0, R, 0, Math.PI * 2);
  ctx.moveTo(-0.54 * R + 0.7 * R, 0.16 * R);
  ctx.arc(-0.54 * R, 0.16 * R, 0.7 * R, 0, Math.PI * 2);
  ctx.moveTo(0.54 * R + 0.66 * R, 0.14 * R);
  ctx.arc(0.54 * R, 0.14 * R, 0.66 * R, 0, Math.PI * 2);
  ctx.fillStyle = 'rgba(255, 255, 255, 0.98)';
  ctx.fill();
  ctx.strokeStyle = 'rgba(255, 128, 110, 0.65)';
  ctx.lineWidth = 1.6;
  ctx.stroke();
  ctx.restore();
}

export function angerAmount(mood) {
  const amount = Math.max(mood.strike, Math.max(0, (mood.grumpy - 0.55) / 0.45) * 0.78);
  return amount > 0.04 ? amount : 0;
}

// (hx, hy): the head anchor in stage units, or null for the nominal one.
export function drawAnger(ctx, design, hx, hy, mood, t) {
  const amount = angerAmount(mood);
  if (!amount) return;
  const dx = design === 'doll' ? 56 : USAGI_FAMILY.has(design) ? 54 : 48;
  const dy = design === 'doll' ? 12 : 14;
  const dir = mood.dir < 0 ? -1 : 1;
  const x = hx === null ? 306 : hx + dir * dx;
  const y = hy === null ? 96 : hy + dy;
  const s = (0.9 + 0.34 * amount) * (1 + 0.09 * amount * Math.sin(11 * t));
  ctx.save();
  ctx.globalAlpha = Math.min(1, 1.2 * amount);
  ctx.translate(x, y);
  ctx.rotate(0.18 * dir);
  ctx.scale(s, s);
  ctx.lineCap = 'round';
  ctx.lineJoin = 'round';
  for (const [colour, width, alpha] of [
    ['#ffffff', 5.6, 0.9],
    ['#ff4757', 3.3, 1],
  ]) {
    ctx.save();
    ctx.globalAlpha *= alpha;
    ctx.strokeStyle = colour;
    ctx.lineWidth = width;
    ctx.beginPath();
    for (let i = 0; i < 4; i++) {
      const c = Math.cos((i * Math.PI) / 2);
      const sn = Math.sin((i * Math.PI) / 2);
      const rx = (px, py) => px * c - py * sn;
      const ry = (px, py) => px * sn + py * c;
      ctx.moveTo(rx(4, -9.5), ry(4, -9.5));
      ctx.quadraticCurveTo(rx(4.5, -4.5), ry(4.5, -4.5), rx(9.5, -4), ry(9.5, -4));
    }
    ctx.stroke();
    ctx.restore();
  }
  ctx.restore();
}

function roundRect(ctx, x, y, w, h, r) {
  ctx.moveTo(x + r, y);
  ctx.arcTo(x + w, y, x + w, y + h, r);
  ctx.arcTo(x + w, y + h, x, y + h, r);
  ctx.arcTo(x, y + h, x, y, r);
  ctx.arcTo(x, y, x + w, y, r);
  ctx.closePath();
}

// The centre of the AI-wait mark at rest (before its bobbing), from the head point (null: none).
export function aiWaitCentreX(design, hx) {
  return (hx === null ? 250 : hx) + (design === 'doll' || USAGI_FAMILY.has(design) ? 54 : 46);
}
export function aiWaitCentreY(design, hy) {
  return (hy === null ? 96 : hy) + (USAGI_FAMILY.has(design) ? 14 : 10);
}
// How far the mark reaches from that centre: its disc at the largest pulse, and the bobbing.
export const AI_WAIT_REACH_X = 14;
export const AI_WAIT_REACH_Y = 18;

export function drawAiWait(ctx, design, hx, hy, t) {
  const s = 1 + 0.08 * Math.sin(7.5 * t);
  ctx.save();
  ctx.translate(aiWaitCentreX(design, hx), aiWaitCentreY(design, hy) + 3.5 * Math.sin(6.5 * t));
  ctx.rotate(0.14);
  ctx.scale(s, s);
  ctx.globalAlpha = 0.94;
  ctx.fillStyle = '#ffffff';
  ctx.beginPath();
  ctx.arc(0, 0, 12, 0, Math.PI * 2);
  ctx.fill();
  ctx.globalAlpha = 1;
  ctx.fillStyle = '#f59e0b';
  ctx.beginPath();
  ctx.arc(0, 0, 9.6, 0, Math.PI * 2);
  ctx.fill();
  ctx.fillStyle = '#ffffff';
  ctx.beginPath();
  roundRect(ctx, -1.8, -5.6, 3.6, 7.0, 1.8);
  ctx.fill();
  ctx.beginPath();
  ctx.arc(0, 4.1, 1.85, 0, Math.PI * 2);
  ctx.fill();
  ctx.restore();
}

export function drawShield(ctx, design, hx, hy, t) {
  const family = USAGI_FAMILY.has(design);
  const dx = design === 'doll' ? 52 : family ? 54 : 44;
  const dy = family ? 14 : 10;
  ctx.save();
  ctx.translate((hx === null ? 250 : hx) + dx, (hy === null ? 96 : hy) + dy + 2.2 * Math.sin(4.2 * t));
  ctx.globalAlpha = 0.95;
  ctx.fillStyle = '#ffffff';
  ctx.beginPath();
  ctx.arc(0, 0, 12.5, 0, Math.PI * 2);
  ctx.fill();
  ctx.globalAlpha = 1;
  ctx.fillStyle = '#3b82f6';
  ctx.beginPath();
  ctx.arc(0, 0, 10.2, 0, Math.PI * 2);
  ctx.fill();
  ctx.strokeStyle = '#ffffff';
  ctx.lineWidth = 1.9;
  ctx.lineCap = 'round';
  ctx.beginPath();
  ctx.arc(0, -2.0, 3.1, Math.PI, 0);
  ctx.stroke();
  ctx.fillStyle = '#ffffff';
  ctx.beginPath();
  roundRect(ctx, -4.6, -1.3, 9.2, 7.0, 2.0);
  ctx.fill();
  ctx.fillStyle = '#2563eb';
  ctx.beginPath();
  ctx.arc(0, 2.1, 1.3, 0, Math.PI * 2);
  ctx.fill();
  ctx.restore();
}

export function drawEdgeShadow(ctx, side, hovered, beat) {
  const x = side === 'left' ? 0 : 560;
  const dir = side === 'left' ? 1 : -1;
  const alpha = hovered ? 0.24 : 0.19;
  ctx.save();
  ctx.translate(x, 265);
  ctx.scale(18 / 64, 1);
  const g = ctx.createRadialGradient(0, 0, 0, 0, 0, 64);
  g.addColorStop(0, `rgba(15, 23, 42, ${alpha})`);
  g.addColorStop(0.55, `rgba(15, 23, 42, ${alpha * 0.45})`);
  g.addColorStop(1, 'rgba(15, 23, 42, 0)');
  ctx.fillStyle = g;
  ctx.beginPath();
  ctx.ellipse(0, 0, 64, 64, 0, -Math.PI / 2, Math.PI / 2, dir < 0);
  ctx.fill();
  ctx.restore();
  if (beat > 0.45) {
    const k = Math.min(1, Math.max(0, (beat - 0.45) / 0.55));
    const ox = side === 'left' ? 12 : 548;
    ctx.save();
    ctx.strokeStyle = `rgba(255, 255, 255, ${0.85 * k})`;
    ctx.lineWidth = 2;
    ctx.lineCap = 'round';
    ctx.beginPath();
    for (const ang of [-0.42, 0, 0.42]) {
      const c = Math.cos(ang) * dir;
      const s = Math.sin(ang);
      const r0 = 5 + 4 * (1 - k);
      const r1 = 11 + 6 * (1 - k);
      ctx.moveTo(ox + c * r0, 258 + s * r0);
      ctx.lineTo(ox + c * r1, 258 + s * r1);
    }
    ctx.stroke();
    ctx.restore();
  }
}
