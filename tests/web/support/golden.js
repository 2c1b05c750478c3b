// Regression pictures of an engine on the harness canvas: a picture is drawn and read in one
// task (the drawing buffer is not kept) and compared with the kept image within a pixel
// tolerance; a missing image is written (NIMBALO_UPDATE_GOLDEN=1 rewrites them after a deliberate
// change of a model).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

const update = process.env.NIMBALO_UPDATE_GOLDEN === '1';

// Share of pixels whose colour or alpha differs by more than 40 (of 255) in any channel.
export async function differingShare(page, liveUrl, refUrl) {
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
      if (b.width !== a.width || b.height !== a.height) return 1;
      const read = (src) => {
        const c = document.createElement('canvas');
        c.width = a.width;
        c.height = a.height;
        const g = c.getContext('2d');
        g.drawImage(src, 0, 0);
        return g.getImageData(0, 0, a.width, a.height).data;
      };
      const pa = read(a);
      const pb = read(b);
      let diff = 0;
      for (let i = 0; i < pa.length; i += 4) {
        if (Math.max(Math.abs(pa[i] - pb[i]), Math.abs(pa[i + 1] - pb[i + 1]), Math.abs(pa[i + 2] - pb[i + 2]), Math.abs(pa[i + 3] - pb[i + 3])) > 40) diff += 1;
      }
      return diff / (a.width * a.height);
    },
    [liveUrl, refUrl],
  );
}

export async function checkPicture(page, dir, name) {
  const file = path.join(dir, `${name}.png`);
  const url = await page.evaluate(() => {
    window.harness.redraw();
    return document.getElementById('pet').toDataURL('image/png');
  });
  if (update || !fs.existsSync(file)) {
    fs.mkdirSync(dir, { recursive: true });
    fs.writeFileSync(file, Buffer.from(url.split(',')[1], 'base64'));
    return;
  }
  const share = await differingShare(page, url, `data:image/png;base64,${fs.readFileSync(file).toString('base64')}`);
  assert.ok(share < 0.02, `${name}: ${(share * 100).toFixed(2)}% of the pixels differ from ${path.relative(process.cwd(), file)}`);
}
