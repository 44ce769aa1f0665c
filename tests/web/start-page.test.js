'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const { startServer } = require('./support/server');
const { launch, stubInvoke } = require('./support/browser');
const { read, startScript } = require('./support/pages');
const { until } = require('./support/wait');

let app; // serves the start page, as the app origin does
let service; // the service origin
let browser;
let probe; // how the service answers the probe: 'ok', a status number, 'drop' or 'hang'
const hanging = [];

test.before(async () => {
  service = await startServer();
  service.routes.set('/desktop/latest.json', (req, res) => {
    if (probe === 'drop') return req.socket.destroy();
    if (probe === 'hang') return hanging.push(res);
    res.writeHead(probe === 'ok' ? 200 : probe, { 'content-type': 'application/json' });
    res.end('{"version":"1.4.3"}');
  });
  for (const p of ['/next/home', '/next/mail', '/next/signin']) service.html(p, `<title>${p}</title>`);

  app = await startServer({ tls: false });
  const script = startScript(`localhost:${service.port}`);
  const scriptHash = crypto.createHash('sha256').update(script).digest('base64');
  app.routes.set('/start.js', (req, res) => {
    res.writeHead(200, { 'content-type': 'text/javascript' });
    res.end(script);
  });
  app.routes.set('/index.html', (req, res) => {
    // Like the app origin: a fresh style nonce and the app's policy.
    const nonce = crypto.randomBytes(8).readBigUInt64LE().toString();
    const html = read('dist/index.html').replace(/<style>/g, `<style nonce="${nonce}">`);
    res.writeHead(200, {
      'content-type': 'text/html',
      'content-security-policy':
        `default-src 'self'; style-src 'self' 'unsafe-inline' 'nonce-${nonce}'; img-src 'self' data: https:; ` +
        `script-src 'self' 'sha256-${scriptHash}'; connect-src 'self' ${service.origin}`,
    });
    res.end(html);
  });
  browser = await launch();
});

test.after(async () => {
  for (const res of hanging) res.destroy();
  await browser.close();
  await app.close();
  await service.close();
});

const probes = () => service.seen.filter((r) => r.path === '/desktop/latest.json').length;

async function startPage(startValue, { colorScheme = 'light' } = {}) {
  const page = await browser.context.newPage();
  await page.emulateMedia({ colorScheme });
  const t0 = Date.parse('2026-06-01T08:00:00Z');
  await page.clock.install({ time: t0 });
  // The installed clock runs until the pause; far enough ahead that a slow machine never passes it.
  await page.clock.pauseAt(t0 + 3600 * 1000);
  await page.addInitScript(stubInvoke, {});
  if (startValue !== undefined) {
    await page.addInitScript({ content: `window.__QUILLMARK_START__ = ${JSON.stringify(startValue)};` });
  }
  await page.goto(app.origin + '/index.html');
  return page;
}

const panels = (page) =>
  page.evaluate(() => {
    const visible = (id) => getComputedStyle(document.getElementById(id)).display !== 'none';
    return { connecting: visible('connecting'), offline: visible('offline') };
  });

test('a reachable service gets the start route, in place of the start page', async () => {
  const cases = [
    [undefined, 'ok', '/next/home'],
    ['/next/mail?mailto=mailto%3Ax%40y', 'ok', '/next/mail?mailto=mailto%3Ax%40y'],
    ['/next/signin?next=%2Fhome', 500, '/next/signin?next=%2Fhome'],
    ['/next/../admin', 404, '/next/home'],
    ['/next/mail inbox', 'ok', '/next/home'],
    [7, 'ok', '/next/home'],
  ];
  for (const [start, answer, route] of cases) {
    probe = answer;
    const before = probes();
    const page = await startPage(start);
    await page.waitForURL(service.origin + route);
    assert.equal(probes(), before + 1, `${start}: one probe`);
    await page.goBack();
    assert.equal(page.url(), 'about:blank', 'the start page left no history entry');
    await page.close();
  }
  const req = service.seen.findLast((r) => r.path === '/desktop/latest.json');
  assert.equal(req.headers['cache-control'], 'no-cache', 'bypasses the cache');
});

test('without the service the offline panel shows and the page retries every 5 s', async () => {
  probe = 'drop';
  const first = probes();
  const page = await startPage('/next/mail');
  await until(async () => (await panels(page)).offline, { what: 'offline panel' });
  assert.deepEqual(await panels(page), { connecting: false, offline: true });
  assert.deepEqual(
    await page.evaluate(() => [...document.querySelectorAll('#offline h1, #offline p, #offline button')]
      .map((e) => e.textContent)),
    ["You're offline",
      'Quillmark will open as soon as your connection is back. Mail you already queued stays in your Outbox and is sent then.',
      'Try again']
  );
  assert.equal(probes(), first + 1);
  await page.clock.runFor(4900);
  await page.waitForTimeout(200);
  assert.equal(probes(), first + 1, 'no retry before 5 s');
  await page.clock.runFor(100);
  await until(() => probes() === first + 2, { what: 'retry' });
  await page.waitForTimeout(100);
  assert.deepEqual(await panels(page), { connecting: false, offline: true });

  probe = 'ok';
  await page.clock.runFor(5000);
  await page.waitForURL(service.origin + '/next/mail');
  assert.equal(probes(), first + 3);
  await page.close();
});

test('a probe that hangs is given up after 8 s', async () => {
  probe = 'hang';
  const page = await startPage();
  await until(() => hanging.length > 0, { what: 'hanging probe' });
  // One probe at a time: further triggers while it runs start none.
  const before = probes();
  await page.evaluate(() => window.dispatchEvent(new Event('online')));
  await page.waitForTimeout(200);
  assert.equal(probes(), before);
  await page.clock.runFor(7900);
  await page.waitForTimeout(200);
  assert.deepEqual(await panels(page), { connecting: true, offline: false });
  await page.clock.runFor(100);
  await until(async () => (await panels(page)).offline, { what: 'offline after abort' });
  await page.close();
});

test('"Try again" and coming online probe at once', async () => {
  probe = 'drop';
  const page = await startPage();
  await until(async () => (await panels(page)).offline, { what: 'offline panel' });
  for (const trigger of ['button', 'online']) {
    const before = probes();
    probe = 'hang';
    if (trigger === 'button') await page.click('#retry');
    else await page.evaluate(() => window.dispatchEvent(new Event('online')));
    await until(() => probes() === before + 1, { what: trigger });
    assert.deepEqual(await panels(page), { connecting: true, offline: false }, trigger);
    probe = 'drop';
    await page.clock.runFor(8000);
    await until(async () => (await panels(page)).offline, { what: `offline again after ${trigger}` });
  }
  probe = 'ok';
  await page.click('#retry');
  await page.waitForURL(service.origin + '/next/home');
  assert.deepEqual(await page.evaluate(() => window.__qmCalls), [], 'the start page calls no command');
  await page.close();
});

test('the page follows the light or dark setting under the app policy', async () => {
  probe = 'hang';
  const seen = {};
  for (const scheme of ['light', 'dark']) {
    const page = await startPage(undefined, { colorScheme: scheme });
    seen[scheme] = await page.evaluate(() => {
      const dots = [...document.querySelectorAll('.dots span')].map((d) => getComputedStyle(d));
      return {
        background: getComputedStyle(document.body).backgroundColor,
        text: getComputedStyle(document.querySelector('h1')).color,
        muted: getComputedStyle(document.querySelector('#offline p')).color,
        accent: [dots[0].backgroundColor, getComputedStyle(document.getElementById('retry')).backgroundColor],
        pulse: dots.map((d) => [d.animationDuration, d.animationDelay]),
        heading: document.querySelector('#connecting h1').textContent,
      };
    });
    await page.close();
  }
  const pulse = [['1.2s', '0s'], ['1.2s', '0.15s'], ['1.2s', '0.3s']];
  const accent = ['rgb(200, 16, 46)', 'rgb(200, 16, 46)'];
  assert.deepEqual(seen, {
    light: { background: 'rgb(250, 246, 239)', text: 'rgb(29, 42, 34)', muted: 'rgb(91, 107, 97)', accent, pulse,
      heading: 'Quillmark' },
    dark: { background: 'rgb(17, 24, 19)', text: 'rgb(231, 238, 233)', muted: 'rgb(159, 176, 165)', accent, pulse,
      heading: 'Quillmark' },
  });
});
