// Random raw pet blueprints, as an imported file or share code might carry them: mostly valid
// vocabulary and numbers, mixed with hostile values (NaN, huge and negative sizes, wrong types,
// unknown part ids, thousands of blocks). Seeded, so a failure can be replayed.
import {
  ARCHETYPES, BLOCK_SHAPES, EAR_STYLES, EYE_STYLES, FACEWEAR_STYLES, FINISH_STYLES, MOUTH_STYLES,
  OUTFIT_STYLES, PATTERN_STYLES, TAIL_STYLES, WORKSHOP_ACCESSORIES,
} from '../../../web/pet/pet-blueprint.js';

export function seededRandom(seed = 1) {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const HOSTILE = [NaN, Infinity, -Infinity, 1e308, -1e308, 1e9, -5, 0, '', 'abc', '2.5', null, undefined, {}, [], true, -0];

export function randomBlueprint(rnd) {
  const pick = (list) => list[Math.floor(rnd() * list.length)];
  const hostile = rnd() < 0.3;
  const num = (lo, hi) => (hostile && rnd() < 0.4 ? pick(HOSTILE) : lo + rnd() * (hi - lo));
  const style = (list) => (hostile && rnd() < 0.2 ? pick(['unknown-part', 42, null, 'CAT', '__proto__']) : pick(list));
  const colour = () => (hostile && rnd() < 0.2 ? pick(['red', '#12', 0xffffff, '#GGGGGG']) : `#${Math.floor(rnd() * 0xffffff).toString(16).padStart(6, '0')}`);
  const blockCount = hostile && rnd() < 0.15 ? 3000 : Math.floor(rnd() * 26);
  const blocks = [];
  for (let i = 0; i < blockCount; i++) {
    blocks.push(
      hostile && rnd() < 0.05
        ? pick([null, 7, 'block'])
        : {
            attach: rnd() < 0.5 ? 'head' : 'body',
            shape: style(BLOCK_SHAPES),
            x: num(-2, 2), y: num(-2, 2), z: num(-2, 2),
            sx: num(0, 1), sy: num(0, 1), sz: num(0, 1),
            rx: num(-4, 4), ry: num(-4, 4), rz: num(-4, 4),
            color: colour(),
          },
    );
  }
  return {
    body: { archetype: style(ARCHETYPES), headScale: num(0.5, 1.5), bodyScale: num(0.5, 1.5), chubbiness: num(0.6, 1.5) },
    colors: { primary: colour(), secondary: colour(), accent: colour(), outline: colour(), eye: colour(), cheek: colour() },
    parts: {
      ears: style(EAR_STYLES), earSize: num(0.3, 2), earSpread: num(0.3, 2), eyes: style(EYE_STYLES), mouth: style(MOUTH_STYLES),
      blush: rnd() < 0.5, tail: style(TAIL_STYLES), accessory: style(WORKSHOP_ACCESSORIES), accessoryColor: colour(),
      facewear: style(FACEWEAR_STYLES), facewearColor: colour(), outfit: style(OUTFIT_STYLES), outfitColor: colour(),
      pattern: style(PATTERN_STYLES), finish: style(FINISH_STYLES),
    },
    blocks,
    keyboard: rnd() < 0.5 ? null : { board: colour(), deck: colour(), key: colour(), mod: colour(), accent: colour(), hit: colour() },
  };
}

// One blueprint per row that together put every style of every vocabulary on the archetype,
// with proportions alternating between their extremes.
export function styleMatrix(archetype) {
  const lists = [EAR_STYLES, EYE_STYLES, MOUTH_STYLES, TAIL_STYLES, WORKSHOP_ACCESSORIES, FACEWEAR_STYLES, OUTFIT_STYLES, PATTERN_STYLES, FINISH_STYLES, BLOCK_SHAPES];
  const rows = Math.max(...lists.map((l) => l.length));
  const out = [];
  for (let i = 0; i < rows; i++) {
    const big = i % 2 === 0;
    const at = (list) => list[i % list.length];
    out.push({
      body: { archetype, headScale: big ? 1.32 : 0.72, bodyScale: big ? 0.72 : 1.32, chubbiness: big ? 1.35 : 0.78 },
      parts: {
        ears: at(EAR_STYLES), earSize: big ? 1.55 : 0.55, earSpread: big ? 1.45 : 0.65, eyes: at(EYE_STYLES), mouth: at(MOUTH_STYLES),
        blush: big, tail: at(TAIL_STYLES), accessory: at(WORKSHOP_ACCESSORIES), facewear: at(FACEWEAR_STYLES),
        outfit: at(OUTFIT_STYLES), pattern: at(PATTERN_STYLES), finish: at(FINISH_STYLES),
      },
      blocks: [
        { attach: 'head', shape: at(BLOCK_SHAPES), x: big ? 1.6 : -1.6, y: big ? 1.6 : -1.4, z: 1.4, sx: 0.8, sy: 0.8, sz: 0.8 },
        { attach: 'body', shape: at(BLOCK_SHAPES), x: 0.5, y: 0, z: 0.6 },
      ],
    });
  }
  return out;
}
