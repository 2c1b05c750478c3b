// Choosing the cat in the pet page mounts the cat engine in place of the capybara, and back.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fire, useBrowser } from '../support/browser.js';
import { openPetPage } from '../support/pet-page.js';

const env = useBrowser();

// Opaque near-black pixels (the cat's fur) of the 3D canvas as the page shows it (the drawing
// buffer is not kept between frames, so the picture is taken from the screen).
const furPixels = async (page) => {
  const shot = await page.locator('#stage3d').screenshot();
  return page.evaluate(async (png) => {
    const img = new Image();
    img.src = `data:image/png;base64,${png}`;
    await img.decode();
    const c = document.createElement('canvas');
    c.width = img.width;
    c.height = img.height;
    const g = c.getContext('2d');
    g.drawImage(img, 0, 0);
    const d = g.getImageData(0, 0, c.width, c.height).data;
    let fur = 0;
    for (let i = 0; i < d.length; i += 4) if (d[i + 3] >= 250 && d[i] < 40 && d[i + 1] < 40 && d[i + 2] < 40) fur += 1;
    return fur;
  }, shot.toString('base64'));
};

test('choosing the cat draws the cat instead of the capybara, and choosing the capybara again returns it', { timeout: 180000 }, async () => {
  const { page, context, errors } = await openPetPage(env.browser, env.server, { realEngine: true });
  const design = () => page.evaluate(() => document.getElementById('stage3d').dataset.design);
  await page.waitForFunction(() => document.getElementById('stage3d').dataset.design === 'capybara', null, { timeout: 60000 });
  await fire(page, 'pet-menu-action', { act: 'skin', skin: 'cat' });
  await page.waitForFunction(() => document.getElementById('stage3d').dataset.design === 'cat', null, { timeout: 60000 });
  await page.waitForFunction(
    () => {
      const c = document.getElementById('stage3d');
      return !c.hidden && c.width > 0;
    },
    null,
    { timeout: 30000 },
  );
  await fire(page, 'pet-input', { kind: 'keydown', label: 'a' });
  // the first frames of the real engine take a while on a loaded machine's software renderer
  let fur = 0;
  for (const end = Date.now() + 60000; fur <= 20000 && Date.now() < end; ) {
    await page.waitForTimeout(200);
    fur = await furPixels(page);
  }
  assert.ok(fur > 20000, `black fur pixels: ${fur}`);
  assert.equal(await page.evaluate(() => localStorage.getItem('nimbalo.skin')), 'cat');
  await fire(page, 'pet-menu-action', { act: 'skin', skin: 'capybara' });
  await page.waitForFunction(() => document.getElementById('stage3d').dataset.design === 'capybara', null, { timeout: 60000 });
  assert.equal(await design(), 'capybara');
  assert.deepEqual(errors, []);
  await context.close();
});
