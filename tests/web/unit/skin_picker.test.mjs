import { test } from 'node:test';
import assert from 'node:assert/strict';
import { computeSkinPickerLayout } from '../../../web/skin-picker.js';

const SKINS = ['cat', 'dimo', 'doll', 'usagi', 'hellokitty', 'rilakkuma', 'capybara'];
const PETS = [
  { id: 'p1', name: '小蓝', color: '#38bdf8' },
  { id: 'p2', name: '小红', color: '#f43f5e' },
];

test('character grid layout: visible cells, hidden count and the last row', () => {
  const rows = [
    // name, input, expected subset of the layout
    [
      'seven skins collapsed, capybara active: four first skins and capybara, two hidden',
      { activeSkin: 'capybara' },
      { visibleSkinIndices: [0, 1, 2, 3, 6], hiddenCount: 2, showInlineMore: true, showCollapseBar: false, lastRowSpan: 'normal', expanded: false },
    ],
    [
      'seven skins expanded: all shown, the last one spans the row (no inline button)',
      { activeSkin: 'capybara', expanded: true },
      { visibleSkinIndices: [0, 1, 2, 3, 4, 5, 6], hiddenCount: 0, showInlineMore: false, showCollapseBar: true, lastRowSpan: 'full', totalCount: 7 },
    ],
    [
      'collapsed with the active skin among the first five',
      { activeSkin: 'doll' },
      { visibleSkinIndices: [0, 1, 2, 3, 4], hiddenCount: 2 },
    ],
    [
      'a custom pet active, two custom pets: five skins, only that pet, three hidden',
      { activeSkin: 'capybara', customPets: PETS, activeCustomPetId: 'p2' },
      { visibleSkinIndices: [0, 1, 2, 3, 4], hiddenCount: 3, visibleCustomPets: [PETS[1]], totalCount: 9 },
    ],
    [
      'two custom pets expanded: seven skins and both pets',
      { activeSkin: 'cat', customPets: PETS, expanded: true },
      { visibleSkinIndices: [0, 1, 2, 3, 4, 5, 6], visibleCustomPets: PETS, hiddenCount: 0, lastRowSpan: 'full' },
    ],
    [
      'a stale custom pet id counts as no custom pet',
      { activeSkin: 'capybara', customPets: PETS, activeCustomPetId: 'gone' },
      { visibleCustomPets: [], hiddenCount: 4 },
    ],
    [
      'few enough characters need no toggle, expanded or not',
      { skinIds: ['cat', 'dimo', 'doll', 'usagi'], activeSkin: 'cat', expanded: true },
      { needsToggle: false, expanded: false, showInlineMore: false, showCollapseBar: false, lastRowSpan: 'full' },
    ],
    [
      'five skins and no toggle end in a half row',
      { skinIds: SKINS.slice(0, 5), activeSkin: 'cat' },
      { needsToggle: false, lastRowSpan: 'half', hiddenCount: 0 },
    ],
    [
      'a smaller collapsed size keeps the active skin in the last slot',
      { activeSkin: 'rilakkuma', maxCollapsedSlots: 4 },
      { visibleSkinIndices: [0, 1, 5], hiddenCount: 4, lastRowSpan: 'full' },
    ],
    [
      'custom pets that are not records are ignored',
      { activeSkin: 'cat', customPets: [null, 'x', { name: 'no id' }, PETS[0]] },
      { totalCount: 8, hiddenCount: 3 },
    ],
  ];
  for (const [name, input, want] of rows) {
    const got = computeSkinPickerLayout({ skinIds: SKINS, ...input });
    for (const [k, v] of Object.entries(want)) assert.deepEqual(got[k], v, `${name}: ${k}`);
  }
});
