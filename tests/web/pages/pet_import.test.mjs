import { test } from 'node:test';
import assert from 'node:assert/strict';
import { calls, useBrowser } from '../support/browser.js';
import { openPetPage, engines } from '../support/pet-page.js';
import { encodePetShareCode, normalizePetBlueprint } from '../../../web/pet/pet-blueprint.js';

const env = useBrowser();

const MiB = 1024 * 1024;
const NOT_RECOGNISED = '解析失败，请确认是有效的工坊链接、.nimbalo-pet.json 或 .nimbalo.json';
const TOO_LARGE = '文件过大（上限 2 MB），请确认是有效的 Nimbalo 蓝图或主题文件';
const CLIP_HINT = '剪贴板未检测到工坊链接，请直接粘贴下方或点「选文件」导入：';
const imported = (name) => `已导入 3D 工坊角色「${name}」！已保存至宠物列表`;

const code = (name, extra = {}) => encodePetShareCode({ name, author: 'Mia', ...extra });
const themeJson = (extra = {}) => JSON.stringify({ format: 'nimbalo-theme', version: 1, id: 'sunset', name: '日落', keyboard: { board: '#ff8800' }, ...extra });
const storedTheme = JSON.stringify({ format: 'nimbalo-theme', version: 1, id: 'old', name: '旧主题', keyboard: null, accessory: 'crown', accessoryColor: '#38bdf8' });
const stored = (pets, active) => ({
  'nimbalo.skin': 'capybara',
  'nimbalo.customPets': JSON.stringify(pets.map((p) => normalizePetBlueprint(p))),
  ...(active ? { 'nimbalo.activeCustomPetId': active } : {}),
});

const settled = (page) => page.waitForFunction(() => window.__fakeShell?.calls.some((c) => c.cmd === 'get_app_version') ?? true);
// Calls one of the functions the import feature offers the page's other features.
const fx = (page, name, ...args) =>
  page.evaluate(async ([n, a]) => (await import('/app.js')).page.fx[n](...a), [name, args]);
const pageState = (page) =>
  page.evaluate(async () => {
    const { state } = (await import('/app.js')).page;
    return {
      pets: state.customPets.map((p) => `${p.id}:${p.name}`),
      active: state.activeCustomPetId,
      theme: state.theme && state.theme.id,
      hint: state.menuImportHint || null,
      hintErr: state.menuImportHintErr ?? null,
      importOpen: state.menuImportOpen ?? null,
    };
  });
const storageOf = (page, key) => page.evaluate((k) => localStorage.getItem(k), key);
const toastText = (page) =>
  page.evaluate(() => {
    const t = document.getElementById('update-toast');
    return t.hidden ? null : (t.querySelector('.ut-text')?.textContent ?? null);
  });
const lastEngine = async (page) => (await engines(page)).at(-1);

test('text import: pets, themes and text that is neither', async () => {
  // [label, stored, text, result, toast, then: {skin, theme id, pets, storedTheme}]
  const rows = [
    ['a share code', {}, `看看我的 https://workshop.nimbalo.dev/#pet=${code('橘子')}`, true, imported('橘子'), { engine: 'custom', pet: '橘子' }],
    ['a blueprint file', {}, JSON.stringify({ ...normalizePetBlueprint({ name: 'Pip' }), id: 'pip-1', extra: 1 }), true, imported('Pip'), { engine: 'custom', pet: 'Pip', id: 'pip-1' }],
    ['a theme', {}, themeJson(), true, '已加载主题：日落', { engine: 'capybara', theme: 'sunset' }],
    ['a theme for another skin', {}, themeJson({ skin: 'dimo' }), true, '已加载主题：日落', { engine: 'dimo', theme: 'sunset' }],
    ['JSON that is not a theme keeps the stored theme', { 'nimbalo.theme': storedTheme }, '{"hello": 1}', false, NOT_RECOGNISED, { engine: 'capybara', theme: 'old', kept: true }],
    ['a theme that names only the default keeps the stored theme', { 'nimbalo.theme': storedTheme }, '{"id": "default"}', false, NOT_RECOGNISED, { engine: 'capybara', theme: 'old', kept: true }],
    ['plain words', { 'nimbalo.theme': storedTheme }, '你好', false, NOT_RECOGNISED, { engine: 'capybara', theme: 'old', kept: true }],
    ['a code that does not decode', {}, 'zq1.bm90IGpzb24', false, NOT_RECOGNISED, { engine: 'capybara', theme: null }],
    ['text over 256 KiB', { 'nimbalo.theme': storedTheme }, `${code('Big')}${' x'.repeat(140 * 1024)}`, false, NOT_RECOGNISED, { engine: 'capybara', theme: 'old', kept: true }],
    ['blank text', {}, '  \n ', false, null, { engine: 'capybara', theme: null }],
  ];
  for (const [label, storage, text, result, toast, then] of rows) {
    const { page, context, errors } = await openPetPage(env.browser, env.server, { storage: { 'nimbalo.skin': 'capybara', ...storage } });
    await settled(page);
    assert.equal(await fx(page, 'loadThemeOrPetText', text, 'x.json'), result, label);
    assert.equal(await toastText(page), toast, label);
    const e = await lastEngine(page);
    assert.equal(e.id, then.engine, label);
    const s = await pageState(page);
    assert.equal(s.theme, then.theme ?? null, label);
    if (then.kept) assert.equal(await storageOf(page, 'nimbalo.theme'), storedTheme, `${label}: stored theme untouched`);
    if (then.theme && !then.kept) {
      assert.equal(JSON.parse(await storageOf(page, 'nimbalo.theme')).id, then.theme, label);
      assert.equal(e.theme?.id, then.theme, `${label}: the engine wears it`);
    }
    if (then.pet) {
      assert.equal(e.blueprint.name, then.pet, label);
      const pets = JSON.parse(await storageOf(page, 'nimbalo.customPets'));
      assert.equal(pets.length, 1, label);
      if (then.id) assert.equal(pets[0].id, then.id, label);
      else assert.match(pets[0].id, /^pet-[0-9a-z]+$/, label);
      assert.equal(await storageOf(page, 'nimbalo.activeCustomPetId'), pets[0].id, label);
      // the bridge hears of the new pet (the sync runs on its own turn)
      await page.waitForFunction(() => window.__fakeShell.calls.some((c) => c.cmd === 'sync_bridge_state'));
    } else {
      assert.equal(await storageOf(page, 'nimbalo.customPets'), null, label);
    }
    assert.deepEqual(errors, [], label);
    await context.close();
  }
});

test('theme reset and pet names are shown as text', async () => {
  const evil = '<img src=x onerror=alert(1)>';
  const { page, context, errors } = await openPetPage(env.browser, env.server, { storage: { 'nimbalo.theme': storedTheme } });
  await settled(page);
  await fx(page, 'applyCustomTheme', null);
  assert.equal(await toastText(page), '已恢复原版默认主题');
  assert.equal(await storageOf(page, 'nimbalo.theme'), null);
  assert.equal((await lastEngine(page)).theme, null);

  const rows = [
    ['a pet name', code(evil), imported(evil)],
    ['a theme name', themeJson({ name: evil }), `已加载主题：${evil}`],
  ];
  for (const [label, text, toast] of rows) {
    await fx(page, 'loadThemeOrPetText', text);
    assert.equal(await toastText(page), toast, label);
    assert.equal(await page.evaluate(() => document.querySelectorAll('#update-toast img, body > img').length), 0, label);
  }
  assert.deepEqual(errors, []);
  await context.close();
});

test('file chooser with the shell', async () => {
  // [label, answer of pick_import_file ({reject} rejects with that text), toast, pets stored, theme]
  const rows = [
    ['nothing chosen', null, null, 0, null],
    ['an empty file', { name: 'a.json', content: '' }, null, 0, null],
    ['a pet file', { name: 'p.nimbalo-pet.json', content: JSON.stringify(normalizePetBlueprint({ name: 'Filo' })) }, imported('Filo'), 1, null],
    ['a theme file', { name: 't.nimbalo.json', content: themeJson() }, '已加载主题：日落', 0, 'sunset'],
    ['not a pet or theme', { name: 'x.json', content: '[1,2]' }, NOT_RECOGNISED, 0, null],
    ['the chooser cannot be shown', { reject: '无法打开文件选择器: no desktop' }, '打开文件选择器失败：无法打开文件选择器: no desktop', 0, null],
    ['the chooser task ends abnormally', { reject: '文件选择任务异常: panicked' }, '打开文件选择器失败：文件选择任务异常: panicked', 0, null],
    // the chooser worked; the file it gave is refused, and the page says why
    ['a file over 2 MiB', { reject: TOO_LARGE }, TOO_LARGE, 0, null],
    ['a folder', { reject: '请选择有效的角色或主题文件' }, '请选择有效的角色或主题文件', 0, null],
    ['a file gone meanwhile', { reject: '无法读取文件信息: No such file or directory' }, '无法读取文件信息: No such file or directory', 0, null],
    ['a file that is not UTF-8', { reject: '无法读取文件内容: the file is not valid UTF-8 text' }, '无法读取文件内容: the file is not valid UTF-8 text', 0, null],
  ];
  for (const [label, answer, toast, pets, theme] of rows) {
    const { page, context, errors } = await openPetPage(env.browser, env.server);
    await settled(page);
    await page.evaluate((a) => window.__fakeShell.handle('pick_import_file', () => (a && a.reject ? Promise.reject(a.reject) : a)), answer);
    await fx(page, 'openImportChooser');
    assert.equal(await toastText(page), toast, label);
    assert.equal((await pageState(page)).pets.length, pets, label);
    assert.equal((await pageState(page)).theme, theme, label);
    assert.deepEqual(errors, [], label);
    await context.close();
  }
});

test('file chooser without the shell reads the hidden file input, capped at 2 MiB', async () => {
  const pet = JSON.stringify(normalizePetBlueprint({ name: 'Webby' }));
  const rows = [
    ['a pet file', 'w.nimbalo-pet.json', Buffer.from(pet), imported('Webby'), 1],
    ['a file of exactly 2 MiB', 'w.json', Buffer.from(pet + ' '.repeat(2 * MiB - Buffer.byteLength(pet))), imported('Webby'), 1],
    ['a file over 2 MiB', 'w.json', Buffer.from(pet + ' '.repeat(2 * MiB + 1 - Buffer.byteLength(pet))), TOO_LARGE, 0],
  ];
  for (const [label, name, buffer, toast, pets] of rows) {
    const { page, context, errors } = await openPetPage(env.browser, env.server, { shell: false });
    await page.waitForFunction(() => !!document.getElementById('stage3d'));
    const chooser = page.waitForEvent('filechooser');
    await fx(page, 'openImportChooser');
    await (await chooser).setFiles({ name, mimeType: 'application/json', buffer });
    await page.waitForFunction(() => !document.getElementById('update-toast').hidden);
    assert.equal(await toastText(page), toast, label);
    assert.equal((await pageState(page)).pets.length, pets, label);
    assert.equal(await page.evaluate(() => document.getElementById('theme-file-input').value), '', `${label}: input cleared`);
    assert.deepEqual(errors, [], label);
    await context.close();
  }
});

test('clipboard: a recognised pet is imported, anything else opens the import panel with a hint', async () => {
  // [label, read_clipboard_text answer ('reject' fails), web view clipboard text, pet name or null]
  const rows = [
    ['a share text from the shell', `快来领养 nimbalo://pet/${code('Clip')}\n`, '', 'Clip'],
    ['a theme is not taken from the clipboard', themeJson(), '', null],
    ['plain words', 'hello', '', null],
    ['shell fails, web view clipboard has a code', 'reject', code('Webclip'), 'Webclip'],
    ['shell gives spaces, web view clipboard has a code', '   ', code('Spaces'), 'Spaces'],
    ['both empty', '', '', null],
  ];
  for (const [label, answer, webText, petName] of rows) {
    const { page, context, errors } = await openPetPage(env.browser, env.server);
    await context.grantPermissions(['clipboard-read', 'clipboard-write']);
    await settled(page);
    await page.evaluate((t) => navigator.clipboard.writeText(t), webText);
    await page.evaluate((a) => window.__fakeShell.handle('read_clipboard_text', () => (a === 'reject' ? Promise.reject('读取剪贴板失败') : a)), answer);
    assert.equal(await fx(page, 'importFromClipboard'), !!petName, label);
    const s = await pageState(page);
    if (petName) {
      assert.equal((await lastEngine(page)).blueprint.name, petName, label);
      assert.equal(await toastText(page), imported(petName), label);
      assert.equal(s.hint, null, label);
    } else {
      assert.deepEqual([s.pets.length, s.importOpen, s.hint, s.hintErr], [0, true, CLIP_HINT, true], label);
      assert.equal(await toastText(page), null, label);
    }
    assert.deepEqual(errors, [], label);
    await context.close();
  }
});

// Drags data over the window and drops it: files as [name, type, size or text], texts by type.
async function dragAndDrop(page, { files = [], texts = {} }, { drop = true } = {}) {
  return page.evaluate(
    async ([files, texts, drop]) => {
      const dt = new DataTransfer();
      for (const [name, type, body] of files) {
        const content = typeof body === 'number' ? new Uint8Array(body).fill(32) : body;
        dt.items.add(new File([content], name, { type }));
      }
      for (const [type, text] of Object.entries(texts)) dt.setData(type, text);
      const hint = document.getElementById('drop-hint');
      const fire = (type, target = document.body) =>
        target.dispatchEvent(new DragEvent(type, { dataTransfer: dt, bubbles: true, cancelable: true }));
      fire('dragenter');
      fire('dragenter', document.getElementById('stage')); // into a child: still one drag
      fire('dragleave');
      const shown = !hint.hidden;
      fire('dragover');
      if (drop) fire('drop', document.getElementById('stage'));
      else fire('dragleave', document.getElementById('stage'));
      const hidden = hint.hidden;
      await new Promise((r) => setTimeout(r, 150));
      return { shown, hidden };
    },
    [files, texts, drop],
  );
}

test('drag and drop onto the pet window', async () => {
  const pet = JSON.stringify(normalizePetBlueprint({ name: 'Droppy' }));
  // [label, drag, toast, pets, theme kept/applied]
  const rows = [
    ['a pet file', { files: [['d.nimbalo-pet.json', 'application/json', pet]] }, imported('Droppy'), 1, 'old'],
    ['a theme file named .NIMBALO', { files: [['t.NIMBALO', '', themeJson()]] }, '已加载主题：日落', 0, 'sunset'],
    ['a JSON file that is not a theme', { files: [['x.json', 'application/json', '{"a":1}']] }, NOT_RECOGNISED, 0, 'old'],
    ['an image file', { files: [['cat.png', 'image/png', 'PNG']] }, null, 0, 'old'],
    ['an oversized JSON file', { files: [['big.json', 'application/json', 2 * MiB + 1]] }, TOO_LARGE, 0, 'old'],
    ['a workshop link', { texts: { 'text/uri-list': `https://workshop.nimbalo.dev/#pet=${code('Linky')}` } }, imported('Linky'), 1, 'old'],
    ['share text', { texts: { 'text/plain': `来玩 ${code('Texty')}` } }, imported('Texty'), 1, 'old'],
    ['text that is not a pet', { texts: { 'text/plain': themeJson() } }, null, 0, 'old'],
  ];
  for (const [label, drag, toast, pets, theme] of rows) {
    const { page, context, errors } = await openPetPage(env.browser, env.server, { storage: { 'nimbalo.theme': storedTheme } });
    await settled(page);
    assert.deepEqual(await dragAndDrop(page, drag), { shown: true, hidden: true }, `${label}: hint shown then hidden`);
    if (toast) await page.waitForFunction(() => !document.getElementById('update-toast').hidden);
    assert.equal(await toastText(page), toast, label);
    const s = await pageState(page);
    assert.equal(s.pets.length, pets, label);
    assert.equal(s.theme, theme, label);
    if (theme === 'old') assert.equal(await storageOf(page, 'nimbalo.theme'), storedTheme, label);
    assert.deepEqual(errors, [], label);
    await context.close();
  }
});

test('the drop hint while a file is dragged over the window', async () => {
  const { page, context } = await openPetPage(env.browser, env.server);
  await settled(page);
  assert.deepEqual(await dragAndDrop(page, { files: [['a.json', 'application/json', '{}']] }, { drop: false }), { shown: true, hidden: true });
  await page.evaluate(() => {
    const dt = new DataTransfer();
    dt.items.add(new File(['{}'], 'a.json'));
    document.body.dispatchEvent(new DragEvent('dragenter', { dataTransfer: dt, bubbles: true, cancelable: true }));
  });
  const box = await page.evaluate(() => {
    const r = document.getElementById('drop-hint').getBoundingClientRect();
    return { visible: !document.getElementById('drop-hint').hidden, w: r.width, h: r.height };
  });
  assert.equal(box.visible, true);
  assert.ok(box.w > 100 && box.h > 20, JSON.stringify(box));
  const out = process.env.DROP_HINT_SCREENSHOT;
  if (out) await page.screenshot({ path: out });
  await context.close();
});

test('the list of custom pets: replacement, the cap, removal', async () => {
  const mia = (name, extra = {}) => ({ name, author: 'Mia', ...extra });
  const three = [{ id: 'a1', ...mia('Ann') }, { id: 'b2', ...mia('Ben') }, { id: 'c3', ...mia('Cat') }];
  const full = Array.from({ length: 24 }, (_, i) => ({ id: `p${i}`, ...mia(`P${i}`) }));
  const plain = encodePetShareCode({});
  // [label, stored pets, active id, steps: [fx name, ...args], pets after ("id:name"), active after, engine after]
  const rows = [
    ['same id replaces in place', three, 'a1', [['loadThemeOrPetText', JSON.stringify({ ...normalizePetBlueprint(mia('Bea')), id: 'b2' })]],
      ['a1:Ann', 'b2:Bea', 'c3:Cat'], 'b2', 'custom'],
    ['same name and author replace in place and keep the id', three, null, [['loadThemeOrPetText', code('Cat', { colors: { primary: '#000000' } })]],
      ['a1:Ann', 'b2:Ben', 'c3:Cat'], 'c3', 'custom'],
    ['two pets left at the default name and author are both kept', [], null, [['loadThemeOrPetText', plain], ['loadThemeOrPetText', plain]],
      ['*:原创小萌宠', '*:原创小萌宠'], '*', 'custom'],
    ['a 25th pet drops the last one', full, null, [['loadThemeOrPetText', code('New')]],
      ['*:New', ...full.slice(0, 23).map((p) => `${p.id}:${p.name}`)], '*', 'custom'],
    ['removing the active pet goes back to the built-in skin', three, 'b2', [['removeCustomPet', 'b2']],
      ['a1:Ann', 'c3:Cat'], null, 'capybara'],
    ['removing another pet keeps the shown one', three, 'b2', [['removeCustomPet', 'a1']],
      ['b2:Ben', 'c3:Cat'], 'b2', 'custom'],
    ['showing an unknown id changes nothing', three, null, [['showCustomPet', 'zz']],
      ['a1:Ann', 'b2:Ben', 'c3:Cat'], null, 'capybara'],
    ['showing a stored pet', three, null, [['showCustomPet', 'c3']],
      ['a1:Ann', 'b2:Ben', 'c3:Cat'], 'c3', 'custom'],
  ];
  for (const [label, pets, active, steps, wantPets, wantActive, wantEngine] of rows) {
    const { page, context, errors } = await openPetPage(env.browser, env.server, { storage: stored(pets, active) });
    await settled(page);
    for (const [name, ...args] of steps) await fx(page, name, ...args);
    const s = await pageState(page);
    const ids = s.pets.map((p) => p.split(':')[0]);
    assert.equal(new Set(ids).size, ids.length, `${label}: ids differ`);
    const got = s.pets.map((p, i) => (wantPets[i]?.startsWith('*:') ? `*:${p.split(':')[1]}` : p));
    assert.deepEqual(got, wantPets, label);
    assert.equal(wantActive === '*' ? s.active === ids[0] : s.active === wantActive, true, `${label}: active ${s.active}`);
    const storedPets = JSON.parse(await storageOf(page, 'nimbalo.customPets'));
    assert.deepEqual(storedPets.map((p) => p.id), ids, `${label}: stored`);
    assert.equal(await storageOf(page, 'nimbalo.activeCustomPetId'), s.active, `${label}: stored active id`);
    const e = await lastEngine(page);
    assert.equal(e.id, wantEngine, label);
    if (wantEngine === 'custom') assert.equal(e.blueprint.id, s.active, `${label}: the engine shows the active pet`);
    assert.deepEqual(await fx(page, 'customPetsForMenu').then((l) => l.map((p) => p.id)), ids, label);
    assert.deepEqual(errors, [], label);
    await context.close();
  }
});

test('a second pet shown while the custom engine runs goes to it without a remount', async () => {
  const { page, context } = await openPetPage(env.browser, env.server, {
    storage: stored([{ id: 'a1', name: 'Ann', colors: { primary: '#ABC' } }, { id: 'b2', name: 'Ben' }], 'a1'),
  });
  await settled(page);
  assert.deepEqual(await fx(page, 'customPetsForMenu'), [
    { id: 'a1', name: 'Ann', color: '#aabbcc' },
    { id: 'b2', name: 'Ben', color: '#f7c873' },
  ]);
  await fx(page, 'showCustomPet', 'b2');
  const all = await engines(page);
  assert.deepEqual(all.map((e) => [e.id, e.disposed]), [['custom', false]]);
  assert.deepEqual([all[0].blueprint.id, all[0].blueprints], ['b2', 1]);
  // the bridge (and so the overlay) learns of the change with the next tray sync
  await page.waitForFunction(() => window.__fakeShell.calls.filter((c) => c.cmd === 'sync_bridge_state').at(-1)?.args.customPet?.id === 'b2');
  assert.equal((await calls(page, 'sync_bridge_state')).at(-1).args.skin, 'custom');
  await context.close();
});

test('start: the stored custom pet is shown', async () => {
  const pets = [{ id: 'a1', name: 'Ann' }, { id: 'b2', name: 'Ben' }];
  // [label, storage, custom module missing, engine, active id]
  const rows = [
    ['the active pet', stored(pets, 'b2'), false, 'custom', 'b2'],
    ['an unknown active id', stored(pets, 'zz'), false, 'capybara', null],
    ['no active id', stored(pets), false, 'capybara', null],
    ['unreadable list', { 'nimbalo.skin': 'capybara', 'nimbalo.customPets': '[{', 'nimbalo.activeCustomPetId': 'a1' }, false, 'capybara', null],
    ['without the custom engine the default pet stands in', stored(pets, 'a1'), true, 'capybara', 'a1'],
  ];
  for (const [label, storage, missingCustom, engine, active] of rows) {
    const { page, context, errors } = await openPetPage(env.browser, env.server, { storage, missing: missingCustom ? ['custom'] : [] });
    await settled(page);
    const e = await lastEngine(page);
    assert.equal(e.id, engine, label);
    if (engine === 'custom') assert.equal(e.blueprint.id, active, label);
    assert.equal((await pageState(page)).active, active, label);
    assert.deepEqual(errors, [], label);
    await context.close();
  }
});
