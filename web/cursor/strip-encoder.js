// The strip and frame encoders: a renderer's frames of one state drawn on scratch canvases and
// encoded as PNG (Base64), either stacked into one vertical strip or one image per frame.

export function createScratchCanvas(w, h) {
  const c = document.createElement('canvas');
  c.width = w;
  c.height = h;
  return c;
}

export function releaseScratchCanvas(c) {
  if (!c) return;
  c.width = 0;
  c.height = 0;
}

function fitCanvas(c, w, h) {
  if (c.width !== w) c.width = w;
  if (c.height !== h) c.height = h;
}

const pngBase64 = (canvas) => {
  const url = canvas.toDataURL('image/png');
  return url.slice(url.indexOf(',') + 1);
};

export function renderStateVerticalStripPngBase64(drawFrame, stateId, sizePx, frameCount = 8, scratch = null) {
  const strip = scratch?.strip || createScratchCanvas(sizePx, sizePx * frameCount);
  const frame = scratch?.frame || createScratchCanvas(sizePx, sizePx);
  try {
    fitCanvas(strip, sizePx, sizePx * frameCount);
    fitCanvas(frame, sizePx, sizePx);
    const sctx = strip.getContext('2d');
    sctx.clearRect(0, 0, strip.width, strip.height);
    const fctx = frame.getContext('2d');
    for (let f = 0; f < frameCount; f++) {
      drawFrame(fctx, stateId, f, sizePx);
      sctx.drawImage(frame, 0, f * sizePx);
    }
    return pngBase64(strip);
  } finally {
    if (!scratch?.strip) releaseScratchCanvas(strip);
    if (!scratch?.frame) releaseScratchCanvas(frame);
  }
}

export function renderStateFramesPngBase64(drawFrame, stateId, sizePx, frameCount = 8, scratchFrame = null) {
  const frame = scratchFrame || createScratchCanvas(sizePx, sizePx);
  try {
    fitCanvas(frame, sizePx, sizePx);
    const fctx = frame.getContext('2d');
    const out = [];
    for (let f = 0; f < frameCount; f++) {
      drawFrame(fctx, stateId, f, sizePx);
      out.push(pngBase64(frame));
    }
    return out;
  } finally {
    if (!scratchFrame) releaseScratchCanvas(frame);
  }
}
