'use strict';
// The stand-in service on a free port, with certificates made for this run.
const test = require('node:test');
const assert = require('node:assert/strict');
const https = require('node:https');
const { startStandin } = require('./support/standin');
const { launch, bridgePage, calls } = require('./support/browser');
const { until } = require('./support/wait');

let standin;
let port;
let ca;
let browser;

test.before(async () => {
  standin = await startStandin();
  ({ port, ca } = standin);
  browser = await launch();
});

test.after(async () => {
  if (browser) await browser.close();
  if (standin) standin.stop();
});

// One request, trusting only the stand-in's own certificate authority.
function request(pathname, { method = 'GET', cookie, body, range } = {}) {
  return new Promise((resolve, reject) => {
    const req = https.request({
      host: '127.0.0.1', port, servername: 'localhost', path: pathname, method, ca,
      headers: {
        host: `localhost:${port}`,
        ...(cookie ? { cookie } : {}),
        ...(range ? { range } : {}),
        ...(body ? { 'content-type': 'application/x-www-form-urlencoded', 'content-length': body.length } : {}),
      },
    }, (res) => {
      let data = '';
      res.on('data', (d) => (data += d));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: data }));
    });
    req.on('error', reject);
    req.end(body);
  });
}

const cookieOf = (res) => /qmk_session=([^;]+)/.exec((res.headers['set-cookie'] || []).join('\n'));

test('sign-in sets the session cookie and forwards to /next + next', async () => {
  const cases = [
    ['/next/home', '/next/signin?next=%2Fhome'],
    ['/next/mail/inbox?x=1', '/next/signin?next=%2Fmail%2Finbox%3Fx%3D1'],
    ['/next/quick/expense', '/next/signin?next=%2Fquick%2Fexpense'],
  ];
  for (const [page, signin] of cases) {
    const res = await request(page);
    assert.deepEqual([res.status, res.headers.location], [303, signin], page);
  }
  const form = await request('/next/signin?next=%2Fmail');
  assert.equal(form.status, 200);
  assert.match(form.body, /<form method="post" action="\/next\/signin">/);
  assert.match(form.body, /name="next" value="\/mail"/);
  assert.equal(cookieOf(form), null, 'showing the form signs no one in');

  const posted = await request('/next/signin', { method: 'POST', body: 'next=%2Fmail%2Finbox' });
  assert.deepEqual([posted.status, posted.headers.location], [303, '/next/mail/inbox']);
  const setCookie = posted.headers['set-cookie'].join('');
  assert.match(setCookie, /qmk_session=[\w-]{20,}; Path=\/; Secure; HttpOnly; SameSite=Lax/);
  // A lasting session: the program keeps it across its restarts.
  assert.match(setCookie, /; Max-Age=2592000$/);

  const nexts = [
    ['/notes%3Fnew%3D1', '/next/notes?new=1'],
    ['%2F%2Felsewhere.example', '/next/home'],
    ['https%3A%2F%2Felsewhere.example', '/next/home'],
    ['%2Fa%0D%0ASet-Cookie%3A%20x', '/next/home'],
    ['', '/next/home'],
  ];
  for (const [next, location] of nexts) {
    const auto = await request(`/next/signin?next=${next}&auto=1`);
    assert.deepEqual([auto.status, auto.headers.location], [303, location], next);
    assert.ok(cookieOf(auto), `auto sign-in sets the cookie (${next})`);
  }
  const already = await request('/next/signin?next=%2Fnotes', { cookie: 'qmk_session=abc' });
  assert.deepEqual([already.status, already.headers.location, cookieOf(already)], [303, '/next/notes', null]);
});

test('pages and the API answer a signed-in caller', async () => {
  const cookie = 'qmk_session=abc';
  const home = await request('/next/home', { cookie });
  assert.equal(home.status, 200);
  assert.match(home.body, /<script src="\/static\/app.js"><\/script>/);
  assert.match(home.body, /id="desktop-info"/);
  assert.match(home.body, /<button [^>]*id="open-browser" data-command="open_browser">Browser</);
  const inbox = await request('/next/mail/inbox', { cookie });
  assert.match(inbox.body, /<code id="folder">\/next\/mail\/inbox<\/code>/);

  assert.equal((await request('/next/api/v1/mail/mailboxes')).status, 401);
  assert.equal((await request('/next/api/v1/zorvnumber/me')).status, 401);
  await request('/__standin/mail-unread?count=7');
  const boxes = JSON.parse((await request('/next/api/v1/mail/mailboxes', { cookie })).body);
  assert.deepEqual(boxes.mailboxes.find((b) => b.role === 'inbox').unread_threads, 7);
  const zorv = JSON.parse((await request('/next/api/v1/zorvnumber/me', { cookie })).body);
  assert.deepEqual(zorv, { number: '9841234567', display: '98-41-234567' });

  const shared = await request('/n/98-41-234567');
  assert.deepEqual([shared.status, shared.headers.location], [303, '/next/n/98-41-234567']);

  const manifest = await request('/desktop/latest.json');
  assert.equal(manifest.status, 200);
  assert.equal(JSON.parse(manifest.body).version, '1.4.3');

  const file = await request('/next/files/report.pdf');
  assert.equal(file.status, 200);
  assert.equal(file.headers['content-disposition'], 'attachment; filename="report.pdf"');
  assert.ok(file.body.startsWith('%PDF-'));
  assert.equal((await request('/next/files/../standin.py')).status, 404);
});

test('the browser\'s own pages get suggestions, new tab content and report records', async () => {
  const suggest = JSON.parse((await request('/v1/search/suggest?q=ab%20c')).body);
  assert.deepEqual(suggest.items.map((i) => i.url),
    ['/search?q=ab%20c', '/next/mail/inbox', 'http://localhost/plain', 'https://localhost/fourth']);
  assert.equal(suggest.items[1].sub, null);
  assert.equal(JSON.parse((await request('/v1/search/suggest?q=empty')).body).items[0].title, '');
  await request('/__standin/suggest-delay?ms=300');
  const started = Date.now();
  await request('/v1/search/suggest?q=x');
  assert.ok(Date.now() - started >= 300);
  await request('/__standin/suggest-delay?ms=0');

  const hero = JSON.parse((await request('/v1/hero')).body);
  assert.equal(hero.title, 'Stand-in hero');
  const picture = await request(hero.src);
  assert.equal(picture.status, 200);
  assert.match(picture.body, /^<svg /);
  assert.equal(JSON.parse((await request('/v1/today')).body).picks[0].title, 'Today on Quillmark');
  const body = '{"site":"a.test"}';
  await request('/v1/browser/report', { method: 'POST', body, cookie: 'qmk_session=r1' });
  await request('/v1/browser/report', { method: 'POST', body });
  const reports = JSON.parse((await request('/__standin/reports')).body);
  assert.deepEqual(reports.slice(-2), [{ body, cookie: 'qmk_session=r1' }, { body, cookie: null }]);

  assert.match((await request('/search?q=%3Cb%3E')).body, /<p id="query">&lt;b&gt;<\/p>/);
  const frames = await request('/frames.html');
  assert.match(frames.body, /<iframe src="mailto:/);
  assert.match(frames.body, /<iframe src="file:/);
  const media = await request('/media.html');
  assert.match(media.body, /<div id="ad-sidebar" style="width:300px;height:100px/);
  assert.match(media.body, /<video class="video-ads"/);
  assert.match(media.body, /requestMediaKeySystemAccess\('com\.widevine\.alpha'/);
});

test('the profile preference: GET and PUT with the session, set and read by the controls', async () => {
  const cookie = 'qmk_session=abc';
  assert.equal((await request('/v1/me/prefs')).status, 401);
  assert.equal((await request('/v1/me/prefs', { method: 'PUT', body: '{"lang":"ne"}' })).status, 401);
  const set = await request('/__standin/prefs', { method: 'POST', body: '{"lang":"hi","lang_set_ms":2000}' });
  assert.equal(set.status, 200);
  assert.deepEqual(JSON.parse((await request('/v1/me/prefs', { cookie })).body), { lang: 'hi', lang_set_ms: 2000 });
  const before = Date.now();
  const put = await request('/v1/me/prefs', { method: 'PUT', cookie, body: '{"lang":"ne"}' });
  assert.equal(put.status, 200);
  const now = JSON.parse((await request('/v1/me/prefs', { cookie })).body);
  assert.equal(now.lang, 'ne');
  assert.ok(now.lang_set_ms >= before - 1000 && now.lang_set_ms <= Date.now() + 1000, 'its own time stamp');
  for (const body of ['not json', '{"lang":3}', '{}']) {
    assert.equal((await request('/v1/me/prefs', { method: 'PUT', cookie, body })).status, 400, body);
  }
  assert.deepEqual(JSON.parse((await request('/__standin/prefs-puts')).body), [{ lang: 'ne' }]);
  for (const body of ['{"lang":"hi"}', '{"lang":"hi","lang_set_ms":-1}', '[]']) {
    assert.equal((await request('/__standin/prefs', { method: 'POST', body })).status, 400, body);
  }
});

test('the file that breaks off: a third without a range, the rest with one', async () => {
  // The plain transfer announces the whole file and hangs up after its first third.
  const cut = await new Promise((resolve) => {
    const req = https.get({
      host: '127.0.0.1', port, servername: 'localhost', path: '/next/files/partial.bin', ca,
      headers: { host: `localhost:${port}`, cookie: 'probe=1' },
    }, (res) => {
      let got = 0;
      res.on('data', (d) => (got += d.length));
      res.on('error', () => {});
      res.on('close', () => resolve({ status: res.statusCode, length: res.headers['content-length'], got }));
    });
    req.on('error', () => {});
  });
  assert.deepEqual(cut, { status: 200, length: '6000', got: 2000 });
  const rest = await request('/next/files/partial.bin', { range: 'bytes=2000-' });
  assert.equal(rest.status, 206);
  assert.equal(rest.headers['content-range'], 'bytes 2000-5999/6000');
  assert.equal(rest.headers['content-length'], '4000');
  assert.equal((await request('/next/files/partial.bin', { range: 'bytes=6000-' })).status, 416);
  const seen = JSON.parse((await request('/__standin/partial-requests')).body);
  assert.deepEqual(seen.slice(-3), [
    { range: null, cookie: 'probe=1' },
    { range: 'bytes=2000-', cookie: null },
    { range: 'bytes=6000-', cookie: null },
  ]);
});

test('stop-answering makes the service unreachable until resume', async () => {
  await request('/__standin/stop-answering');
  await assert.rejects(request('/desktop/latest.json'));
  await request('/__standin/resume');
  assert.equal((await request('/desktop/latest.json')).status, 200);
});

test('the pages use the command entry point inside the bridge', async () => {
  const origin = `https://localhost:${port}`;
  const page = await bridgePage(browser.context, {
    window: 'main',
    answers: { desktop_info: { value: { platform: 'linux', version: '1.4.3' } } },
  });
  await page.goto(`${origin}/next/signin?next=%2Fhome`);
  await page.click('#signin');
  await page.waitForURL(`${origin}/next/home`);
  await until(() => page.evaluate(() => document.getElementById('desktop-info').dataset.state), { what: 'info' });
  assert.equal(await page.textContent('#desktop-info'), '{"platform":"linux","version":"1.4.3"}');
  await page.click('#make-notice');
  await page.click('#outside-link');
  await until(async () => (await calls(page, 'open_external')).length === 1, { what: 'open_external' });
  const notice = (await calls(page, 'notify_native'))[0].args;
  assert.deepEqual([notice.title, notice.body, notice.tag], ['Test notice', 'From the stand-in service', 'mail']);
  assert.deepEqual((await calls(page, 'open_external'))[0].args, { url: 'https://outside.example/welcome' });
  await page.close();

  const quick = await bridgePage(browser.context, { window: 'quick', answers: { desktop_info: { error: 'forbidden' } } });
  await quick.goto(`${origin}/next/quick/expense`);
  assert.ok(await quick.$('[data-quick-input]'));
  await quick.click('text=Close');
  await until(async () => (await calls(quick, 'hide_quick')).length === 1, { what: 'hide_quick' });
  await quick.close();
});
