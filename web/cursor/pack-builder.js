// The pack builder: loads a pack's renderer on demand, renders each state's frames to PNG and
// assembles the payload that `apply_cursor_pack` takes.
import { CURSOR_STATES, getPackById, resolveCursorSize } from './cursor-packs.js';
import {
  createScratchCanvas, releaseScratchCanvas, renderStateVerticalStripPngBase64, renderStateFramesPngBase64,
} from './strip-encoder.js';

const RENDERER_LOADERS = Object.freeze({
  capybara: { load: () => import('./capybara-renderer.js'), fn: 'drawCapybaraCursorFrame' },
  rilakkuma: { load: () => import('./rilakkuma-renderer.js'), fn: 'drawRilakkumaCursorFrame' },
  hellokitty: { load: () => import('./hellokitty-renderer.js'), fn: 'drawHelloKittyCursorFrame' },
  usagi: { load: () => import('./usagi-renderer.js'), fn: 'drawUsagiCursorFrame' },
});

const loadedRenderers = new Map();

export async function loadCursorRenderer(packId = 'hellokitty') {
  const id = Object.hasOwn(RENDERER_LOADERS, packId) ? packId : 'usagi';
  if (loadedRenderers.has(id)) return loadedRenderers.get(id);
  const loader = RENDERER_LOADERS[id];
  const mod = await loader.load();
  const draw = mod[loader.fn];
  loadedRenderers.set(id, draw);
  return draw;
}

// Pages on macOS and Linux send 1x and 2x strips (the native side cuts them into frames);
// elsewhere the frames go one by one at the device's bitmap size.
function sendsStrips() {
  const nav = globalThis.navigator || {};
  const text = nav.platform || nav.userAgent || '';
  return /mac|linux/i.test(text);
}

// A design-space coordinate (0..128) in a bitmap of `base` pixels, kept inside the bitmap.
export function scaleHotspot(v, base) {
  return Math.min(base - 1, Math.max(0, Math.round((v / 128) * base)));
}

const yieldToPage = () => new Promise((resolve) => setTimeout(resolve, 0));

export async function buildCursorPackPayloadAsync(packId = 'hellokitty', sizeOrPx = 'md', onProgress = null) {
  const pack = getPackById(packId);
  const drawFrame = await loadCursorRenderer(pack.id);
  const size = resolveCursorSize(sizeOrPx);
  const frameCount = pack.frameCount || 8;
  const frameDurationMs = pack.frameDurationMs || 135;
  const px = size.px;
  const strips = sendsStrips();
  let bitmapPx = px;
  if (!strips) {
    const ratio = Math.min(2, Math.max(1, Number(globalThis.devicePixelRatio) || 1));
    bitmapPx = Math.min(256, Math.max(px, Math.round(px * ratio)));
  }
  const scratch = strips
    ? {
      x1: { strip: createScratchCanvas(px, frameCount * px), frame: createScratchCanvas(px, px) },
      x2: { strip: createScratchCanvas(2 * px, 2 * frameCount * px), frame: createScratchCanvas(2 * px, 2 * px) },
    }
    : { frame: createScratchCanvas(bitmapPx, bitmapPx) };
  try {
    const states = [];
    for (let i = 0; i < CURSOR_STATES.length; i++) {
      const st = CURSOR_STATES[i];
      const raw = pack.hotspots?.[st.id] || { x: st.hotX, y: st.hotY };
      states.push({
        id: st.id,
        winKey: st.winKey,
        hotX: scaleHotspot(raw.x, bitmapPx),
        hotY: scaleHotspot(raw.y, bitmapPx),
        strip1xPng: strips ? renderStateVerticalStripPngBase64(drawFrame, st.id, px, frameCount, scratch.x1) : null,
        strip2xPng: strips ? renderStateVerticalStripPngBase64(drawFrame, st.id, 2 * px, frameCount, scratch.x2) : null,
        framesPng: strips ? [] : renderStateFramesPngBase64(drawFrame, st.id, bitmapPx, frameCount, scratch.frame),
      });
      if (typeof onProgress === 'function') onProgress(i + 1, CURSOR_STATES.length, st);
      if (i < CURSOR_STATES.length - 1) await yieldToPage();
    }
    return {
      packId: pack.id, packName: pack.name, sizeId: size.id, sizePx: px, bitmapPx, frameCount, frameDurationMs, states,
    };
  } finally {
    if (strips) {
      for (const c of [scratch.x1.strip, scratch.x1.frame, scratch.x2.strip, scratch.x2.frame]) releaseScratchCanvas(c);
    } else {
      releaseScratchCanvas(scratch.frame);
    }
  }
}
