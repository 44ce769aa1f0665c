'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { startServer } = require('./support/server');
const { launch, bridgePage, calls } = require('./support/browser');
const { until } = require('./support/wait');

let server;
let browser;
let mail; // what the mailboxes API answers next: {status, body}
let zorv;

const inbox = (n) => ({
  status: 200,
  body: JSON.stringify({
    mailboxes: [
      { role: 'sent', unread_threads: 40 },
      { role: 'inbox', unread_threads: n },
      { role: 'inbox', unread_threads: 99 },
    ],
  }),
});

const mailFetches = () => server.seen.filter((r) => r.path === '/next/api/v1/mail/mailboxes').length;

// The page's visibility and focus, under the test's control.
function awayControl() {
  window.__away = true;
  Object.defineProperty(Document.prototype, 'visibilityState', {
    configurable: true,
    get() {
      return window.__away ? 'hidden' : 'visible';
    },
  });
  Document.prototype.hasFocus = function () {
    return !window.__away;
  };
}

test.before(async () => {
  server = await startServer();
  const page = '<title>p</title><script>window.navigated=[];addEventListener("quillmark:navigate",' +
    'function(e){navigated.push(e.detail);e.preventDefault();});</script>';
  for (const p of ['/next', '/next/home', '/next/mail', '/next/mail/inbox', '/next/signin', '/next/signin/x',
    '/next/signinx', '/next/quick/expense', '/next/login', '/next/download', '/next/signup', '/next/register',
    '/nextx', '/other']) {
    server.html(p, page);
  }
  server.routes.set('/next/api/v1/mail/mailboxes', (req, res) => {
    if (mail.drop) return req.socket.destroy();
    res.writeHead(mail.status, { 'content-type': 'application/json' });
    res.end(mail.body);
  });
  server.routes.set('/next/api/v1/zorvnumber/me', (req, res) => {
    if (zorv.drop) return req.socket.destroy();
    res.writeHead(zorv.status, { 'content-type': 'application/json' });
    res.end(zorv.body);
  });
  browser = await launch();
});

test.after(async () => {
  await browser.close();
  await server.close();
});

async function openPolling(path, origin = server.origin) {
  const page = await bridgePage(browser.context, { window: 'main', before: awayControl, clock: true });
  await page.goto(origin + path);
  return page;
}

const badgeCalls = async (page) => (await calls(page, 'set_badge_part')).map((c) => c.args);
const notices = async (page) =>
  (await calls(page, 'notify_native')).map(({ args }) => [args.title, args.body, args.tag]);

async function poll(page, ms, wantBadges) {
  await page.clock.runFor(ms);
  await until(async () => (await badgeCalls(page)).length >= wantBadges, { what: `${wantBadges} badge calls` });
}

test('mail polls set the badge and tell of new mail only while the window is away', async () => {
  mail = inbox(3);
  const page = await openPolling('/next/home');
  await page.evaluate(() => {
    document.cookie = 'qmk_session=abc';
  });
  await page.clock.runFor(3900);
  await page.waitForTimeout(200);
  assert.equal(mailFetches(), 0, 'no poll before 4 s');
  await poll(page, 100, 1);
  const req = server.seen.find((r) => r.path === '/next/api/v1/mail/mailboxes');
  assert.equal(req.headers.accept, 'application/json');
  assert.match(req.headers.cookie || '', /qmk_session=abc/);
  assert.deepEqual(await notices(page), [], 'the first answer never notifies');

  const steps = [
    { unread: 5, notice: ['2 new emails', 'Open Mail to read them.', 'mail-poll'] },
    { unread: 6, notice: ['New email', 'Open Mail to read it.', 'mail-poll'] },
    { unread: 6 },
    { unread: 2 },
    { unread: 4, visible: true },
    { unread: 5, notice: ['New email', 'Open Mail to read it.', 'mail-poll'] },
  ];
  let expectedNotices = [];
  for (const [i, s] of steps.entries()) {
    mail = inbox(s.unread);
    await page.evaluate((away) => {
      window.__away = away;
    }, !s.visible);
    await poll(page, 60000, i + 2);
    if (s.notice) expectedNotices = [...expectedNotices, s.notice];
    await page.waitForTimeout(50);
    assert.deepEqual(await notices(page), expectedNotices, `step ${i}`);
  }
  assert.deepEqual((await badgeCalls(page)).map((a) => a.count), [3, 5, 6, 6, 2, 4, 5]);
  assert.ok((await badgeCalls(page)).every((a) => a.source === 'mail'));
  await page.close();
});

test('the unread count comes from the first inbox; bad answers are ignored; 401 stops polling', async () => {
  const answers = [
    [inbox('7.9'), 7],
    [inbox(-4), 0],
    [inbox('many'), 0],
    [{ status: 200, body: JSON.stringify({ mailboxes: [{ role: 'archive', unread_threads: 5 }] }) }, 0],
    [{ status: 200, body: JSON.stringify({ boxes: [] }) }, null],
    [{ status: 200, body: 'not json' }, null],
    [{ status: 500, body: '{}' }, null],
    [{ drop: true }, null],
    [inbox(9), 9],
  ];
  mail = answers[0][0];
  const page = await openPolling('/next/home');
  const want = [];
  for (const [i, [answer, count]] of answers.entries()) {
    mail = answer;
    const before = mailFetches();
    await page.clock.runFor(i === 0 ? 4000 : 60000);
    if (count !== null) want.push(count);
    await until(() => mailFetches() > before, { what: `fetch ${i}` });
    await page.waitForTimeout(100);
    assert.deepEqual((await badgeCalls(page)).map((a) => a.count), want, `answer ${i}`);
  }
  await page.close(); // the clock is shared by the context's pages
  for (const status of [401, 403, 404, 503]) {
    const p = await openPolling('/next/home');
    mail = { status, body: '{}' };
    await poll(p, 4000, 1);
    assert.deepEqual(await badgeCalls(p), [{ source: 'mail', count: 0 }], `status ${status}`);
    const seen = mailFetches();
    mail = inbox(3);
    await p.clock.runFor(180000);
    await p.evaluate(() => {
      window.__away = false;
      document.dispatchEvent(new Event('visibilitychange'));
    });
    await p.waitForTimeout(300);
    assert.equal(mailFetches(), seen, `no poll after ${status}`);
    await p.close();
  }
});

test('polls run only on service pages outside sign-in, quick entry and the like', async () => {
  mail = inbox(1);
  const cases = [
    ['/next', true], ['/next/home', true], ['/next/signinx', true], ['/next/mail/inbox', true],
    ['/next/signin', false], ['/next/signin/x', false], ['/next/signup', false], ['/next/login', false],
    ['/next/register', false], ['/next/download', false], ['/next/quick/expense', false],
    ['/nextx', false], ['/other', false],
  ];
  for (const [path, polls] of cases) {
    const page = await openPolling(path);
    const before = mailFetches();
    await page.clock.runFor(4000);
    await page.waitForTimeout(polls ? 0 : 300);
    if (polls) await until(() => mailFetches() > before, { what: path });
    assert.equal(mailFetches() > before, polls, path);
    await page.close();
  }
  const elsewhere = await openPolling('/next/home', `https://127.0.0.1:${server.port}`);
  const before = mailFetches();
  await elsewhere.clock.runFor(4000);
  await elsewhere.waitForTimeout(300);
  assert.equal(mailFetches(), before, 'not on the service host');
  await elsewhere.close();
});

test('a page that becomes visible polls at once; mail pages never notify', async () => {
  mail = inbox(1);
  const page = await openPolling('/next/mail/inbox');
  await poll(page, 4000, 1);
  mail = inbox(4);
  await page.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));
  await page.waitForTimeout(200);
  assert.equal((await badgeCalls(page)).length, 1, 'a hidden page does not poll on the event');
  await page.evaluate(() => {
    window.__away = false;
    document.dispatchEvent(new Event('visibilitychange'));
    window.__away = true;
  });
  await until(async () => (await badgeCalls(page)).length === 2, { what: 'poll on visible' });
  assert.deepEqual(await notices(page), [], 'under /next/mail');
  await page.close();
});

test('zorvNumber reports the display, else the number, else an empty text', async () => {
  const cases = [
    [{ status: 200, body: JSON.stringify({ display: '98-41-234567', number: '984123456' }) }, '98-41-234567'],
    [{ status: 200, body: JSON.stringify({ number: '98 41 234567' }) }, '98 41 234567'],
    [{ status: 200, body: JSON.stringify({ display: '', number: 984123456 }) }, '984123456'],
    [{ status: 200, body: '{}' }, ''],
    [{ status: 401, body: JSON.stringify({ display: '98-41-234567' }) }, ''],
    [{ status: 200, body: 'nope' }, ''],
    [{ drop: true }, ''],
  ];
  const page = await bridgePage(browser.context, { window: 'main' });
  await page.goto(server.origin + '/next/home');
  for (const [i, [answer, display]] of cases.entries()) {
    zorv = answer;
    await page.evaluate(() => window.__QUILLMARK_BRIDGE__.zorvNumber());
    await until(async () => (await calls(page, 'report_zorv_number')).length === i + 1, { what: `report ${i}` });
    assert.deepEqual((await calls(page, 'report_zorv_number'))[i].args, { display }, `case ${i}`);
  }
  assert.equal(server.seen.filter((r) => r.path === '/next/api/v1/zorvnumber/me').at(-1).headers.accept,
    'application/json');
  await page.close();
});

test('go takes only /next/ paths and lets the page handle them first', async () => {
  const page = await bridgePage(browser.context, { window: 'main' });
  await page.goto(server.origin + '/next/home');
  const seen = await page.evaluate(() => {
    const B = window.__QUILLMARK_BRIDGE__;
    ['/next/mail', '/next', '/other', '//elsewhere.example/next/x', 'https://elsewhere.example/next/', 7]
      .forEach((p) => B.go(p));
    return { navigated: window.navigated, frozen: Object.isFrozen(B) };
  });
  assert.deepEqual(seen, { navigated: ['/next/mail'], frozen: true });
  await page.close();
});
