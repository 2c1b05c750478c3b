// The collapsible character grid shared by the control centre and the pet window's own menu.
// The grid has three columns. Collapsed, it shows five built-in skins (the active one always
// among them), the active custom pet, and an inline "more" button; expanded, everything plus a
// collapse bar. The last row is stretched so the grid never ends in a ragged row.

export const MAX_COLLAPSED_SLOTS = 6;
export const DEFAULT_PET_COLOR = '#38bdf8';

const GRID_COLUMNS = 3;

const petList = (pets) =>
  Array.isArray(pets) ? pets.filter((p) => p && typeof p === 'object' && typeof p.id === 'string' && p.id) : [];

export function computeSkinPickerLayout({
  skinIds = [],
  activeSkin = '',
  customPets = [],
  activeCustomPetId = '',
  expanded = false,
  maxCollapsedSlots = MAX_COLLAPSED_SLOTS,
} = {}) {
  const skins = Array.isArray(skinIds) ? skinIds : [];
  const pets = petList(customPets);
  const activePet = activeCustomPetId ? pets.find((p) => p.id === activeCustomPetId) : undefined;
  const totalCount = skins.length + pets.length;
  const needsToggle = totalCount > maxCollapsedSlots;
  const isExpanded = needsToggle && !!expanded;

  let visibleSkinIndices;
  let visibleCustomPets;
  if (!needsToggle || isExpanded) {
    visibleSkinIndices = skins.map((_, i) => i);
    visibleCustomPets = pets;
  } else {
    const slots = Math.min(skins.length, Math.max(1, maxCollapsedSlots - 1));
    const activeIndex = activePet ? -1 : skins.indexOf(activeSkin);
    visibleSkinIndices =
      activeIndex >= slots
        ? [...Array(slots - 1).keys(), activeIndex]
        : [...Array(slots).keys()];
    visibleCustomPets = activePet ? [activePet] : [];
  }
  const showInlineMore = needsToggle && !isExpanded;
  const hiddenCount = Math.max(
    0,
    skins.length - visibleSkinIndices.length + (pets.length - visibleCustomPets.length),
  );
  // The inline button is a grid cell only while it is shown.
  const cells = visibleSkinIndices.length + (showInlineMore ? 1 : 0);
  const rest = cells % GRID_COLUMNS;
  const lastRowSpan = rest === 1 ? 'full' : rest === 2 ? 'half' : 'normal';
  return {
    totalCount,
    needsToggle,
    expanded: isExpanded,
    visibleSkinIndices,
    visibleCustomPets,
    hiddenCount,
    showInlineMore,
    showCollapseBar: isExpanded,
    lastRowSpan,
  };
}

const SPAN_CLASSES = ['is-span-full', 'is-span-half'];

function setLabel(button, text) {
  (button.querySelector('.btn-label') || button).textContent = text;
}

function petColor(pet) {
  if (typeof pet.color === 'string' && pet.color.trim()) return pet.color.trim();
  const primary = pet.colors && pet.colors.primary;
  return typeof primary === 'string' && primary.trim() ? primary.trim() : DEFAULT_PET_COLOR;
}

function petChip(doc, pet, active) {
  const chip = doc.createElement('div');
  chip.className = active ? 'cp-chip active' : 'cp-chip';
  const name = typeof pet.name === 'string' ? pet.name : '';

  const pick = doc.createElement('button');
  pick.type = 'button';
  pick.className = 'cp-chip-btn';
  pick.dataset.act = 'custom-pet';
  pick.dataset.petId = pet.id;
  pick.title = `切换到工坊角色：${name}`;
  const dot = doc.createElement('i');
  dot.className = 'cp-dot';
  dot.style.background = petColor(pet);
  const label = doc.createElement('span');
  label.className = 'cp-name';
  label.textContent = name;
  pick.append(dot, label);

  const edit = doc.createElement('button');
  edit.type = 'button';
  edit.className = 'cp-edit';
  edit.dataset.act = 'custom-pet-edit';
  edit.dataset.petId = pet.id;
  edit.title = '在 3D 创意工坊中继续编辑或分享';
  edit.textContent = '✎';

  const del = doc.createElement('button');
  del.type = 'button';
  del.className = 'cp-del';
  del.dataset.act = 'custom-pet-del';
  del.dataset.petId = pet.id;
  del.title = '移除该角色';
  del.textContent = '×';

  chip.append(pick, edit, del);
  return chip;
}

export function applySkinPickerDOM({
  pickerEl,
  activeSkin = '',
  customPets = [],
  activeCustomPetId = '',
  expanded = false,
  maxCollapsedSlots = MAX_COLLAPSED_SLOTS,
} = {}) {
  if (!pickerEl) return undefined;
  const skinButtons = [...pickerEl.querySelectorAll('[data-skin]')];
  const layout = computeSkinPickerLayout({
    skinIds: skinButtons.map((b) => b.dataset.skin),
    activeSkin,
    customPets,
    activeCustomPetId,
    expanded,
    maxCollapsedSlots,
  });
  const petActive = layout.visibleCustomPets.some((p) => p.id === activeCustomPetId);
  const visible = new Set(layout.visibleSkinIndices);

  const cells = [];
  skinButtons.forEach((button, i) => {
    const on = !petActive && button.dataset.skin === activeSkin;
    button.classList.toggle('active', on);
    button.setAttribute('aria-checked', on ? 'true' : 'false');
    button.hidden = !visible.has(i);
    button.classList.remove(...SPAN_CLASSES);
    if (!button.hidden) cells.push(button);
  });

  const more = pickerEl.querySelector('.skin-more-btn, #skin-more-btn');
  if (more) {
    more.hidden = !layout.showInlineMore;
    more.setAttribute('aria-expanded', 'false');
    setLabel(more, layout.hiddenCount > 0 ? `更多 +${layout.hiddenCount}` : '全部');
    more.title = `展开全部 ${layout.totalCount} 个角色`;
    more.classList.remove(...SPAN_CLASSES);
    if (!more.hidden) cells.push(more);
  }

  if (layout.lastRowSpan === 'full' && cells.length >= 1) cells.at(-1).classList.add('is-span-full');
  if (layout.lastRowSpan === 'half' && cells.length >= 2)
    cells.slice(-2).forEach((c) => c.classList.add('is-span-half'));

  const bar = pickerEl.querySelector('.custom-pets-bar, #custom-pets-bar');
  if (bar) {
    const doc = bar.ownerDocument;
    bar.replaceChildren(
      ...layout.visibleCustomPets.map((pet) => petChip(doc, pet, pet.id === activeCustomPetId)),
    );
    bar.hidden = layout.visibleCustomPets.length === 0;
  }

  const collapse = pickerEl.querySelector('.skin-collapse-bar, #skin-collapse-btn');
  if (collapse) {
    collapse.hidden = !layout.showCollapseBar;
    collapse.setAttribute('aria-expanded', 'true');
    setLabel(collapse, `收起角色（共 ${layout.totalCount} 个）`);
  }

  pickerEl.classList.toggle('is-expanded', layout.expanded);
  return layout;
}
