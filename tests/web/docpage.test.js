'use strict';
// The document-window script on the stand-in service's document host page, with a recording
// stand-in for the native commands: the four kinds of boot, error texts, the sign-in retry, a
// foreign editor address, a second injection, saving, write-backs, exports and release. Pages of
// the local host are served by a loopback server of the test's own that hands every request on
// to the stand-in.
const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const http = require('node:http');
const https = require('node:https');
const zlib = require('node:zlib');
const { read } = require('./support/pages');
const { startStandin } = require('./support/standin');
const { launch, stubInvoke, calls } = require('./support/browser');
const { until } = require('./support/wait');

const H = '0123456789abcdef0123456789abcdef';
const OFFICE = '0123456789abcdef0123456789abcdef';
let standin;
let port;
let ca;
let browser;
let local;

// The local host as the page meets it: http on 127.0.0.1, each request handed on to the stand-in
// with the session cookie. It records what it was asked, and holds requests that `hold` picks
// until the test lets them go.
function startLocalHost() {
  const seen = [];
  const held = [];
  const host = { seen, held, hold: null };
  const server = http.createServer((req, res) => {
    seen.push({ method: req.method, path: req.url, handle: req.headers['x-doc-handle'] || null });
    const forward = () => {
      const headers = { ...req.headers, host: `localhost:${port}`, cookie: 'qmk_session=test' };
      const out = https.request({ host: '127.0.0.1', port, servername: 'localhost', ca,
        method: req.method, path: req.url, headers }, (answer) => {
        res.writeHead(answer.statusCode, answer.headers);
        answer.pipe(res);
      });
      out.on('error', () => res.destroy());
      req.pipe(out);
    };
    if (host.hold && host.hold(req)) held.push(forward);
    else forward();
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => {
    host.origin = `http://127.0.0.1:${server.address().port}`;
    host.close = () => new Promise((r) => {
      server.closeAllConnections();
      server.close(r);
    });
    resolve(host);
  }));
}

test.before(async () => {
  standin = await startStandin();
  ({ port, ca } = standin);
  browser = await launch();
  local = await startLocalHost();
});

test.after(async () => {
  if (local) await local.close();
  if (browser) await browser.close();
  if (standin) standin.stop();
});

function control(name) {
  return new Promise((resolve, reject) => {
    https.get({ host: '127.0.0.1', port, servername: 'localhost', path: '/__standin/' + name, ca,
      headers: { host: `localhost:${port}` } }, (res) => {
      let data = '';
      res.on('data', (d) => (data += d));
      res.on('end', () => resolve(JSON.parse(data || 'null')));
    }).on('error', reject);
  });
}

const origin = () => `https://localhost:${port}`;
const script = () => read('src/docs/page/doc_window.js')
  .split('__HANDLE__').join(H)
  .split('__PLATFORM__').join('linux')
  .split('__LOCAL_ORIGIN__').join(local.origin)
  .split('__SERVICE_HOST__').join(`localhost:${port}`)
  .split('/*__ASSISTANT__*/').join('');

async function docPage({ info, answers = {}, signedIn = true, twice = false, clock = false,
  path: at = '/desktop/doc', onLocalHost = false, onLine = true }) {
  const context = browser.context;
  await context.clearCookies();
  if (signedIn) {
    await context.addCookies([{ name: 'qmk_session', value: 'test', domain: 'localhost', path: '/',
      secure: true, httpOnly: true, sameSite: 'Lax' }]);
  }
  const page = await context.newPage();
  if (clock) {
    // Paused before the page loads: its timers run only when the test runs the clock.
    const t0 = Date.parse('2026-06-01T08:00:00Z');
    await page.clock.install({ time: t0 });
    await page.clock.pauseAt(t0 + 3600 * 1000);
  }
  await page.addInitScript(stubInvoke, {
    doc_info: { value: info },
    doc_session: { error: 'unavailable' },
    doc_state: { value: null },
    doc_linked: { value: null },
    ...answers,
  });
  if (!onLine) {
    await page.addInitScript(() => Object.defineProperty(navigator, 'onLine', { get: () => false }));
  }
  await page.addInitScript({ content: script() });
  if (twice) await page.addInitScript({ content: script() });
  await page.goto((onLocalHost ? local.origin : origin()) + at);
  return page;
}

const coverText = (page) => page.evaluate(() => {
  const c = document.getElementById('qm-cover');
  return c && !c.hidden ? c.innerText : null;
});
const loaded = (page) => until(async () => (await calls(page, 'doc_state'))
  .some((c) => c.args.loaded === true), { what: 'the editor loaded' });

function info(kind, extra = {}) {
  return { kind, id: null, name: 'Report.docx', ext: 'docx', server_id: null, can_write: true,
    disk_version: 0, ...extra };
}

test('four kinds of boot reach the editor', async () => {
  const bytes = Buffer.from('PK\u0003\u0004 local bytes');
  const sha = crypto.createHash('sha256').update(bytes).digest('hex');
  const emptySha = crypto.createHash('sha256').update(Buffer.alloc(0)).digest('hex');
  const cases = [
    ['office', info('office', { id: OFFICE }), {}],
    ['vault', info('vault', { id: 'plan-2027', name: 'Plan 2027.pptx', ext: 'pptx' }), {}],
    ['local', info('local'), { doc_read_local: { value: bytes.toString('base64') } }],
    ['new', info('new', { name: 'Untitled document.docx' }), {}],
  ];
  for (const [kind, i, answers] of cases) {
    const before = (await control('docs')).links.length;
    const page = await docPage({ info: i, answers });
    await loaded(page);
    assert.equal(await coverText(page), null, kind);
    const frame = page.frames().find((f) => f.name().startsWith('qm-editor-'));
    assert.ok(frame, kind);
    assert.equal(await frame.evaluate(() => document.getElementById('token').textContent)
      .then((t) => t.startsWith('tok-')), true, kind);
    const state = await control('docs');
    if (kind === 'local' || kind === 'new') {
      const link = state.links[state.links.length - 1];
      assert.equal(state.links.length, before + 1, kind);
      assert.equal(link.sha256, kind === 'local' ? sha : emptySha, kind);
      const linked = await calls(page, 'doc_linked');
      assert.equal(linked.length, 1, kind);
      assert.equal(linked[0].args.version, 1);
      assert.match(linked[0].args.id, /^[0-9a-f]{32}$/);
    } else {
      assert.equal(state.links.length, before, kind);
      assert.equal((await calls(page, 'doc_linked')).length, 0, kind);
    }
    if (kind === 'office') {
      assert.equal(await page.title(), 'Report.docx \u2014 Quillmark Docs');
      // The editor's messages: modified goes to the native side; only the frame's own count.
      await frame.evaluate(() => window.__editor.modified(true));
      await until(async () => (await calls(page, 'doc_state')).some((c) => c.args.modified === true),
        { what: 'modified' });
      await page.evaluate(() => window.postMessage(JSON.stringify({ MessageId: 'UI_Close',
        Values: {} }), location.origin));
      await new Promise((r) => setTimeout(r, 300));
      assert.equal((await calls(page, 'doc_command')).length, 0, 'a message not from the frame');
    }
    await page.close();
  }
});

test('errors show their texts on the cover', async () => {
  const cases = [
    ['open', 413, 'too_large', 'This file is larger than 50 MB, the most Quillmark Docs can open.'],
    ['open', 503, 'office_unavailable',
      'The document service is starting up or unavailable. Try again in a minute.'],
    ['open', 404, 'not_found', 'This document no longer exists.'],
    ['open', 400, 'password_protected', 'This file is password-protected.'],
    ['open', 500, 'odd_error', 'odd_error'],
  ];
  for (const [route, status, error, text] of cases) {
    await control(`docs-fail?route=${route}&status=${status}&error=${error}`);
    const page = await docPage({ info: info('office', { id: OFFICE }) });
    await until(() => coverText(page).then((t) => t && t.includes('Could not open the document')),
      { what: error });
    const shown = await coverText(page);
    assert.ok(shown.includes(text), `${error}: ${shown}`);
    assert.ok(shown.includes('Try again') && shown.includes('Close'), error);
    await page.close();
  }
});

test('"Try again" after a failed open registers the document once', async () => {
  await control('docs-fail?route=open&status=503&error=office_unavailable');
  const page = await docPage({ info: info('local', { name: 'Plan.docx' }), answers: {
    doc_read_local: { value: Buffer.from('PK\u0003\u0004 Plan').toString('base64') },
  } });
  await until(() => coverText(page).then((t) => t && t.includes('Could not open the document')),
    { what: 'the failure' });
  await page.getByRole('button', { name: 'Try again' }).click();
  await loaded(page);
  assert.equal((await calls(page, 'doc_linked')).length, 1);
  assert.equal((await calls(page, 'doc_read_local')).length, 1);
  await page.close();
});

test('a local file the native side refuses to read shows the code\'s sentence', async () => {
  for (const [code, text] of [
    ['too_large', 'This file is larger than 50 MB, the most Quillmark Docs can open.'],
    ['Permission denied', 'Permission denied'],
  ]) {
    const page = await docPage({ info: info('local', { name: 'Plan.docx' }),
      answers: { doc_read_local: { error: code } } });
    await until(() => coverText(page).then((t) => t && t.includes('Could not open the document')),
      { what: code });
    const shown = await coverText(page);
    assert.ok(shown.includes(text) && (code !== 'too_large' || !shown.includes(code)), shown);
    await page.close();
  }
});

test('a first 401 asks for the session, waits 1.5 s and boots again', async () => {
  const page = await docPage({ info: info('office', { id: OFFICE }), signedIn: false, clock: true });
  await until(async () => (await calls(page, 'doc_session')).length >= 2, { what: 'doc_session' });
  assert.equal((await calls(page, 'doc_info')).length, 1);
  await page.clock.runFor(1400);
  assert.equal(await coverText(page).then((t) => t.includes('Sign in to edit')), false);
  await page.clock.runFor(200);
  await until(() => coverText(page).then((t) => t && t.includes('Sign in to edit')),
    { what: 'the sign-in cover' });
  const shown = await coverText(page);
  assert.ok(shown.includes('Sign in to Quillmark to edit documents.'));
  assert.ok(shown.includes('Open Quillmark'));
  await page.getByRole('button', { name: 'Open Quillmark' }).click();
  await until(async () => (await calls(page, 'doc_show_main')).length === 1, { what: 'show main' });
  await page.close();
});

test('an editor address elsewhere is not accepted', async () => {
  await control('docs-editor?mode=foreign');
  try {
    const page = await docPage({ info: info('office', { id: OFFICE }) });
    await until(() => coverText(page).then((t) => t && t.includes('The editor address was not accepted.')),
      { what: 'the refusal' });
    assert.equal(page.frames().some((f) => f.name().startsWith('qm-editor-')), false);
    await page.close();
  } finally {
    await control('docs-editor?mode=normal');
  }
});

test('a second injection and another path do nothing', async () => {
  const page = await docPage({ info: info('office', { id: OFFICE }), twice: true });
  await loaded(page);
  assert.equal((await calls(page, 'doc_info')).length, 1);
  const frozen = await page.evaluate(() => {
    const d = Object.getOwnPropertyDescriptor(window, '__ZORVDOC__');
    return [Object.isFrozen(window.__ZORVDOC__), d.writable, d.configurable, d.enumerable];
  });
  assert.deepEqual(frozen, [true, false, false, false]);
  // The ops the page answers here.
  await page.evaluate(() => window.__ZORVDOC__.cmd({ op: 'notice', level: 'error', text: 'Disk full',
    button: 'Retry' }));
  assert.equal(await page.evaluate(() => document.getElementById('qm-bar').innerText.trim()),
    'Disk full\nRetry');
  await page.getByRole('button', { name: 'Retry' }).click();
  await until(async () => (await calls(page, 'doc_command'))
    .some((c) => c.args.action === 'retry_write'), { what: 'retry_write' });
  await page.evaluate(() => window.__ZORVDOC__.cmd({ op: 'notice', level: 'clear' }));
  assert.equal(await page.evaluate(() => document.getElementById('qm-bar').hidden), true);
  await page.evaluate(() => window.__ZORVDOC__.cmd({ op: 'retitle', name: 'Renamed.docx' }));
  assert.equal(await page.title(), 'Renamed.docx \u2014 Quillmark Docs');
  const frame = page.frames().find((f) => f.name().startsWith('qm-editor-'));
  await page.evaluate(() => {
    window.__ZORVDOC__.cmd({ op: 'uno', command: '.uno:Bold' });
    window.__ZORVDOC__.cmd({ op: 'uno', command: '.uno:Bold;x' });
    window.__ZORVDOC__.cmd({ op: 'uno', command: '.uno:Bold()' });
  });
  await until(() => frame.evaluate(() => window.__editor.seen
    .some((m) => m.MessageId === 'Send_UNO_Command')), { what: 'the uno command' });
  await new Promise((r) => setTimeout(r, 200));
  const unos = await frame.evaluate(() => window.__editor.seen
    .filter((m) => m.MessageId === 'Send_UNO_Command').map((m) => m.Values.Command));
  assert.deepEqual(unos, ['.uno:Bold']);
  // Held keys send one action.
  await page.keyboard.down('Control');
  await page.keyboard.down('s');
  await page.keyboard.down('s');
  await page.keyboard.down('s');
  await page.keyboard.up('s');
  await page.keyboard.up('Control');
  await until(async () => (await calls(page, 'doc_command')).some((c) => c.args.action === 'save'),
    { what: 'save' });
  assert.equal((await calls(page, 'doc_command')).filter((c) => c.args.action === 'save').length, 1);
  await page.close();

  const other = await docPage({ info: info('office', { id: OFFICE }), path: '/next/home' });
  await new Promise((r) => setTimeout(r, 500));
  assert.equal(await other.evaluate(() => typeof window.__ZORVDOC__), 'undefined');
  assert.equal((await calls(other, 'doc_info')).length, 0);
  await other.close();
});

const editorFrame = (page) => page.frames().find((f) => f.name().startsWith('qm-editor-'));
const op = (page, command) => page.evaluate((c) => window.__ZORVDOC__.cmd(c), command);

// A small real .docx: the stand-in editor edits ZIP files only, keeping what is typed in a part
// of its own.
const PLAN_DOCX = Buffer.from(
  'UEsDBBQAAAAAAMJukV3HHBc8CAAAAAgAAAATAAAAW0NvbnRlbnRfVHlwZXNdLnhtbDxUeXBlcy8+UEsDBBQAAAAAAM'
  + 'JukV39dLosngAAAJ4AAAARAAAAd29yZC9kb2N1bWVudC54bWw8dzpkb2N1bWVudCB4bWxuczp3PSJodHRwOi8vc2No'
  + 'ZW1hcy5vcGVueG1sZm9ybWF0cy5vcmcvd29yZHByb2Nlc3NpbmdtbC8yMDA2L21haW4iPjx3OmJvZHk+PHc6cD48dz'
  + 'pyPjx3OnQ+UGxhbiBvbiBkaXNrPC93OnQ+PC93OnI+PC93OnA+PC93OmJvZHk+PC93OmRvY3VtZW50PlBLAQIUAxQA'
  + 'AAAAAMJukV3HHBc8CAAAAAgAAAATAAAAAAAAAAAAAACAAQAAAABbQ29udGVudF9UeXBlc10ueG1sUEsBAhQDFAAAAA'
  + 'AAwm6RXf10uiyeAAAAngAAABEAAAAAAAAAAAAAAIABOQAAAHdvcmQvZG9jdW1lbnQueG1sUEsFBgAAAAACAAIAgAAA'
  + 'AAYBAAAAAA==', 'base64');

// The calls record bytes decoded as 'latin1', which the page's decoder reads as windows-1252:
// these are its characters for the bytes 0x80 to 0x9f.
const CP1252 = '\u20ac\u0081\u201a\u0192\u201e\u2026\u2020\u2021\u02c6\u2030\u0160\u2039\u0152'
  + '\u008d\u017d\u008f\u0090\u2018\u2019\u201c\u201d\u2022\u2013\u2014\u02dc\u2122\u0161'
  + '\u203a\u0153\u009d\u017e\u0178';
const BYTE_OF = new Map(Array.from({ length: 256 },
  (_, b) => [b >= 0x80 && b < 0xa0 ? CP1252[b - 0x80] : String.fromCharCode(b), b]));

// One part of an office package, as the page read its bytes.
function partOf(text, name) {
  const zip = Buffer.from(Array.from(text, (c) => BYTE_OF.get(c)));
  for (let at = 0; zip.readUInt32LE(at) === 0x04034b50;) {
    const size = zip.readUInt32LE(at + 18);
    const nameEnd = at + 30 + zip.readUInt16LE(at + 26);
    const start = nameEnd + zip.readUInt16LE(at + 28);
    const data = zip.subarray(start, start + size);
    if (zip.toString('utf8', at + 30, nameEnd) === name) {
      return (zip.readUInt16LE(at + 8) === 8 ? zlib.inflateRawSync(data) : data).toString('utf8');
    }
    at = start + size;
  }
  return null;
}

function changesIn(text) {
  return partOf(text, 'qm-standin/changes.txt');
}

async function localDoc(answers = {}, options = {}) {
  const bytes = PLAN_DOCX;
  const page = await docPage({ info: info('local', { name: 'Plan.docx' }), answers: {
    doc_read_local: { value: bytes.toString('base64') },
    doc_write_back: { value: { status: 'written', disk_version: 2, error: null } },
    ...answers,
  }, ...options });
  await loaded(page);
  return page;
}

async function type(page, text) {
  await editorFrame(page).evaluate((t) => {
    const area = document.getElementById('text');
    area.value = t;
    area.dispatchEvent(new Event('input'));
  }, text);
  await until(async () => (await calls(page, 'doc_state')).some((c) => c.args.modified === true),
    { what: 'modified' });
}

test('a local save hands the saved bytes and their version to doc_write_back', async () => {
  const page = await localDoc();
  await type(page, 'the new text');
  await op(page, { op: 'save', req: 7 });
  await until(async () => (await calls(page, 'doc_saved')).length === 1, { what: 'doc_saved' });
  const writes = await calls(page, 'doc_write_back');
  assert.equal(writes.length >= 1, true);
  assert.equal(changesIn(writes[0].bytes), 'the new text');
  assert.deepEqual(writes[0].headers, { 'x-doc-handle': H, 'x-doc-version': '2' });
  assert.deepEqual((await calls(page, 'doc_saved'))[0].args,
    { handle: H, req: 7, ok: true, error: null });
  const save = await editorFrame(page).evaluate(() => window.__editor.seen
    .find((m) => m.MessageId === 'Action_Save').Values);
  assert.deepEqual(save, { DontTerminateEdit: true, DontSaveIfUnmodified: false, Notify: true });
  await page.close();
});

test('a conflict reaches doc_saved as "conflict", a failed write as its error', async () => {
  const cases = [
    [{ status: 'conflict', disk_version: 1, error: null }, 'conflict'],
    [{ status: 'queued', disk_version: 1, error: 'Disk full' }, 'Disk full'],
    [{ status: 'queued', disk_version: 1, error: null }, 'The file could not be written to disk.'],
  ];
  for (const [answer, error] of cases) {
    const page = await localDoc({ doc_write_back: { value: answer } });
    await type(page, 'mine');
    await op(page, { op: 'save', req: 1 });
    await until(async () => (await calls(page, 'doc_saved')).length === 1, { what: 'doc_saved' });
    assert.deepEqual((await calls(page, 'doc_saved'))[0].args,
      { handle: H, req: 1, ok: false, error }, error);
    await page.close();
  }
});

test('another session\'s edit is written back by the page\'s sync, and not twice', async () => {
  const page = await localDoc();
  const id = (await calls(page, 'doc_linked'))[0].args.id;
  await control(`docs-edit?id=${id}&text=from%20elsewhere`);
  await op(page, { op: 'sync' });
  await until(async () => (await calls(page, 'doc_write_back')).length === 1, { what: 'write-back' });
  const [write] = await calls(page, 'doc_write_back');
  assert.equal(write.bytes, 'from elsewhere');
  assert.equal(write.headers['x-doc-version'], '2');
  // The disk holds that version now: the next sync finds it current.
  await op(page, { op: 'sync' });
  await new Promise((r) => setTimeout(r, 500));
  assert.equal((await calls(page, 'doc_write_back')).length, 1);
  await page.close();
});

test('exports convert on the service and report its failures', async () => {
  const page = await docPage({ info: info('office', { id: OFFICE }) });
  await loaded(page);
  await op(page, { op: 'export', req: 3, fmt: 'pdf' });
  await until(async () => (await calls(page, 'doc_export_data')).length === 1, { what: 'export' });
  const [data] = await calls(page, 'doc_export_data');
  assert.ok(data.bytes.startsWith('%PDF-1.4'));
  assert.ok(data.bytes.includes('stand-in content of Report.docx'));
  assert.equal(data.headers['x-doc-req'], '3');
  // The native side fetches the conversion: its bytes never pass through the page.
  assert.equal(data.fetched, 'POST');
  // The version is the one the conversion's answer names.
  await page.route('**/convert?to=odt', async (route) => {
    const answer = await route.fetch();
    await route.fulfill({ response: answer,
      headers: { ...answer.headers(), 'x-wopi-itemversion': '9' } });
  });
  await op(page, { op: 'export', req: 5, fmt: 'odt' });
  await until(async () => (await calls(page, 'doc_export_data')).length === 2, { what: 'export' });
  assert.deepEqual((await calls(page, 'doc_export_data'))[1].headers,
    { 'x-doc-handle': H, 'x-doc-req': '5', 'x-doc-version': '9' });
  await page.unroute('**/convert?to=odt');
  await page.evaluate(() => { window.__qmCalls.length = 0; });
  const cases = [
    ['rate_limited', 429, 'Too many conversions in the last hour. Try again later.'],
    ['convert_failed', 422, 'The document could not be converted to that format.'],
    ['unauthorized', 401, 'Sign in to Quillmark to edit documents.'],
    ['office_unavailable', 503, 'The document service is starting up or unavailable. Try again in a minute.'],
    // No answer at all.
    ['network', 0, 'Quillmark could not be reached just now (the request did not complete). ' +
      'Check your connection or VPN, then try again.'],
  ];
  for (const [error, status, text] of cases) {
    if (status) await control(`docs-fail?route=convert&status=${status}&error=${error}`);
    else await page.route('**/convert?*', (route) => route.abort());
    await op(page, { op: 'export', req: 4, fmt: 'odt' });
    await until(async () => (await calls(page, 'doc_export_failed')).length === 1, { what: error });
    assert.deepEqual((await calls(page, 'doc_export_failed'))[0].args,
      { handle: H, req: 4, error: text }, error);
    await page.evaluate(() => { window.__qmCalls.length = 0; });
  }
  await page.close();
});

test('the editor\'s own Print and Download reach the native side; release lets the file go', async () => {
  const page = await localDoc();
  const frame = editorFrame(page);
  await frame.click('#print');
  await frame.click('#download');
  await until(async () => (await calls(page, 'doc_command')).length === 2, { what: 'commands' });
  assert.deepEqual((await calls(page, 'doc_command')).map((c) => c.args.action),
    ['print', 'save_copy']);
  // A Download_As of another origin or path is ignored.
  await frame.evaluate(() => {
    window.__editor.send('Download_As', { Type: 'print', URL: 'https://elsewhere.test/docs/x' });
    window.__editor.send('Download_As', { Type: 'print', URL: '/next/x' });
  });
  await new Promise((r) => setTimeout(r, 300));
  assert.equal((await calls(page, 'doc_command')).length, 2);
  const id = (await calls(page, 'doc_linked'))[0].args.id;
  await op(page, { op: 'release' });
  await until(async () => (await calls(page, 'doc_command')).some((c) => c.args.action === 'released'),
    { what: 'released' });
  assert.ok((await control('docs')).released.includes(id));
  await page.close();
});

// What the page answered for each export request: ['data', bytes] or ['failed', text].
async function exportAnswers(page) {
  const out = {};
  for (const c of await calls(page)) {
    if (c.command === 'doc_export_data') out[c.headers['x-doc-req']] = ['data', c.bytes];
    if (c.command === 'doc_export_failed') out[String(c.args.req)] = ['failed', c.args.error];
  }
  return out;
}

const holdExports = (page, n) => editorFrame(page).evaluate((k) =>
  window.__editor.hold('Action_Export', k), n);
const exportsAsked = (page) => editorFrame(page).evaluate(() => window.__editor.seen
  .filter((m) => m.MessageId === 'Action_Export').map((m) => m.Values.Format));

test('on the local host the editor exports: a second export cancels the first', async () => {
  local.seen.length = 0;
  const page = await localDoc({}, { onLocalHost: true });
  const id = (await calls(page, 'doc_linked'))[0].args.id;
  await holdExports(page, 1);
  await op(page, { op: 'export', req: 11, fmt: 'odt' });
  await until(async () => (await exportsAsked(page)).length === 1, { what: 'the first request' });
  assert.deepEqual(await exportAnswers(page), {});
  await op(page, { op: 'export', req: 12, fmt: 'pdf' });
  await until(async () => Object.keys(await exportAnswers(page)).length === 2,
    { what: 'both answers' });
  const answers = await exportAnswers(page);
  assert.deepEqual(answers['11'], ['failed', 'Cancelled.']);
  // The second comes from the editor's Download_As address.
  assert.equal(answers['12'][0], 'data');
  assert.ok(answers['12'][1].startsWith('%PDF-1.4'), answers['12'][1]);
  const exported = (await calls(page, 'doc_export_data'))[0];
  assert.deepEqual(exported.headers, { 'x-doc-handle': H, 'x-doc-req': '12', 'x-doc-version': '1' });
  assert.equal(exported.fetched, 'GET');
  assert.deepEqual(await exportsAsked(page), ['odt', 'pdf']);
  assert.ok(local.seen.some((r) => r.path === `/docs/export/${id}?fmt=pdf`));
  // Every service request of the local page names the document by its handle.
  const service = local.seen.filter((r) => r.path.startsWith('/v1/'));
  assert.deepEqual(service.map((r) => `${r.method} ${r.path.split('?')[0]}`),
    ['PUT /v1/office/files/local-link', `POST /v1/office/files/${id}/open`]);
  assert.deepEqual(service.filter((r) => r.handle !== H), []);
  // The file's own format is no editor export: the document is saved, then downloaded.
  await type(page, 'typed on the local host');
  await op(page, { op: 'export', req: 13, fmt: 'docx' });
  await until(async () => (await exportAnswers(page))['13'], { what: 'the download' });
  const download = (await exportAnswers(page))['13'];
  assert.equal(download[0], 'data');
  assert.equal(changesIn(download[1]), 'typed on the local host');
  await page.close();
});

test('an editor export that never finishes fails after 120 s', async () => {
  const page = await localDoc({}, { onLocalHost: true, clock: true });
  await holdExports(page);
  await op(page, { op: 'export', req: 21, fmt: 'pdf' });
  await until(async () => (await exportsAsked(page)).length === 1, { what: 'the request' });
  await page.clock.runFor(119000);
  await new Promise((r) => setTimeout(r, 200));
  assert.deepEqual(await exportAnswers(page), {});
  await page.clock.runFor(1500);
  await until(async () => (await exportAnswers(page))['21'], { what: 'the time-out' });
  assert.deepEqual((await exportAnswers(page))['21'],
    ['failed', 'The editor did not finish the export.']);
  // A file from the editor afterwards belongs to no export: it is the editor's own Download.
  await editorFrame(page).click('#download');
  await until(async () => (await calls(page, 'doc_command')).length === 1, { what: 'save_copy' });
  assert.equal((await calls(page, 'doc_command'))[0].args.action, 'save_copy');
  assert.equal((await calls(page, 'doc_export_data')).length, 0);
  await page.close();
});

test('an editor export whose file cannot be fetched fails as a conversion', async () => {
  const page = await localDoc({}, { onLocalHost: true });
  for (const [status, error] of [[429, 'rate_limited'], [422, 'convert_failed'], [500, 'odd']]) {
    await page.evaluate(() => { window.__qmCalls.length = 0; });
    await control(`docs-fail?route=convert&status=${status}&error=${error}`);
    await op(page, { op: 'export', req: status, fmt: 'pdf' });
    await until(async () => (await exportAnswers(page))[String(status)], { what: error });
    assert.deepEqual((await exportAnswers(page))[String(status)],
      ['failed', 'The document could not be converted to that format.'], error);
    // The export was answered: a later file from the editor is its own Download again.
    await editorFrame(page).click('#download');
    await until(async () => (await calls(page, 'doc_command')).length === 1, { what: 'save_copy' });
    assert.equal((await calls(page, 'doc_command'))[0].args.action, 'save_copy');
  }
  await page.close();
});

test('release waits for the service at most 1.5 s', async () => {
  const page = await localDoc({}, { onLocalHost: true, clock: true });
  const id = (await calls(page, 'doc_linked'))[0].args.id;
  local.hold = (req) => req.method === 'DELETE';
  try {
    await op(page, { op: 'release' });
    await until(() => local.held.length === 1, { what: 'the DELETE' });
    const del = local.seen.filter((r) => r.method === 'DELETE');
    assert.deepEqual(del, [{ method: 'DELETE', path: `/v1/office/files/${id}`, handle: H }]);
    await page.clock.runFor(1400);
    await new Promise((r) => setTimeout(r, 200));
    assert.equal((await calls(page, 'doc_command')).length, 0);
    await page.clock.runFor(200);
    await until(async () => (await calls(page, 'doc_command'))
      .some((c) => c.args.action === 'released'), { what: 'released' });
  } finally {
    local.hold = null;
    local.held.splice(0).forEach((go) => go());
  }
  await until(async () => (await control('docs')).released.includes(id), { what: 'the release' });
  await page.close();
});

test('a local document is reported saved only once its saved version is known natively', async () => {
  const page = await localDoc({}, { clock: true });
  await type(page, 'the saved text');
  await op(page, { op: 'save', req: 5 });
  await until(async () => (await calls(page, 'doc_saved')).length === 1, { what: 'saved' });
  // The page's timers move only as the test runs its clock.
  await until(async () => {
    await page.clock.runFor(700);
    return (await calls(page, 'doc_state')).some((c) => c.args.modified === false);
  }, { what: 'reported saved' });
  const all = await calls(page);
  const clean = all.findIndex((c) => c.command === 'doc_state' && c.args.modified === false);
  const known = all.findIndex((c) => c.command === 'doc_write_back' ||
    (c.command === 'doc_state' && c.args.version >= 2));
  assert.ok(known >= 0 && known < clean, `the new version at ${known}, clean at ${clean}`);
  await page.close();
});

test('the start-up offline bar, and a loaded document that comes back online writes back', async () => {
  // Offline at start: the bar shows while the service's answer is held.
  const held = [];
  const context = browser.context;
  await context.route('**/v1/office/files/*/open', (route) => held.push(route));
  try {
    const page = await docPage({ info: info('office', { id: OFFICE }), answers: {},
      onLine: false });
    await until(() => held.length === 1, { what: 'the open request' });
    assert.equal(await page.evaluate(() => document.getElementById('qm-bar').innerText.trim()),
      'Editing needs an internet connection.');
    await page.close();
  } finally {
    await context.unroute('**/v1/office/files/*/open');
    held.forEach((r) => r.continue().catch(() => {}));
  }
  // Back online after a while offline: the newer version on the service goes to disk at once,
  // not at the next timer.
  const page = await localDoc({}, { clock: true });
  const id = (await calls(page, 'doc_linked'))[0].args.id;
  await page.evaluate(() => window.dispatchEvent(new Event('offline')));
  await control(`docs-edit?id=${id}&text=edited%20while%20away`);
  await page.evaluate(() => window.dispatchEvent(new Event('online')));
  await until(async () => (await calls(page, 'doc_write_back')).length === 1,
    { what: 'the write-back' });
  assert.equal((await calls(page, 'doc_write_back'))[0].bytes, 'edited while away');
  await page.close();
});

test('a cancelled editor export\'s late file is not taken as the next export\'s', async () => {
  const page = await localDoc({}, { onLocalHost: true });
  const id = (await calls(page, 'doc_linked'))[0].args.id;
  await holdExports(page, 2);
  await op(page, { op: 'export', req: 31, fmt: 'odt' });
  await op(page, { op: 'export', req: 32, fmt: 'pdf' });
  await until(async () => (await exportsAsked(page)).length === 2, { what: 'both requests' });
  await editorFrame(page).evaluate((file) => {
    window.__editor.send('Download_As', { Type: 'export', URL: `/docs/export/${file}?fmt=odt` });
    window.__editor.send('Download_As', { Type: 'export', URL: `/docs/export/${file}?fmt=pdf` });
  }, id);
  await until(async () => (await exportAnswers(page))['32'], { what: 'the second answer' });
  const answers = await exportAnswers(page);
  assert.deepEqual(answers['31'], ['failed', 'Cancelled.']);
  assert.equal(answers['32'][0], 'data');
  assert.ok(answers['32'][1].startsWith('%PDF-1.4'), answers['32'][1]);
  assert.equal((await calls(page, 'doc_export_data')).length, 1);
  assert.deepEqual(await calls(page, 'doc_command'), []);
  await page.close();
});

test('a service document keeps an offline copy of the version the editor shows', async () => {
  const page = await docPage({ info: info('office', { id: OFFICE }) });
  await loaded(page);
  await until(async () => (await calls(page, 'doc_cache')).length === 1, { what: 'the copy' });
  const [first] = await calls(page, 'doc_cache');
  assert.deepEqual(first.headers, { 'x-doc-handle': H, 'x-doc-version': '1' });
  assert.ok((partOf(first.bytes, 'word/document.xml') || '').includes('Report.docx'), first.bytes);
  // The editor saves a newer version; the service's metadata names it.
  await page.route(`**/v1/office/files/${OFFICE}`, (route) => route.request().method() === 'GET' ?
    route.fulfill({ json: { id: OFFICE, name: 'Report.docx', version: 2 } }) : route.continue());
  await type(page, 'a newer version');
  await op(page, { op: 'save', req: 2 });
  await until(async () => (await calls(page, 'doc_cache')).length === 2, { what: 'the new copy' });
  const second = (await calls(page, 'doc_cache'))[1];
  assert.equal(second.headers['x-doc-version'], '2');
  assert.equal(changesIn(second.bytes), 'a newer version');
  await page.close();
});

test('the save before an export of a local document is written back, not left unsaved', async () => {
  const page = await localDoc({}, { clock: true });
  await type(page, 'typed before the export');
  await op(page, { op: 'export', req: 41, fmt: 'pdf' });
  await until(async () => (await calls(page, 'doc_export_data')).length === 1, { what: 'export' });
  assert.equal((await calls(page, 'doc_write_back')).length, 0);
  // Well before the 15 s safety net (page time), the saved version goes to disk.
  let ran = 0;
  await until(async () => {
    if ((await calls(page, 'doc_write_back')).length) return true;
    if (ran < 5000) {
      await page.clock.runFor(700);
      ran += 700;
    }
    return false;
  }, { what: 'the write-back of the saved version' });
  assert.equal(changesIn((await calls(page, 'doc_write_back'))[0].bytes), 'typed before the export');
  await page.close();
});

test('a save the silent service did not take waits, and goes once the window probe finds it again', async () => {
  const page = await docPage({ info: info('office', { id: OFFICE }), clock: true });
  await loaded(page);
  await type(page, 'typed while the service is silent');
  const bar = () => page.evaluate(() => {
    const b = document.getElementById('qm-bar');
    return b.hidden ? null : [b.className, b.innerText.trim()];
  });
  const waiting = async () => (await calls(page, 'doc_state'))
    .filter((c) => 'save_waiting' in c.args).map((c) => c.args.save_waiting);
  const cloud = 'Editing needs an internet connection; your document is safe in Quillmark.';
  await control('stop-answering');
  try {
    await op(page, { op: 'save', req: 9 });
    // The window's probe finds no answer: the bar shows, and the save waits.
    await op(page, { op: 'online', online: false });
    await until(async () => (await waiting()).length === 1, { what: 'the save waiting' });
    assert.deepEqual(await bar(), ['offline', `${cloud} (1 change waiting to sync)`]);
    // Well past the editor's minute: neither failed nor saved.
    await page.clock.runFor(120000);
    assert.deepEqual(await calls(page, 'doc_saved'), []);
    assert.deepEqual(await waiting(), [true]);
    // A second answer of the probe changes nothing.
    await op(page, { op: 'online', online: false });
  } finally {
    await control('resume');
  }
  await op(page, { op: 'online', online: true });
  assert.equal(await bar(), null);
  await until(async () => {
    await page.clock.runFor(700);
    return (await calls(page, 'doc_saved')).length === 1;
  }, { what: 'the save sent' });
  assert.deepEqual((await calls(page, 'doc_saved'))[0].args,
    { handle: H, req: 9, ok: true, error: null });
  assert.deepEqual(await waiting(), [true, false]);
  assert.deepEqual((await calls(page, 'doc_state')).filter((c) => 'online' in c.args)
    .map((c) => c.args.online), [false, true]);
  const text = await page.evaluate((id) => fetch(`/v1/office/files/${id}/convert?to=txt`,
    { method: 'POST' }).then((r) => r.text()), OFFICE);
  assert.ok(text.includes('typed while the service is silent'), text);
  await page.close();
});

test('the offline bar follows the window probe both ways', async () => {
  const page = await docPage({ info: info('office', { id: OFFICE }) });
  await loaded(page);
  // The offline copy's answer from the service counts as the service answering: it comes first.
  await until(async () => (await calls(page, 'doc_cache')).length === 1, { what: 'the copy' });
  const shown = () => page.evaluate(() => !document.getElementById('qm-bar').hidden);
  await op(page, { op: 'online', online: false });
  assert.equal(await shown(), true);
  await op(page, { op: 'online', online: true });
  assert.equal(await shown(), false);
  await op(page, { op: 'online', online: false });
  assert.equal(await shown(), true);
  await page.close();
});
