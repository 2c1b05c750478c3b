// Pictures of an engine in the harness page compared with kept regression images within a pixel
// tolerance; a missing image is written (NIMBALO_UPDATE_GOLDEN=1 rewrites them after a deliberate
// change of a model).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

const update = process.env.NIMBALO_UPDATE_GOLDEN === '1';

// Share of pixels whose colour or alpha differs by more than 40 (of 255) in any channel.
async function differingShare(page, liveUrl, refUrl) {
  return page.evaluate(
    async ([live, ref]) => {
      const load = async (src) => {
        const img = new Image();
        img.src = src;
        await img.decode();
        return img;
      };
      const a = await load(live);
      const b = await load(ref);
      const w = a.width;
      const h = a.height;
      if (b.width !== w || b.height !== h) return 1;
      const read = (src) => {
        const c = document.createElement('canvas');
        c.width = w;
        c.height = h;
        const g = c.getContext('2d');
        g.drawImage(src, 0, 0);
        return g.getImageData(0, 0, w, h).data;
      };
      const pa = read(a);
      const pb = read(b);
      let diff = 0;
      for (let i = 0; i < pa.length; i += 4) {
        if (Math.max(Math.abs(pa[i] - pb[i]), Math.abs(pa[i + 1] - pb[i + 1]), Math.abs(pa[i + 2] - pb[i + 2]), Math.abs(pa[i + 3] - pb[i + 3])) > 40) diff += 1;
      }
      return diff / (w * h);
    },
    [liveUrl, refUrl],
  );
}

// Draws the harness's last frame again and reads the canvas in the same task.
export const drawAndRead = (page) =>
  page.evaluate(() => {
    window.harness.redraw();
    return document.getElementById('pet').toDataURL('image/png');
  });

// Compares a picture (a data URL; by default the harness's last frame drawn again) with
// `dir/name.png`, which is written when missing.
export async function checkPicture(page, dir, name, url = null) {
  const file = path.join(dir, `${name}.png`);
  url ??= await drawAndRead(page);
  if (update || !fs.existsSync(file)) {
    fs.mkdirSync(dir, { recursive: true });
    fs.writeFileSync(file, Buffer.from(url.split(',')[1], 'base64'));
    return;
  }
  const ref = `data:image/png;base64,${fs.readFileSync(file).toString('base64')}`;
  const share = await differingShare(page, url, ref);
  assert.ok(share < 0.02, `${name}: ${(share * 100).toFixed(2)}% of the pixels differ from ${path.relative(process.cwd(), file)}`);
}
