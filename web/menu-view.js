// The control-centre menu: its markup, mounted into the `#menu` element of the control-centre
// window and of the pet page (which shows it in-page without the shell), and the drawing of a
// menu state snapshot into it. The markup is static; outside text (tool names and details, pet
// and theme names, versions, update messages, import hints) is only ever set as text.
import { AI_TOOLS_CATALOG, getAiToolColor } from './ai-tools.js';
import { DEFAULT_APP_VERSION, updateButtonLabel } from './menu-state.js';
import { applySkinPickerDOM } from './skin-picker.js';

export const DEFAULT_IMPORT_HINT = '粘贴工坊链接 (#pet=zq1...)、微信分享文案或 JSON：';
const ATTENTION_COLOR = '#df8446';
const ENCOURAGE_MODES = ['gentle', 'ai_only', 'off'];

const MENU_MARKUP = `
  <div class="menu-head">
    <img class="menu-logo" src="/logo.png" width="18" height="18" alt="">
    <span class="menu-brand">Nimbalo</span>
    <button id="app-version" class="version-pill" type="button" data-act="update" title="点击检查更新">v1.6.11</button>
  </div>

  <div id="skin-picker" class="skin-picker">
    <div class="skin-list" role="radiogroup" aria-label="切换宠物">
      <button type="button" role="radio" aria-checked="false" data-act="skin" data-skin="cat" title="切换为小黑"><i class="swatch" style="--swatch:#4E9BF0"></i>小黑</button>
      <button type="button" role="radio" aria-checked="false" data-act="skin" data-skin="dimo" title="切换为迪莫"><i class="swatch" style="--swatch:#5C9FF5"></i>迪莫</button>
      <button type="button" role="radio" aria-checked="false" data-act="skin" data-skin="doll" title="切换为帽兜娃娃"><i class="swatch" style="--swatch:#5EA0EB"></i>帽兜娃娃</button>
      <button type="button" role="radio" aria-checked="false" data-act="skin" data-skin="usagi" title="切换为乌萨奇（配套动态鼠标指针）"><i class="swatch" style="--swatch:#F2988F"></i>乌萨奇</button>
      <button type="button" role="radio" aria-checked="false" data-act="skin" data-skin="hellokitty" title="切换为 Hello Kitty（配套动态鼠标指针）"><i class="swatch" style="--swatch:#F23B5B"></i>Kitty</button>
      <button type="button" role="radio" aria-checked="false" data-act="skin" data-skin="rilakkuma" title="切换为轻松熊（配套动态鼠标指针）"><i class="swatch" style="--swatch:#C6831A"></i>轻松熊</button>
      <button type="button" role="radio" aria-checked="false" data-act="skin" data-skin="capybara" title="切换为水豚噜噜（配套动态鼠标指针）"><i class="swatch" style="--swatch:#FF8A1E"></i>水豚噜噜</button>
      <button id="skin-more-btn" class="skin-more-btn" type="button" data-act="toggle-skins" aria-expanded="false" title="展开全部角色" hidden><span class="btn-label">更多</span><i class="caret">▾</i></button>
    </div>
    <div id="custom-pets-bar" class="custom-pets-bar" hidden></div>
    <button id="skin-collapse-btn" class="skin-collapse-bar" type="button" data-act="toggle-skins" aria-expanded="true" hidden><span class="btn-label">收起角色</span><i class="caret">▴</i></button>
    <div class="quick-bar" aria-label="3D 角色创意工坊">
      <button type="button" data-act="workshop-open" title="在浏览器零代码捏出你的专属 3D 键鼠宠">🎨 3D 创意工坊</button>
      <button id="ws-import-toggle" type="button" data-act="toggle-import" aria-expanded="false" title="粘贴工坊链接、分享文案或导入 .nimbalo-pet.json">📥 导入自创宠</button>
    </div>
    <div id="workshop-import-panel" class="workshop-import-panel" hidden>
      <p id="ws-imp-hint" class="ws-imp-hint">粘贴工坊链接 (#pet=zq1...)、微信分享文案或 JSON：</p>
      <textarea id="ws-imp-text" rows="2" placeholder="可直接 Ctrl/⌘+V 粘贴链接、短码或 JSON…"></textarea>
      <div class="ws-imp-actions">
        <button class="primary" type="button" data-act="import-submit">✨ 立即变身</button>
        <button type="button" data-act="import-clip" title="读取剪贴板自动识别导入">📋 读剪贴板</button>
        <button type="button" data-act="theme-import" title="选择本地 .nimbalo-pet.json 文件">📁 选文件</button>
      </div>
    </div>
  </div>

  <div class="menu-block frequent">
    <button class="menu-item" type="button" data-act="zoma-card" title="生成 960×600 高清「今日 Zoma 战报」海报并一键晒图">生成今日战报<span class="pill">一键晒图</span></button>
    <button class="menu-item" type="button" data-act="cursor-studio" title="水豚噜噜 / 轻松熊 / Hello Kitty / 乌萨奇 17 种动态鼠标指针，支持 Linux (X11) 一键美化与恢复">鼠标指针美化<span class="pill">水豚噜噜等4款</span></button>
    <div class="tiles">
      <button class="tile" type="button" data-act="quota-widget" title="打开 AI 额度规划与重置倒计时卡片（窗口内可切换悬浮或贴桌）"><b id="quota-tile-label">AI 额度卡片</b><small>规划防浪费</small></button>
      <button class="tile" type="button" data-act="zoma-widget" title="打开今日战况实时卡片，查看敲键、Token 与 6 维成果换算"><b id="zoma-tile-label">今日战况卡片</b><small>实时算成果</small></button>
    </div>
  </div>

  <div class="menu-block switch-bar" aria-label="快捷开关">
    <span class="block-title">快捷开关</span>
    <button type="button" role="menuitemcheckbox" aria-checked="false" data-act="keyboard" data-toggle="keyboard" title="切换键盘显示">键盘</button>
    <button type="button" role="menuitemcheckbox" aria-checked="false" data-act="privacy" data-toggle="privacy" title="隐私模式：隐藏具体按键字符">隐私</button>
    <button type="button" role="menuitemcheckbox" aria-checked="false" data-act="sfx" data-toggle="sfx" title="打字/完成治愈机械音效">音效</button>
    <button type="button" role="menuitemcheckbox" aria-checked="false" data-act="lock" data-toggle="lock" title="开启后鼠标点击穿透宠物，可在菜单栏关闭">穿透</button>
  </div>

  <div class="menu-block pet-block">
    <button class="menu-item" type="button" role="menuitemcheckbox" aria-checked="false" data-act="peek" data-toggle="peek" title="一键贴到屏幕边缘躲猫猫，随时再按恢复">贴边躲猫猫<kbd id="peek-kbd">Ctrl+Shift+H</kbd></button>
    <button class="menu-item" type="button" role="menuitemcheckbox" aria-checked="false" data-act="ai" data-toggle="ai" title="实时监控本地 9+ AI 助手运行进度并在完成后提醒">AI 进度提醒<span id="ai-menu-count" class="count" hidden></span></button>
    <div class="encourage-box">
      <span class="block-title">暖心鼓励</span>
      <div class="encourage-modes" role="radiogroup" aria-label="暖心鼓励模式">
        <button type="button" role="radio" aria-checked="false" data-act="encourage-mode" data-encourage-mode="gentle" title="默认温柔开启：AI 完工欢呼、敲字里程碑、久坐提醒与摸头夸夸（绝不打断打字）">温柔开启</button>
        <button type="button" role="radio" aria-checked="false" data-act="encourage-mode" data-encourage-mode="ai_only" title="仅在 AI 助手完成任务时弹出简短欢呼气泡">仅 AI 完工</button>
        <button type="button" role="radio" aria-checked="false" data-act="encourage-mode" data-encourage-mode="off" title="完全关闭所有鼓励与提醒气泡">关闭</button>
      </div>
      <button id="encourage-break-btn" class="menu-item switch-item" type="button" role="menuitemcheckbox" aria-checked="false" data-act="encourage-break" data-toggle="breakReminder">久坐喝水提醒 (50m)<i class="switch" aria-hidden="true"></i></button>
    </div>
    <div class="size-row" title="双击百分比可恢复按屏幕比例自动缩放">
      <span>大小</span>
      <button id="size-down" type="button" data-act="size-down" aria-label="缩小">−</button>
      <output id="scale-value" title="双击恢复屏幕自适应大小">100%</output>
      <button id="size-up" type="button" data-act="size-up" aria-label="放大">+</button>
      <button type="button" data-act="recenter" title="回到屏幕右下角">归位</button>
    </div>
  </div>

  <div id="ai-menu-list" class="ai-menu-list" hidden>
    <div id="ai-active-list" class="ai-active-list" hidden></div>
    <button id="ai-tools-toggle" class="ai-tools-toggle" type="button" data-act="toggle-ai-tools" aria-expanded="false" title="单独开启或关闭各 AI 助手监控开关">
      <span id="ai-tools-summary">监控子项 · 10/10</span><span id="ai-tools-hint" class="ai-tools-hint">Orca 等</span><i class="caret">▾</i>
    </button>
    <div id="ai-tools-grid" class="ai-tools-grid" role="group" aria-label="AI 监控工具开关" hidden></div>
  </div>

  <div class="menu-block system">
    <button id="menu-perm" class="menu-item is-warn" type="button" data-act="perm" hidden>授予输入监控权限…</button>
    <button id="menu-autostart" class="menu-item switch-item" type="button" role="menuitemcheckbox" aria-checked="false" data-act="autostart" title="开启后登录系统时自动在桌角静默启动 Nimbalo"><span id="autostart-label">开机自启动</span><i class="switch" aria-hidden="true"></i></button>
    <p id="autostart-notice" class="autostart-notice" hidden></p>
    <button id="menu-update" class="menu-item" type="button" data-act="update" title="检查 Nimbalo 新版本并支持国内加速升级"><span id="update-label">检查更新</span><span id="update-badge" class="badge" hidden>NEW</span></button>
    <button id="menu-more-toggle" class="menu-item" type="button" data-act="toggle-more" aria-expanded="false">更多工具<small>工坊 / OBS / MCP</small><i class="caret">▾</i></button>
    <div id="menu-more" class="menu-more" hidden>
      <button class="menu-item" type="button" data-act="both-widgets" title="同时贴桌显示 AI 额度（右上）与今日战况（左下），避开系统左上角区域"><span id="both-widgets-label">双卡片同屏显示</span><kbd>2合1</kbd></button>
      <button class="menu-item" type="button" data-act="close-widgets" title="一键关闭所有已打开的桌面卡片"><span id="close-widgets-label">关闭全部桌面卡片</span><kbd>清理</kbd></button>
      <button class="menu-item" type="button" data-act="workshop-open" title="在浏览器打开 3D 角色创意工坊，零代码捏宠分享">3D 角色创意工坊<kbd>DIY</kbd></button>
      <button class="menu-item" type="button" data-act="workshop-paste" title="从剪贴板导入好友发来的工坊链接或 .nimbalo-pet.json">粘贴工坊链接导入<kbd id="paste-kbd">Ctrl+V</kbd></button>
      <button class="menu-item" type="button" data-act="theme-import" title="导入本地 .nimbalo.json 主题或 .nimbalo-pet.json 角色文件"><span id="theme-label">导入角色 / 主题文件</span><kbd id="theme-kbd">JSON</kbd></button>
      <button id="menu-theme-reset" class="menu-item" type="button" data-act="theme-reset" title="恢复为宠物默认主题配色" hidden>恢复默认主题配色</button>
      <button class="menu-item" type="button" data-act="obs-copy" title="复制本地 OBS 零抠像透明浏览器推流地址">复制 OBS 透明源<kbd>OBS</kbd></button>
      <button class="menu-item" type="button" data-act="mcp-copy" title="复制 Claude Code / Cursor / Codex MCP 接入 JSON 配置">复制 MCP 配置<kbd>MCP</kbd></button>
      <button class="menu-item" type="button" data-act="github" title="喜欢 Nimbalo 的话，欢迎去 GitHub 点个 Star 支持开源">给 Nimbalo 点个 Star<kbd>★</kbd></button>
    </div>
    <button class="menu-item quit" type="button" data-act="quit">退出 Nimbalo<kbd id="quit-kbd">Ctrl+Shift+Q</kbd></button>
  </div>
`;

const isRecord = (v) => !!v && typeof v === 'object' && !Array.isArray(v);
const nonBlank = (v) => typeof v === 'string' && v.trim() !== '';
const part = (root, id) => root.querySelector(`#${id}`);

// Puts the menu's elements into `root` (the page's empty `#menu` element).
export function mountMenu(root) {
  root.innerHTML = MENU_MARKUP;
  return root;
}

// ---- reading a snapshot ----
// A snapshot may come from another window and miss fields: each is read with its default.

const catalogueTools = () =>
  AI_TOOLS_CATALOG.map((t) => ({ ...t, installed: false, enabled: true, state: 'idle' }));

export const toolsOf = (s) => (Array.isArray(s.aiTools) ? s.aiTools.filter(isRecord) : catalogueTools());
export const togglesOf = (s) => (isRecord(s.toggles) ? s.toggles : {});

export function encourageOf(s) {
  const enc = isRecord(s.encourage) ? s.encourage : {};
  return {
    mode: ENCOURAGE_MODES.includes(enc.mode) ? enc.mode : 'gentle',
    breakReminder:
      typeof enc.breakReminder === 'boolean' ? enc.breakReminder : togglesOf(s).breakReminder !== false,
  };
}

// ---- drawing ----

export function drawSkinPicker(root, s) {
  applySkinPickerDOM({
    pickerEl: part(root, 'skin-picker'),
    activeSkin: typeof s.skin === 'string' ? s.skin : '',
    customPets: Array.isArray(s.customPets) ? s.customPets : [],
    activeCustomPetId: typeof s.activeCustomPetId === 'string' ? s.activeCustomPetId : '',
    expanded: s.menuSkinsOpen === true,
  });
}

function aiDot(color) {
  const dot = document.createElement('i');
  dot.className = 'ai-dot';
  dot.style.background = color;
  return dot;
}

function activeItemButton(item) {
  const id = typeof item.id === 'string' ? item.id : '';
  const name = typeof item.name === 'string' ? item.name : id;
  const detail = typeof item.detail === 'string' ? item.detail : '';
  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'ai-active-item';
  button.dataset.act = 'ai-focus';
  button.dataset.aiId = id;
  button.title = detail ? `${name} · ${detail}` : name;
  const label = document.createElement('span');
  label.className = 'ai-name';
  label.textContent = name;
  const info = document.createElement('span');
  info.className = 'ai-detail';
  info.textContent = detail;
  button.append(aiDot(item.state === 'attention' ? ATTENTION_COLOR : getAiToolColor(id)), label, info);
  return button;
}

function toolChip(tool) {
  const id = typeof tool.id === 'string' ? tool.id : '';
  const name = typeof tool.name === 'string' ? tool.name : id;
  const enabled = tool.enabled !== false;
  const installed = tool.installed === true;
  const chip = document.createElement('button');
  chip.type = 'button';
  chip.className = 'ai-tool-chip';
  chip.classList.toggle('on', enabled);
  chip.classList.toggle('is-installed', installed);
  chip.dataset.act = 'ai-tool-toggle';
  chip.dataset.aiId = id;
  chip.setAttribute('role', 'menuitemcheckbox');
  chip.setAttribute('aria-checked', String(enabled));
  chip.title = `${name}（${installed ? '本机已检测到' : '未检测到'} · 点击${enabled ? '关闭' : '开启'}监控）`;
  const color = nonBlank(tool.color) ? tool.color : getAiToolColor(id);
  const label = document.createElement('span');
  label.textContent = nonBlank(tool.shortName) ? tool.shortName : name;
  chip.append(aiDot(enabled ? color : 'currentColor'), label);
  return chip;
}

function drawAi(root, s) {
  const count = Number.isFinite(s.aiCount) ? s.aiCount : 0;
  const badge = part(root, 'ai-menu-count');
  badge.hidden = count <= 0;
  badge.textContent = String(count);
  badge.classList.toggle('working', s.aiWorkingOnly === true);

  const list = part(root, 'ai-menu-list');
  const active = part(root, 'ai-active-list');
  const grid = part(root, 'ai-tools-grid');
  if (togglesOf(s).ai === false) {
    list.hidden = true;
    active.hidden = true;
    active.replaceChildren();
    grid.hidden = true;
    return;
  }
  list.hidden = false;
  const items = Array.isArray(s.aiItems) ? s.aiItems.filter(isRecord) : [];
  active.hidden = items.length === 0;
  active.replaceChildren(...items.map(activeItemButton));

  const tools = toolsOf(s);
  const enabled = tools.filter((t) => t.enabled !== false).length;
  const installed = tools.filter((t) => t.installed === true).length;
  part(root, 'ai-tools-summary').textContent = `监控子项 · ${enabled}/${tools.length}`;
  part(root, 'ai-tools-hint').textContent = installed ? `已检 ${installed} 款` : '单独开关';
  grid.replaceChildren(...tools.map(toolChip));
}

// The panels' open states and the import hint.
export function drawPanels(root, s) {
  const moreOpen = s.menuMoreOpen === true;
  part(root, 'menu-more').hidden = !moreOpen;
  part(root, 'menu-more-toggle').setAttribute('aria-expanded', String(moreOpen));
  const importOpen = s.menuImportOpen === true;
  part(root, 'workshop-import-panel').hidden = !importOpen;
  part(root, 'ws-import-toggle').setAttribute('aria-expanded', String(importOpen));
  const hint = part(root, 'ws-imp-hint');
  const text = nonBlank(s.menuImportHint) ? s.menuImportHint : '';
  hint.textContent = text || DEFAULT_IMPORT_HINT;
  hint.classList.toggle('is-err', !!text && s.menuImportHintErr === true);
  const gridOpen = s.menuAiToolsOpen === true;
  part(root, 'ai-tools-grid').hidden = !gridOpen || part(root, 'ai-menu-list').hidden;
  part(root, 'ai-tools-toggle').setAttribute('aria-expanded', String(gridOpen));
}

// Draws a menu state snapshot (panels included) into the mounted menu `root`.
export function drawMenu(root, s) {
  const info = isRecord(s.updateInfo) ? s.updateInfo : {};
  const available = info.available === true;

  const pill = part(root, 'app-version');
  pill.textContent = `v${nonBlank(s.appVersion) ? s.appVersion.trim() : DEFAULT_APP_VERSION}`;
  pill.classList.toggle('has-update', available);
  pill.title =
    available && nonBlank(info.version) ? `发现新版本 v${info.version.trim()}，点击立即升级` : '点击检查版本更新';

  drawSkinPicker(root, s);

  const scale = Number.isFinite(s.scale) ? s.scale : 1;
  part(root, 'scale-value').textContent = `${Math.round(scale * 100)}%`;
  part(root, 'size-down').disabled = s.canSizeDown === false;
  part(root, 'size-up').disabled = s.canSizeUp === false;

  const toggles = togglesOf(s);
  for (const el of root.querySelectorAll('[data-toggle]')) {
    const key = el.dataset.toggle;
    const on = key === 'ai' ? toggles.ai !== false : toggles[key] === true;
    el.classList.toggle('on', on);
    el.setAttribute('aria-checked', String(on));
  }

  const enc = encourageOf(s);
  for (const el of root.querySelectorAll('[data-encourage-mode]')) {
    const on = el.dataset.encourageMode === enc.mode;
    el.classList.toggle('active', on);
    el.setAttribute('aria-checked', String(on));
  }
  const breakBtn = part(root, 'encourage-break-btn');
  breakBtn.classList.toggle('on', enc.breakReminder);
  breakBtn.setAttribute('aria-checked', String(enc.breakReminder));
  breakBtn.classList.toggle('is-muted', enc.mode !== 'gentle');
  breakBtn.title =
    enc.mode === 'gentle' ? '连续专注满 50 分钟后在停顿间隙温柔提醒喝水休息' : '需先将暖心鼓励设为「温柔开启」才会生效';

  const theme = typeof s.customThemeName === 'string' ? s.customThemeName.trim() : '';
  part(root, 'menu-theme-reset').hidden = !theme;
  part(root, 'theme-label').textContent = theme ? `主题：${theme}` : '导入角色 / 主题文件';
  part(root, 'theme-kbd').textContent = theme ? '已应用' : 'JSON';

  drawAi(root, s);
  drawPanels(root, s);

  const update = part(root, 'menu-update');
  const label = updateButtonLabel(info);
  update.classList.toggle('update-ready', available);
  part(root, 'update-badge').hidden = !available;
  part(root, 'update-label').textContent = label;
  update.title = label;

  part(root, 'menu-perm').hidden = s.permission === true;
}
