'use strict';
// The offline editing pack window in headless Chromium, with the command entry point stubbed:
// what each status shows and the actions the controls send.
const test = require('node:test');
const assert = require('node:assert/strict');
const { startServer } = require('./support/server');
const { launch } = require('./support/browser');
const { read } = require('./support/pages');

const MB = 1048576;
let app;
let browser;

test.before(async () => {
  app = await startServer({ tls: false });
  app.html('/enginepack.html', read('dist/enginepack.html'));
  app.routes.set('/enginepack.js', (req, res) => {
    res.writeHead(200, { 'content-type': 'text/javascript' });
    res.end(read('dist/enginepack.js'));
  });
  browser = await launch();
});

test.after(async () => {
  await browser.close();
  await app.close();
});

// The page with a stub that answers every call with window.__status and records the calls.
async function open(status, { colorScheme = 'light' } = {}) {
  const page = await browser.context.newPage();
  await page.emulateMedia({ colorScheme });
  await page.addInitScript((s) => {
    window.__status = s;
    window.__calls = [];
    window.__QM_INVOKE__ = (name, args) => {
      window.__calls.push(name === 'engine_action' ? args.action : name);
      return Promise.resolve(window.__status);
    };
  }, status);
  await page.goto(app.origin + '/enginepack.html');
  await page.waitForFunction(() => document.getElementById('state').textContent !== 'Checking\u2026');
  return page;
}

const shown = (page) => page.evaluate(() => {
  const $ = (id) => document.getElementById(id);
  const visible = ['install', 'cancel', 'remove'].filter((b) => !$(b).hidden);
  return {
    state: $('state').textContent,
    tone: $('state').className,
    detail: $('detail').textContent,
    bar: $('bar').hidden ? null : $('fill').style.width,
    buttons: visible.map((b) => $(b).textContent),
    radios: [$('mode-local').checked, $('mode-server').checked, $('mode-local').disabled],
  };
});

const status = (install, more = {}) => Object.assign({ version: '26.04.4.2.1-1',
  platform: 'linux-x86_64', mode: 'ask', install, installed_bytes: 0, running: 'stopped',
  error: null }, more);

test('each state shows its lines, buttons and choices', async () => {
  const cases = [
    [status({ state: 'installed' }, { installed_bytes: 5.6 * MB, running: 'ready', mode: 'local' }),
      { state: 'Installed', tone: 'ok', detail: 'Version 26.04.4.2.1-1 \u00b7 6 MB on disk \u00b7 running',
        bar: null, buttons: ['Remove Pack'], radios: [true, false, false] }],
    [status({ state: 'installed' }, { running: 'starting' }),
      { state: 'Installed', tone: 'ok', detail: 'Version 26.04.4.2.1-1 \u00b7 starting',
        bar: null, buttons: ['Remove Pack'], radios: [false, false, false] }],
    [status({ state: 'downloading', done: 299.6 * MB, total: 300 * MB }, { mode: 'server' }),
      { state: 'Downloading\u2026', tone: '', detail: '300 MB of 300 MB (99%)', bar: '99%',
        buttons: ['Cancel'], radios: [false, true, false] }],
    [status({ state: 'downloading', done: 0, total: 0 }),
      { state: 'Downloading\u2026', tone: '', detail: 'Starting the download\u2026', bar: '0%',
        buttons: ['Cancel'], radios: [false, false, false] }],
    [status({ state: 'verifying' }),
      { state: 'Checking the download\u2026', tone: '', detail: '', bar: '100%', buttons: [],
        radios: [false, false, false] }],
    [status({ state: 'error', message: 'Download cancelled.' }),
      { state: 'Not installed', tone: 'bad', detail: 'Download cancelled.', bar: null,
        buttons: ['Try Again'], radios: [false, false, false] }],
    [status({ state: 'error' }),
      { state: 'Not installed', tone: 'bad', detail: 'The download failed.', bar: null,
        buttons: ['Try Again'], radios: [false, false, false] }],
    [status({ state: 'unsupported', message: 'Not here.' }, { mode: 'local' }),
      { state: 'Not available', tone: 'bad', detail: 'Not here.', bar: null, buttons: [],
        radios: [true, false, true] }],
    [status({ state: 'missing' }),
      { state: 'Not installed', tone: '', detail: 'About 440 MB download, about 450 MB on disk.',
        bar: null, buttons: ['Download Pack'], radios: [false, false, false] }],
  ];
  for (const [s, want] of cases) {
    const page = await open(s);
    assert.deepEqual(await shown(page), want, JSON.stringify(s.install));
    await page.close();
  }
});

test('controls send their actions; an answer without install is ignored', async () => {
  const page = await open(status({ state: 'missing' }, { mode: 'ask' }));
  await page.click('#install');
  await page.click('#mode-server');
  await page.click('#mode-local');
  await page.click('#close');
  const calls = await page.evaluate(() => window.__calls.filter((c) => c !== 'engine_status'));
  assert.deepEqual(calls, ['install', 'use_server', 'use_local', 'close']);
  // A push from the native side, then an answer without "install": the push stays.
  await page.evaluate(() => {
    window.__status = { mode: 'server' };
    window.__qmPack({ mode: 'local', version: 'v', install: { state: 'verifying' } });
  });
  await page.waitForTimeout(900);
  assert.equal((await shown(page)).state, 'Checking the download\u2026');
  // The status is asked for again 700 ms after each answer.
  const polls = await page.evaluate(() => window.__calls.filter((c) => c === 'engine_status').length);
  assert.ok(polls >= 2, `polls: ${polls}`);
  await page.close();
});

test('Remove leaves its question to the native side and shows no page dialog', async () => {
  const page = await open(status({ state: 'installed' }, { mode: 'local' }));
  const dialogs = [];
  page.on('dialog', (d) => {
    dialogs.push(d.message());
    d.dismiss().catch(() => {});
  });
  await page.click('#remove');
  await page.waitForFunction(() => window.__calls.includes('ask_remove'));
  const calls = await page.evaluate(() => window.__calls.filter((c) => c !== 'engine_status'));
  assert.deepEqual(calls, ['ask_remove']);
  assert.deepEqual(dialogs, []);
  await page.close();
});

test('follows the dark scheme and does nothing without the entry point', async () => {
  const page = await open(status({ state: 'error' }), { colorScheme: 'dark' });
  assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('state')).color),
    'rgb(255, 123, 114)');
  await page.close();
  const bare = await browser.context.newPage();
  await bare.goto(app.origin + '/enginepack.html');
  assert.equal(await bare.evaluate(() => document.getElementById('state').textContent), 'Checking\u2026');
  assert.equal(await bare.evaluate(() => typeof window.__qmPack), 'undefined');
  await bare.close();
});
