// Loaded beside the real studio page (the suite adds it to a copy of cursor-studio.html): clicks
// what the suite names and reads back what the page shows.
import { report, takeOrders } from './harness.js';

const $ = (sel) => document.querySelector(sel);
const shell = globalThis.__NIMBALO__;

takeOrders({
  click: (o) => {
    const el = $(o.selector);
    if (!el) throw new Error(`nothing matches ${o.selector}`);
    if (el.disabled) throw new Error(`${o.selector} is disabled`);
    el.click();
    return true;
  },
  uncheck: (o) => {
    $(o.selector).checked = false;
    return true;
  },
  read: () => ({
    pill: $('#cs-pill').textContent,
    on: $('#cs-pill').dataset.on ?? null,
    feedback: $('#cs-feedback').textContent,
    busy: document.body.classList.contains('is-busy'),
    pack: document.body.dataset.pack,
    petSkin: localStorage.getItem('nimbalo.skin'), // the pet page keeps its skin there
  }),
  status: () => shell.invoke('get_cursor_theme_status'),
});

// The page builds its tabs on start; report once they are there.
const waitTabs = () => (document.querySelector('#cs-tabs button') ? report('ready', shell.label) : setTimeout(waitTabs, 50));
waitTabs();
