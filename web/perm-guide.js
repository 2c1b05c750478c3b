// The permission guide card: opens the settings together with a file manager window showing the
// app, checks whether input monitoring is granted, and offers a relaunch when the grant only
// takes effect after a restart.
import { currentWindow, emitTo, invoke, listen } from './shell.js';

const RECHECK_LABEL = '我已拖好 · 检测';
const RESTART_LABEL = '重启生效';
// Fixed markup only: nothing from outside ever reaches these strings.
const OPENED_HINT =
  '已同时打开「输入监控」与访达！把高亮的 <b>Nimbalo</b> 拖进列表（若原本已有旧的，先点左下角 <b>−</b> 删掉再拖）。';
const RESTART_HINT =
  'macOS 授权后通常需重启一次才能生效；确认已拖入并打开开关后，直接点右侧 <b>重启生效</b>。';

const $ = (id) => document.getElementById(id);
const hint = $('pg-hint');
const recheck = $('pg-recheck');
const ignore = () => {};
const closeGuide = () => invoke('close_permission_guide').catch(ignore);

let needsRestart = false;
let checking = false;

// The page lives as long as the window, which is only hidden between showings: whenever it is
// shown again, the button must be usable again with the label of the current step.
function resetButton() {
  recheck.disabled = false;
  recheck.textContent = needsRestart ? RESTART_LABEL : RECHECK_LABEL;
  recheck.classList.toggle('is-warn', needsRestart);
}

async function recheckPermission() {
  if (needsRestart) {
    recheck.disabled = true;
    recheck.textContent = '正在重启…';
    invoke('relaunch_app').catch(() => {
      recheck.disabled = false;
      recheck.textContent = RESTART_LABEL;
    });
    return;
  }
  recheck.disabled = true;
  recheck.textContent = '检测中…';
  checking = true;
  const granted = await invoke('accessibility_trusted').then((v) => v === true, () => false);
  checking = false;
  if (granted) {
    emitTo('main', 'pet-permission', { accessibility: true }).catch(ignore);
    await closeGuide();
    resetButton();
    return;
  }
  needsRestart = true;
  resetButton();
  hint.innerHTML = RESTART_HINT;
}

$('pg-open').addEventListener('click', () => {
  invoke('open_accessibility_settings').catch(ignore);
  hint.innerHTML = OPENED_HINT;
});
recheck.addEventListener('click', recheckPermission);
$('pg-close').addEventListener('click', closeGuide);
$('pg-head').addEventListener('mousedown', (e) => {
  if (e.button !== 0 || e.target.closest('button')) return;
  currentWindow().startDragging().catch(ignore);
});
document.addEventListener('visibilitychange', () => {
  if (document.visibilityState === 'visible' && !checking) resetButton();
});
listen('pet-permission', (e) => {
  if (e.payload?.accessibility === true) closeGuide();
});
