'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { startServer } = require('./support/server');
const { launch, bridgePage, calls } = require('./support/browser');

let server;
let browser;

// Every page records the "quillmark:navigate" events it sees and cancels them when asked.
const PAGE = `<title>n</title><script>
  window.navigated = [];
  window.sentIds = function () {
    return window.__qmCalls.filter(function (c) { return c.command === 'notify_native'; })
      .map(function (c) { return c.args.id; });
  };
  window.addEventListener('quillmark:navigate', function (e) {
    window.navigated.push(e.detail);
    if (window.keepPage) e.preventDefault();
  });
</script>`;

test.before(async () => {
  server = await startServer();
  server.html('/next/n', PAGE);
  server.html('/next/mail', '<title>mail</title>');
  browser = await launch();
});

test.after(async () => {
  await browser.close();
  await server.close();
});

async function mainPage(answers) {
  const page = await bridgePage(browser.context, { window: 'main', answers });
  await page.goto(server.origin + '/next/n');
  await page.evaluate(() => {
    window.keepPage = true;
  });
  return page;
}

test('a new notice goes to notify_native, cut to size, and reports show or error', async () => {
  const page = await mainPage();
  const sent = await page.evaluate(async () => {
    const seen = [];
    const a = new Notification('Hello', { body: 'World', tag: 'chat:room1', data: { x: 1 } });
    a.onshow = () => seen.push('a:onshow');
    a.addEventListener('show', () => seen.push('a:show'));
    const long = new Notification('😀'.repeat(250), { body: 'b'.repeat(700), tag: 't'.repeat(300) });
    const plain = new Notification('Only a title');
    await new Promise((r) => setTimeout(r, 50));
    return {
      seen,
      fields: [a.title, a.body, a.tag, a.data, a.icon, a.requireInteraction, a.silent, a.onclick],
      plain: [plain.body, plain.tag, plain.data],
      calls: window.__qmCalls.filter((c) => c.command === 'notify_native').map((c) => c.args),
      longCounts: [long.title.length],
    };
  });
  assert.deepEqual(sent.seen, ['a:onshow', 'a:show']);
  assert.deepEqual(sent.fields, ['Hello', 'World', 'chat:room1', { x: 1 }, '', false, false, null]);
  assert.deepEqual(sent.plain, ['', '', null]);
  const [a, long, plain] = sent.calls;
  assert.deepEqual({ ...a, id: 0 }, { id: 0, title: 'Hello', body: 'World', tag: 'chat:room1' });
  assert.equal(Array.from(long.title).length, 200);
  assert.equal(long.title, '😀'.repeat(200), 'cut by characters, never inside one');
  assert.equal(long.body, 'b'.repeat(600));
  assert.equal(long.tag, 't'.repeat(200));
  assert.equal(plain.tag, null);
  assert.equal(sent.longCounts[0], 500, 'the page keeps its own full title');
  const ids = sent.calls.map((c) => c.id);
  for (const id of ids) assert.ok(Number.isInteger(id) && id >= 0 && id <= 4294967295, `u32 id ${id}`);
  assert.equal(new Set(ids).size, 3);

  const failed = await page.evaluate(async () => {
    window.__qmAnswers.notify_native = { error: 'empty' };
    const seen = [];
    const n = new Notification(' ');
    n.onerror = () => seen.push('onerror');
    n.addEventListener('error', () => seen.push('error'));
    n.onshow = () => seen.push('show');
    await new Promise((r) => setTimeout(r, 50));
    return seen;
  });
  assert.deepEqual(failed, ['onerror', 'error']);
  await page.close();
});

test('the notice class answers like a granted browser notice', async () => {
  const page = await mainPage();
  const got = await page.evaluate(async () => {
    let thrown = null;
    try {
      Notification('x');
    } catch (e) {
      thrown = [e instanceof TypeError, e.message];
    }
    let cb = null;
    const answer = await Notification.requestPermission((p) => (cb = p));
    return { thrown, cb, answer, permission: Notification.permission, maxActions: Notification.maxActions,
      calls: window.__qmCalls.filter((c) => c.command === 'notify_native').length };
  });
  assert.deepEqual(got, {
    thrown: [true, "Failed to construct 'Notification'"],
    cb: 'granted',
    answer: 'granted',
    permission: 'granted',
    maxActions: 0,
    calls: 0,
  });
  await page.close();
});

test('clicked fires the notice handlers, or goes to the fallback route', async () => {
  const page = await mainPage();
  const got = await page.evaluate(async () => {
    window.pageErrors = [];
    window.addEventListener('error', (e) => {
      window.pageErrors.push(e.message);
      e.preventDefault();
    });
    const log = [];
    const withSlot = new Notification('a');
    withSlot.onclick = (e) => log.push('slot:' + e.type);
    const withListener = new Notification('b');
    withListener.onclick = () => {
      throw new Error('page handler failed');
    };
    const fn = () => log.push('listener');
    withListener.addEventListener('click', fn);
    const removed = new Notification('c');
    removed.addEventListener('click', fn);
    removed.removeEventListener('click', fn);
    const closed = new Notification('d');
    closed.onclick = () => log.push('closed clicked');
    closed.onclose = () => log.push('close');
    closed.close();
    closed.close();
    const ids = window.sentIds();
    const N = window.__QUILLMARK_NOTIFY__;
    N.clicked(ids[0], '/next/mail');
    N.clicked(ids[1], null);
    N.clicked(ids[2], '/next/chat/room1');
    N.clicked(ids[3], '/next/mail');
    N.clicked(4294967295 - 7, '/other');
    N.clicked(ids[2], 'https://elsewhere.example/next/x');
    await new Promise((r) => setTimeout(r, 50));
    return { log, navigated: window.navigated, frozen: Object.isFrozen(N), errors: window.pageErrors };
  });
  assert.deepEqual(got, {
    log: ['close', 'slot:click', 'listener'],
    navigated: ['/next/chat/room1', '/next/mail'],
    frozen: true,
    errors: ['Uncaught Error: page handler failed'],
  });
  await page.close();
});

test('a fallback that no page listener takes loads the route', async () => {
  const page = await mainPage();
  await page.evaluate(() => {
    window.keepPage = false;
    window.__QUILLMARK_NOTIFY__.clicked(12345, '/next/mail');
  });
  await page.waitForURL(server.origin + '/next/mail');
});

test('at most 200 live notices: the oldest is dropped', async () => {
  const page = await mainPage();
  const got = await page.evaluate(() => {
    const clicks = [];
    for (let i = 0; i < 201; i++) {
      const n = new Notification('n' + i);
      n.onclick = () => clicks.push(i);
    }
    const ids = window.sentIds();
    ids.forEach((id) => window.__QUILLMARK_NOTIFY__.clicked(id, '/next/mail'));
    return { clicks, navigated: window.navigated };
  });
  assert.equal(got.clicks.length, 200);
  assert.equal(got.clicks[0], 1, 'the first notice was dropped');
  assert.deepEqual(got.navigated, ['/next/mail'], 'only the dropped one falls back');
  await page.close();
});

test('a click on a notice of an earlier page load never fires a newer notice', async () => {
  const page = await mainPage();
  const first = await page.evaluate(() => {
    new Notification('old');
    return window.sentIds()[0];
  });
  await page.reload();
  const got = await page.evaluate((oldId) => {
    window.keepPage = true;
    const fired = [];
    const n = new Notification('new');
    n.onclick = () => fired.push('new');
    const newId = window.sentIds()[0];
    window.__QUILLMARK_NOTIFY__.clicked(oldId, '/next/mail');
    return { fired, newId, navigated: window.navigated };
  }, first);
  assert.notEqual(got.newId, first);
  assert.deepEqual(got.fired, []);
  assert.deepEqual(got.navigated, ['/next/mail']);
  await page.close();
});

test('only the main window replaces notices and answers the shell', async () => {
  for (const window of ['quick', 'viewer', 'doc']) {
    const page = await bridgePage(browser.context, { window });
    await page.goto(server.origin + '/next/n');
    const got = await page.evaluate(() => ({
      notify: '__QUILLMARK_NOTIFY__' in window,
      windows: '__QUILLMARK_WINDOWS__' in window,
      bridge: '__QUILLMARK_BRIDGE__' in window,
      desktop: window.__QUILLMARK_DESKTOP__.window,
      shim: typeof Notification === 'function' && Notification.toString().includes('[native code]'),
    }));
    assert.deepEqual(got, { notify: false, windows: false, bridge: false, desktop: window, shim: true }, window);
    await page.close();
  }
});
