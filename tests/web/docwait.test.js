'use strict';
// The documents' waiting page in headless Chromium: what it shows for each configuration and
// each message of the native side.
const test = require('node:test');
const assert = require('node:assert/strict');
const { startServer } = require('./support/server');
const { launch } = require('./support/browser');
const { read } = require('./support/pages');

let app;
let browser;
const replaced = []; // local pages the waiting page went to

test.before(async () => {
  app = await startServer({ tls: false });
  app.html('/docwait.html', read('dist/docwait.html'));
  app.routes.set('/docwait.js', (req, res) => {
    res.writeHead(200, { 'content-type': 'text/javascript' });
    res.end(read('dist/docwait.js'));
  });
  browser = await launch();
  // The local host's page, as the page would reach it.
  await browser.context.route(/^http:\/\/127\.0\.0\.1:\d+\/desktop\/doc$/, (route) => {
    replaced.push(route.request().url());
    route.fulfill({ status: 200, contentType: 'text/html', body: '<title>local</title>' });
  });
});

test.after(async () => {
  await browser.close();
  await app.close();
});

async function open(config, { colorScheme = 'light' } = {}) {
  const page = await browser.context.newPage();
  await page.emulateMedia({ colorScheme });
  if (config !== undefined) {
    await page.addInitScript((c) => { window.__QUILLMARK_DOCWAIT__ = c; }, config);
  }
  await page.goto(app.origin + '/docwait.html');
  return page;
}

const texts = (page) => page.evaluate(() => ({
  title: document.title,
  heading: document.getElementById('heading').textContent,
  message: document.getElementById('message').textContent,
  status: document.getElementById('status').hidden ? null :
      document.getElementById('status').textContent,
}));

test('each configuration starts in its state', async () => {
  const cases = [
    [undefined, { title: 'Quillmark Docs', heading: 'Opening document',
      message: 'Connecting to Quillmark\u2026', status: null }],
    [{ name: 'Report.docx' }, { title: 'Report.docx \u2014 Quillmark Docs',
      heading: 'Opening Report.docx', message: 'Connecting to Quillmark\u2026', status: null }],
    [{ name: 7, route: 'wait' }, { title: 'Quillmark Docs', heading: 'Opening document',
      message: 'Preparing offline editing\u2026', status: null }],
    // Not exactly the local host's page: it stays and connects.
    [{ route: 'local', local_url: 'https://127.0.0.1:4711/desktop/doc' },
      { title: 'Quillmark Docs', heading: 'Opening document',
        message: 'Connecting to Quillmark\u2026', status: null }],
    [{ route: 'local', local_url: 'http://127.0.0.1:4711/desktop/doc/x' },
      { title: 'Quillmark Docs', heading: 'Opening document',
        message: 'Connecting to Quillmark\u2026', status: null }],
  ];
  for (const [config, want] of cases) {
    const page = await open(config);
    assert.deepEqual(await texts(page), want, JSON.stringify(config));
    await page.close();
  }
  const page = await open({ route: 'local', local_url: 'http://127.0.0.1:4711/desktop/doc' });
  await page.waitForURL('http://127.0.0.1:4711/desktop/doc');
  assert.ok(replaced.includes('http://127.0.0.1:4711/desktop/doc'));
  await page.close();
});

test('messages of the native side', async () => {
  const MB = 1048576;
  const cases = [
    [{ local: true }, { route: 'offline', pack: false, retry_s: 2 },
      { status: 'Editing needs an internet connection; your file is safe on disk.',
        message: 'To edit files on this computer without a connection, install the Offline ' +
            'Editing Pack (File > Offline Editing Pack) next time you are online. Retrying ' +
            'automatically\u2026' }],
    [{ local: true }, { route: 'offline', pack: true, retry_s: 4 },
      { status: 'Editing needs an internet connection; your file is safe on disk.',
        message: 'Quillmark is not reachable right now. Retrying automatically\u2026' }],
    [{}, { route: 'offline', pack: false, retry_s: 2 },
      { status: 'Editing needs an internet connection; your document is safe in Quillmark.',
        message: 'Quillmark is not reachable right now. Retrying automatically\u2026' }],
    [{ route: 'wait' }, { route: 'wait', status: { install: { state: 'downloading',
      done: 1.5 * MB, total: 440 * MB + 0.4 * MB } } },
      { status: null, message: 'Downloading the Offline Editing Pack: 2 of 440 MB (0%)' }],
    [{ route: 'wait' }, { route: 'wait', status: { install: { state: 'downloading',
      done: 299 * MB, total: 300 * MB } } },
      { status: null, message: 'Downloading the Offline Editing Pack: 299 of 300 MB (99%)' }],
    [{ route: 'wait' }, { route: 'wait', status: { install: { state: 'downloading', done: 5 } } },
      { status: null, message: 'Downloading the Offline Editing Pack\u2026' }],
    [{ route: 'wait' }, { route: 'wait', status: { install: { state: 'verifying' } } },
      { status: null, message: 'Checking the Offline Editing Pack\u2026' }],
    [{ route: 'wait' }, { route: 'wait', status: { install: { state: 'error', message: 'Bad pack.' } } },
      { status: null, message: 'Bad pack. Use File > Offline Editing Pack to try again.' }],
    [{ route: 'wait' }, { route: 'wait', status: { install: { state: 'error' } } },
      { status: null, message: 'The Offline Editing Pack could not be installed. Use File > ' +
          'Offline Editing Pack to try again.' }],
    [{ route: 'wait' }, { route: 'wait', status: { install: { state: 'missing' } } },
      { status: null, message: 'Choose how to edit this file\u2026' }],
    [{ route: 'wait' }, { route: 'wait', status: { install: { state: 'installed' } } },
      { status: null, message: 'Preparing offline editing\u2026' }],
    [{ route: 'wait' }, { route: 'local', url: 'http://127.0.0.1:9/desktop/doc?x' },
      { status: null, message: 'Preparing offline editing\u2026' }],
  ];
  for (const [config, msg, want] of cases) {
    const page = await open(config);
    await page.evaluate((m) => window.__qmEngine && window.__qmEngine(m), msg);
    const got = await texts(page);
    assert.deepEqual({ status: got.status, message: got.message }, want, JSON.stringify(msg));
    await page.close();
  }
  // Offline, then the server again: the bar goes and it connects.
  const page = await open({});
  await page.evaluate(() => window.__qmEngine({ route: 'offline', pack: true, retry_s: 2 }));
  await page.evaluate(() => window.__qmEngine({ route: 'server' }));
  assert.deepEqual(await texts(page), { title: 'Quillmark Docs', heading: 'Opening document',
    message: 'Connecting to Quillmark\u2026', status: null });
  await page.evaluate(() => window.__qmEngine({ route: 'local', url: 'http://127.0.0.1:5/desktop/doc' }));
  await page.waitForURL('http://127.0.0.1:5/desktop/doc');
  await page.close();
});

test('follows the dark scheme', async () => {
  const page = await open({ name: 'A.docx' }, { colorScheme: 'dark' });
  const bg = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
  assert.equal(bg, 'rgb(30, 30, 30)');
  await page.close();
});
