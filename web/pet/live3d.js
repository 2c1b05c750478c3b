// Loads the character engine of one design on demand: only the active skin's module is fetched.

export const DEFAULT_DESIGN = 'capybara';

export const SKIN_LOADERS = Object.freeze({
  dimo: { module: './live3d-dimo.js', factory: 'createDimoLive' },
  doll: { module: './live3d-doll.js', factory: 'createDollLive' },
  usagi: { module: './live3d-usagi.js', factory: 'createUsagiLive' },
  hellokitty: { module: './live3d-hellokitty.js', factory: 'createHelloKittyLive' },
  rilakkuma: { module: './live3d-rilakkuma.js', factory: 'createRilakkumaLive' },
  capybara: { module: './live3d-capybara.js', factory: 'createCapybaraLive' },
  custom: { module: './live3d-custom.js', factory: 'createCustomLive' },
  cat: { module: './live3d-cat.js', factory: 'createCatLive' },
});

export function resolveDesign(design) {
  return typeof design === 'string' && Object.hasOwn(SKIN_LOADERS, design) ? design : DEFAULT_DESIGN;
}

async function loadFactory(design) {
  const entry = SKIN_LOADERS[design];
  const mod = await import(entry.module);
  const factory = mod[entry.factory];
  if (typeof factory !== 'function') throw new Error(`${entry.module} has no ${entry.factory}`);
  return factory;
}

// The engine object, or null when it could not get a WebGL renderer. A design whose module
// cannot be loaded shows the default pet instead; when that one cannot be loaded either, the
// promise rejects.
export async function createLiveCat(canvas, design = DEFAULT_DESIGN, blueprint = null) {
  let id = resolveDesign(design);
  let factory;
  try {
    factory = await loadFactory(id);
  } catch (err) {
    if (id === DEFAULT_DESIGN) throw err;
    console.warn('live3d module unavailable, showing the default pet', id, err);
    id = DEFAULT_DESIGN;
    factory = await loadFactory(id);
  }
  return id === 'custom' ? factory(canvas, blueprint) : factory(canvas);
}
