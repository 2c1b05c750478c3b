// The self-updater of the real program against HTTPS release servers on loopback (a test CA, a
// test signing key), on an X server of its own (Xvfb). The program is installed the way
// `make install` installs it, into a temporary prefix beside a file of another program; it is
// nimbalo_e2e, the build that reads NIMBALO_TEST_UPDATER to find the suite's servers and key.
// It runs with the $APPIMAGE of another AppImage in its environment and the root folder as its
// $APPDIR, as when started from that program's terminal. A window of the suite's own
// (updater-pages/driver.html) sends the page commands and keeps the updater's events; the main
// window shows an empty page instead of the pet.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';
import { startCollector } from './support/collector.js';
import { runApp } from './support/headless-app.js';
import { have, startXvfb, appEnv } from './support/xvfb.js';
import { removeWorkDir } from './support/work-dir.js';
import { updateButtonLabel, updateInfoAfterFailure, updateInfoFromProgress, updateInfoFromStatus } from '../../web/menu-state.js';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const program = path.join(root, 'build/nimbalo_e2e');
const DRIVER = 'updater'; // a label the grants know and that nothing opens on its own
const HOSTS = ['download.test', 'mirror-a.test', 'mirror-b.test', 'github.test'];
const PLATFORM = { x64: 'linux-x86_64', arm64: 'linux-aarch64' }[process.arch] ?? 'linux-unknown';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const x = have('python3') && have('openssl') && fs.existsSync(program) ? await startXvfb() : null;
const skip = x ? false : 'needs Xvfb, python3, openssl and build/nimbalo_e2e';
if (skip) console.log(`# updater suite skipped: ${skip}`);
let collector;
let work;
let server;
let key;

// ---- release files ------------------------------------------------------------------------------

// A minisign key pair: the configuration's Base64 of the public-key file, and a signer of
// prehashed signatures carrying `comment` as the trusted comment.
function makeKey() {
  const { publicKey, privateKey } = crypto.generateKeyPairSync('ed25519');
  const id = crypto.randomBytes(8);
  const raw = Buffer.from(publicKey.export({ format: 'jwk' }).x, 'base64url');
  const b64 = (b) => Buffer.from(b).toString('base64');
  const file = `untrusted comment: minisign public key\n${b64(Buffer.concat([Buffer.from('Ed'), id, raw]))}\n`;
  return {
    pubkey: b64(file),
    sign(data, comment) {
      const hash = crypto.createHash('blake2b512').update(data).digest();
      const sig = crypto.sign(null, hash, privateKey);
      const global = crypto.sign(null, Buffer.concat([sig, Buffer.from(comment)]), privateKey);
      return b64(
        `untrusted comment: signature from the suite's key\n${b64(Buffer.concat([Buffer.from('ED'), id, sig]))}\n` +
          `trusted comment: ${comment}\n${b64(global)}\n`,
      );
    },
  };
}

const comment = (version) => `timestamp:1700000000\tfile:nimbalo-${version}-${PLATFORM}.tar.gz\thashed`;

// A gzip-compressed tar of the files in `dir` (GNU tar, names as given).
function tarGz(name, dir, entries) {
  const out = path.join(work, name);
  const r = spawnSync('tar', ['-czf', out, '-C', dir, ...entries]);
  assert.equal(r.status, 0, String(r.stderr));
  return out;
}

// The next version: a program that notes where it was started and with what.
function nextVersion() {
  const dir = fs.mkdtempSync(path.join(work, 'next-'));
  fs.writeFileSync(path.join(dir, 'nimbalo'), `#!/bin/sh\necho "$0 $*" > '${path.join(work, 'started')}'\n`, { mode: 0o755 });
  return dir;
}

function manifest(version, url, signature) {
  const file = path.join(work, `latest-${crypto.randomUUID()}.json`);
  fs.writeFileSync(file, JSON.stringify({ version, notes: '- next', platforms: { [PLATFORM]: { url, signature } } }));
  return file;
}

// What the release server answers, by "<host><path>".
function serve(table) {
  fs.writeFileSync(`${server.table}.next`, JSON.stringify(table));
  fs.renameSync(`${server.table}.next`, server.table);
}

// The manifest of `version` on the official server, its archive there and on every route to the
// same file on GitHub.
function release(version, archive, signature, answer = {}) {
  const file = `nimbalo-${version}.tar.gz`;
  const official = `download.test/releases/v${version}/${file}`;
  const twin = `github.test/nimbalo-dev/nimbalo/releases/download/v${version}/${file}`;
  const served = { file: archive, ...answer };
  serve({
    'download.test/latest/latest.json': { file: manifest(version, `https://${official}`, signature) },
    [official]: served,
    [`mirror-a.test/https://${twin}`]: served,
    [`mirror-b.test/https://${twin}`]: served,
    [twin]: served,
  });
}

function startServer() {
  const run = (args) => assert.equal(spawnSync('openssl', args, { cwd: work }).status, 0, args.join(' '));
  fs.writeFileSync(path.join(work, 'san.cnf'), `subjectAltName=${HOSTS.map((h) => `DNS:${h}`).join(',')}\n`);
  const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes'];
  run(['req', '-x509', ...ec, '-keyout', 'ca.key', '-out', 'ca.pem', '-days', '2', '-subj', '/CN=Nimbalo Test CA']);
  run(['req', ...ec, '-keyout', 'server.key', '-out', 'server.csr', '-subj', '/CN=download.test']);
  run(['x509', '-req', '-in', 'server.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial',
       '-out', 'server.pem', '-days', '2', '-extfile', 'san.cnf']);
  const table = path.join(work, 'routes.json');
  fs.writeFileSync(table, '{}');
  const proc = spawn('python3', [path.join(root, 'tests/e2e/support/release-server.py'),
                                 path.join(work, 'server.pem'), path.join(work, 'server.key'), table],
                     { stdio: ['pipe', 'pipe', 'inherit'] });
  return new Promise((resolve) => {
    readline.createInterface({ input: proc.stdout }).once('line', (port) => resolve({ proc, table, port: Number(port) }));
  });
}

// ---- the installed program ----------------------------------------------------------------------

const prefix = () => path.join(work, 'prefix');
const installed = () => path.join(prefix(), 'bin/nimbalo');
const foreignAppImage = () => path.join(work, 'apps/Editor.AppImage');

// Every file below the folder with its contents (the stage folders of an installation included).
function tree(dir) {
  const out = {};
  for (const name of fs.readdirSync(dir, { recursive: true })) {
    const p = path.join(dir, name);
    const st = fs.lstatSync(p);
    out[name] = st.isFile() ? crypto.createHash('sha256').update(fs.readFileSync(p)).digest('hex') : st.isSymbolicLink() ? `-> ${fs.readlinkSync(p)}` : 'folder';
  }
  return out;
}

function startApp(extra = {}, file = installed()) {
  const env = appEnv(x, path.join(work, 'home'), {
    NIMBALO_TEST_PAGES: path.join(work, 'pages'),
    NIMBALO_TEST_WINDOWS: `${DRIVER}=driver.html`,
    NIMBALO_TEST_UPDATER: path.join(work, 'updater.json'),
    APPIMAGE: foreignAppImage(),
    APPDIR: '/',
    TMPDIR: path.join(work, 'tmp'),
    ...extra,
  });
  for (const k of ['NIMBALO_UPDATE_MIRROR', 'TAPPIX_UPDATE_MIRROR']) delete env[k];
  return runApp(file, env);
}

// The program, once its driver window has said it is ready.
async function startReadyApp(extra, file) {
  const from = collector.reports.length;
  const app = startApp(extra, file);
  try {
    await collector.wait(DRIVER, 'ready', from, 60000);
  } catch (err) {
    await app.stop();
    throw new Error(`${err.message}\n${app.output()}`);
  }
  return app;
}

// Sends one order to the driver window and gives its answer ({ok} or {err}).
async function order(o, ms = 120000) {
  const from = collector.reports.length;
  collector.order(DRIVER, o);
  return (await collector.wait(DRIVER, `done:${o.do}`, from, ms)).data;
}
const invoke = (cmd, args = {}) => order({ do: 'invoke', cmd, args });

// The control centre's update row after the updater's events since the last call, folded the way
// the pet page folds them (from `info`, the record before them).
async function updateRow(info) {
  for (const { event, payload } of (await order({ do: 'events' })).ok) {
    if (event === 'update-status') info = updateInfoFromStatus(payload) ?? info;
    if (event === 'update-progress') info = updateInfoFromProgress(info, payload);
    if (event === 'update-failed') info = updateInfoAfterFailure(info);
  }
  return { info, label: updateButtonLabel(info) };
}

async function until(ok, what, ms = 60000) {
  const deadline = Date.now() + ms;
  while (!ok()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

before(async () => {
  if (skip) return;
  collector = await startCollector();
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'nimbalo-updater-'));
  for (const d of ['home', 'tmp', 'pages', 'apps/.mount_Editor']) fs.mkdirSync(path.join(work, d), { recursive: true });
  fs.copyFileSync(path.join(root, 'tests/e2e/updater-pages/driver.html'), path.join(work, 'pages/driver.html'));
  fs.copyFileSync(path.join(root, 'tests/e2e/gtk-pages/harness.js'), path.join(work, 'pages/harness.js'));
  // no pet page: its own update check a few seconds after start would race the suite's
  fs.writeFileSync(path.join(work, 'pages/index.html'), '<!doctype html><meta charset="utf-8"><title>no pet</title>');
  fs.writeFileSync(path.join(work, 'pages/report.json'),
                   JSON.stringify({ report: `${collector.base}/report`, orders: `${collector.base}/orders` }));
  fs.writeFileSync(foreignAppImage(), '#!/bin/sh\necho another program\n', { mode: 0o755 });

  server = await startServer();
  key = makeKey();
  fs.writeFileSync(path.join(work, 'updater.json'), JSON.stringify({
    officialOrigin: 'https://download.test',
    githubOrigin: 'https://github.test/',
    releaseRepo: 'nimbalo-dev/nimbalo',
    mirrorPrefixes: ['https://mirror-a.test/', 'https://mirror-b.test/'],
    pubkey: key.pubkey,
    caFile: path.join(work, 'ca.pem'),
    connectTo: HOSTS.map((h) => `${h}:443:127.0.0.1:${server.port}`),
  }));

  const r = spawnSync(path.join(root, 'scripts/install.sh'), [prefix(), program], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  fs.writeFileSync(path.join(prefix(), 'bin/other-tool'), '#!/bin/sh\necho a neighbour\n', { mode: 0o755 });
});

after(async () => {
  server?.proc.stdin.end();
  await collector?.close();
  if (x) x.proc.kill('SIGTERM');
  await removeWorkDir(work);
});

// ---- the suite ----------------------------------------------------------------------------------

test('refused releases change nothing: a rollback, a link chain, an oversized download', { skip, timeout: 300000 }, async () => {
  const before = tree(prefix());
  const next = nextVersion();
  fs.symlinkSync('..', path.join(next, 'up'));
  fs.symlinkSync('up/../victim', path.join(next, 'e'));
  const genuine = tarGz('genuine.tar.gz', nextVersion(), ['nimbalo']);
  const cases = [
    // an older archive, genuinely signed, offered as a newer version
    ['9.9.9', genuine, key.sign(fs.readFileSync(genuine), comment('1.0.0')), {},
     /^安装包下载或校验失败: signature check failed: the signature is for nimbalo-1\.0\.0-/],
    ['1.7.0', tarGz('chain.tar.gz', next, ['up', 'e', 'nimbalo']), null, {}, /^更新包中有应用程序以外的内容: up$/],
    ['1.7.0', genuine, null, { length: 600 * 1024 * 1024 }, /^安装包下载或校验失败: download larger than 536870912 bytes$/],
  ];
  const app = await startReadyApp();
  try {
    let row = await updateRow(null);
    for (const [version, archive, signature, answer, error] of cases) {
      release(version, archive, signature ?? key.sign(fs.readFileSync(archive), comment(version)), answer);
      const info = (await invoke('check_for_update')).ok;
      assert.equal(info.version, version, JSON.stringify(info));
      const reply = await invoke('install_update');
      assert.match(String(reply.err), error);
      assert.deepEqual(tree(prefix()), before);
      assert.deepEqual(fs.readdirSync(path.join(work, 'tmp')), []);
      // the control centre leaves its installing state (once at 100 %) and offers the release again
      row = await updateRow(row.info);
      assert.equal(row.info.installing, false, JSON.stringify(row.info));
      assert.equal(row.label, `升级到 v${version}`);
    }
    assert.ok(!fs.existsSync(path.join(work, 'victim')));
    assert.ok(!fs.existsSync(path.join(work, 'started')));
  } finally {
    const end = await app.stop();
    assert.ok(end.code === 0 || end.signal === 'SIGTERM', `the app ended with ${JSON.stringify(end)}\n${app.output()}`);
  }
});

test('killed during a download, the old program still starts and its stage is cleared', { skip, timeout: 300000 }, async () => {
  const before = tree(prefix());
  const archive = tarGz('stalled.tar.gz', nextVersion(), ['nimbalo']);
  release('1.7.0', archive, key.sign(fs.readFileSync(archive), comment('1.7.0')), { stall_after: 100 });
  const stages = () => fs.readdirSync(path.join(prefix(), 'bin')).filter((n) => n.startsWith('.nimbalo-update-'));
  let app = await startReadyApp();
  try {
    collector.order(DRIVER, { do: 'invoke', cmd: 'install_update', args: {} }); // never answers
    const partial = () => {
      const files = stages().map((s) => path.join(prefix(), 'bin', s, 'release.tar.gz'));
      return files.length === 1 && fs.existsSync(files[0]) && fs.statSync(files[0]).size > 0;
    };
    await until(partial, 'a download into the stage beside the program');
    app.proc.kill('SIGKILL');
    await app.exited;
    assert.ok(partial());
    const outsideStage = Object.fromEntries(Object.entries(tree(prefix())).filter(([n]) => !n.startsWith('bin/.nimbalo-update-')));
    assert.deepEqual(outsideStage, before);

    app = await startReadyApp();
    assert.deepEqual(stages(), []);
    assert.deepEqual(tree(prefix()), before);
  } finally {
    await app.stop();
  }
});

// Makes the folder unwritable for this process (root included) until the returned undo runs;
// null when this system has no way to.
function lockFolder(dir) {
  fs.chmodSync(dir, 0o555);
  try {
    fs.accessSync(dir, fs.constants.W_OK);
  } catch {
    return () => fs.chmodSync(dir, 0o755);
  }
  // root writes anywhere but into an immutable folder
  if (spawnSync('chattr', ['+i', dir]).status === 0) {
    return () => {
      spawnSync('chattr', ['-i', dir]);
      fs.chmodSync(dir, 0o755);
    };
  }
  fs.chmodSync(dir, 0o755);
  return null;
}

test('with a program folder it cannot write and nothing to show a folder, the program stays and says where the new one is', { skip, timeout: 300000 }, async () => {
  const before = tree(prefix());
  const next = nextVersion();
  const archive = tarGz('saved.tar.gz', next, ['nimbalo']);
  release('1.7.0', archive, key.sign(fs.readFileSync(archive), comment('1.7.0')));
  // an xdg-open that finds nothing to open a folder with, as on a system without a desktop
  const tools = fs.mkdtempSync(path.join(work, 'tools-'));
  fs.writeFileSync(path.join(tools, 'xdg-open'), `#!/bin/sh\necho "$@" > '${path.join(tools, 'asked')}'\nexit 3\n`, { mode: 0o755 });
  const unlock = lockFolder(path.join(prefix(), 'bin'));
  if (!unlock) return; // neither permissions nor file attributes hold this folder
  let app;
  try {
    app = await startReadyApp({ PATH: `${tools}:${process.env.PATH}` });
    assert.equal((await invoke('check_for_update')).ok.message, '发现新版本 v1.7.0');
    const reply = await invoke('install_update');
    const text = String(reply.err);
    const saved = text.split('\n')[1];
    assert.match(text, /^新版本已保存在：\n/);
    assert.match(text, /未能自动安装（无法写入程序所在的文件夹 .*\/bin: .*），也未能打开它所在的文件夹（xdg-open exited with status 3）/);
    assert.equal(fs.readFileSync(saved, 'utf8'), fs.readFileSync(path.join(next, 'nimbalo'), 'utf8'));
    assert.equal(path.dirname(path.dirname(saved)), path.join(work, 'tmp'));
    assert.equal(fs.readFileSync(path.join(tools, 'asked'), 'utf8'), `${path.dirname(saved)}\n`);
    // still running, and the release can be installed again
    const snapshot = (await invoke('get_updater_snapshot')).ok;
    assert.equal(snapshot.installing, false);
    assert.equal((await invoke('get_updater_snapshot')).ok.info.available, true);
    assert.equal(app.proc.exitCode, null, app.output());
    assert.deepEqual(tree(prefix()), before);
    assert.ok(!fs.existsSync(path.join(work, 'started')));
    // every retry ("重试") leaves its own copy in place of the earlier ones
    for (let retry = 0; retry < 2; retry++) {
      const again = String((await invoke('install_update')).err).split('\n')[1];
      assert.notEqual(again, saved);
      assert.deepEqual(fs.readdirSync(path.join(work, 'tmp')), [path.basename(path.dirname(again))]);
      assert.equal(fs.readFileSync(again, 'utf8'), fs.readFileSync(path.join(next, 'nimbalo'), 'utf8'));
    }
    fs.rmSync(path.join(work, 'tmp'), { recursive: true });
    fs.mkdirSync(path.join(work, 'tmp'));
  } finally {
    unlock();
    await app?.stop();
  }
});

// A copy of the program at `file` (its folder made), beside nothing else.
function placeProgram(file) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.copyFileSync(program, file);
  fs.chmodSync(file, 0o755);
}

test('a program whose name ends in " (deleted)" replaces itself, not the program of the shorter name', { skip, timeout: 300000 }, async () => {
  const bin = path.join(work, 'odd/bin');
  const odd = path.join(bin, 'nimbalo (deleted)');
  const other = path.join(bin, 'nimbalo');
  placeProgram(odd);
  fs.writeFileSync(other, '#!/bin/sh\necho another program\n', { mode: 0o755 });
  const next = nextVersion();
  const archive = tarGz('odd.tar.gz', next, ['nimbalo']);
  release('1.7.0', archive, key.sign(fs.readFileSync(archive), comment('1.7.0')));
  const app = await startReadyApp({}, odd);
  try {
    assert.equal((await invoke('check_for_update')).ok.message, '发现新版本 v1.7.0');
    assert.deepEqual(await invoke('install_update'), { ok: null });
    assert.equal((await app.exited).code, 0, app.output());
    await until(() => fs.existsSync(path.join(work, 'started')), 'the new version to start', 30000);
    assert.equal(fs.readFileSync(path.join(work, 'started'), 'utf8'), `${odd} \n`);
    assert.equal(fs.readFileSync(odd, 'utf8'), fs.readFileSync(path.join(next, 'nimbalo'), 'utf8'));
    assert.equal(fs.readFileSync(other, 'utf8'), '#!/bin/sh\necho another program\n');
  } finally {
    await app.stop();
    fs.rmSync(path.join(work, 'started'), { force: true });
    fs.rmSync(path.join(work, 'odd'), { recursive: true });
  }
});

test('a program deleted while it runs, another program in its place, installs nothing and says why', { skip, timeout: 300000 }, async () => {
  const file = path.join(work, 'gone/bin/nimbalo');
  placeProgram(file);
  const archive = tarGz('gone.tar.gz', nextVersion(), ['nimbalo']);
  release('1.7.0', archive, key.sign(fs.readFileSync(archive), comment('1.7.0')));
  const app = await startReadyApp({}, file);
  try {
    fs.rmSync(file);
    fs.writeFileSync(file, '#!/bin/sh\necho a newer program from elsewhere\n', { mode: 0o755 });
    assert.equal((await invoke('check_for_update')).ok.message, '发现新版本 v1.7.0');
    const reply = await invoke('install_update');
    assert.equal(reply.err, `正在运行的程序文件已不在 ${file}（已被删除或替换），未安装任何内容。请重新启动 Nimbalo 后再更新`);
    assert.equal(fs.readFileSync(file, 'utf8'), '#!/bin/sh\necho a newer program from elsewhere\n');
    assert.deepEqual(fs.readdirSync(path.dirname(file)), ['nimbalo']);
    assert.deepEqual(fs.readdirSync(path.join(work, 'tmp')), []);
    assert.equal(app.proc.exitCode, null, app.output());
    assert.ok(!fs.existsSync(path.join(work, 'started')));
  } finally {
    await app.stop();
    fs.rmSync(path.join(work, 'gone'), { recursive: true });
  }
});

// Whether this machine lets the suite bind a folder in a mount namespace of its own.
function canBindMount() {
  const dir = fs.mkdtempSync(path.join(work, 'probe-'));
  fs.mkdirSync(path.join(dir, 'a'));
  fs.mkdirSync(path.join(dir, 'b'));
  const r = spawnSync('unshare', ['-m', '--propagation', 'private', 'mount', '--bind', path.join(dir, 'a'), path.join(dir, 'b')]);
  fs.rmSync(dir, { recursive: true });
  return r.status === 0;
}

test('a plain folder bound at $APPDIR is no AppImage: the program there updates as a plain executable', { skip, timeout: 300000 }, async (t) => {
  if (!canBindMount()) return t.skip('no mount namespace with a bind mount here');
  const folder = path.join(work, 'bound/folder');
  const mount = path.join(work, 'bound/mnt');
  fs.mkdirSync(mount, { recursive: true });
  placeProgram(path.join(folder, 'nimbalo'));
  // started in a mount namespace of its own where the folder is bound at $APPDIR
  const start = path.join(work, 'bound/start');
  fs.writeFileSync(start, `#!/bin/sh\nexec unshare -m --propagation private sh -c 'mount --bind "$1" "$2" && exec "$2/nimbalo"' _ '${folder}' '${mount}'\n`, { mode: 0o755 });
  const foreign = fs.readFileSync(foreignAppImage(), 'utf8');
  const app = await startReadyApp({ APPDIR: mount }, start);
  try {
    // an AppImage release does not fit a plain executable, and the inherited $APPIMAGE is not ours
    const image = fs.mkdtempSync(path.join(work, 'image-'));
    fs.copyFileSync(path.join(nextVersion(), 'nimbalo'), path.join(image, 'Nimbalo-1.7.0-x86_64.AppImage'));
    const appimage = tarGz('bound-image.tar.gz', image, ['Nimbalo-1.7.0-x86_64.AppImage']);
    release('1.7.0', appimage, key.sign(fs.readFileSync(appimage), comment('1.7.0')));
    assert.equal((await invoke('check_for_update')).ok.message, '发现新版本 v1.7.0');
    assert.equal((await invoke('install_update')).err, '更新包中有应用程序以外的内容: Nimbalo-1.7.0-x86_64.AppImage');
    assert.equal(fs.readFileSync(foreignAppImage(), 'utf8'), foreign);

    const next = nextVersion();
    const archive = tarGz('bound.tar.gz', next, ['nimbalo']);
    release('1.7.0', archive, key.sign(fs.readFileSync(archive), comment('1.7.0')));
    assert.equal((await invoke('check_for_update')).ok.message, '发现新版本 v1.7.0');
    assert.deepEqual(await invoke('install_update'), { ok: null });
    assert.equal((await app.exited).code, 0, app.output());
    await until(() => fs.existsSync(path.join(work, 'started')), 'the new version to start', 30000);
    assert.equal(fs.readFileSync(path.join(work, 'started'), 'utf8'), `${path.join(mount, 'nimbalo')} \n`);
    assert.equal(fs.readFileSync(path.join(folder, 'nimbalo'), 'utf8'), fs.readFileSync(path.join(next, 'nimbalo'), 'utf8'));
    assert.equal(fs.readFileSync(foreignAppImage(), 'utf8'), foreign);
  } finally {
    await app.stop();
    fs.rmSync(path.join(work, 'started'), { force: true });
    fs.rmSync(path.join(work, 'bound'), { recursive: true });
  }
});

test('the installed program updates to the next version beside its neighbours and starts it', { skip, timeout: 300000 }, async () => {
  const before = tree(prefix());
  const next = nextVersion();
  const archive = tarGz('next.tar.gz', next, ['nimbalo']);
  release('1.7.0', archive, key.sign(fs.readFileSync(archive), comment('1.7.0')));
  const app = await startReadyApp();
  try {
    assert.equal((await invoke('check_for_update')).ok.message, '发现新版本 v1.7.0');
    assert.deepEqual(await invoke('install_update'), { ok: null });
    // this one quits, the new one starts from the same file
    assert.equal((await app.exited).code, 0, app.output());
    await until(() => fs.existsSync(path.join(work, 'started')), 'the new version to start', 30000);
    assert.equal(fs.readFileSync(path.join(work, 'started'), 'utf8'), `${installed()} \n`);

    // the program file holds the new version with the old one's permissions; nothing else changed
    assert.equal(fs.readFileSync(installed(), 'utf8'), fs.readFileSync(path.join(next, 'nimbalo'), 'utf8'));
    assert.equal(fs.statSync(installed()).mode & 0o777, 0o755);
    const { 'bin/nimbalo': _old, ...neighbours } = before;
    const { 'bin/nimbalo': _new, ...after } = tree(prefix());
    assert.deepEqual(after, neighbours);
    assert.equal(fs.readFileSync(foreignAppImage(), 'utf8'), '#!/bin/sh\necho another program\n');
    assert.deepEqual(fs.readdirSync(path.join(work, 'tmp')), []);
  } finally {
    await app.stop();
  }
});
