'use strict';
// The app origin's real handler (qm_appserve, built with the program) served on loopback and
// loaded in headless Chromium: the policy that each page gets is the one the browser enforces.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { launch } = require('./support/browser');
const { startAppServer } = require('./support/appserve');

const root = path.resolve(__dirname, '..', '..');
const directives = (policy) =>
  Object.fromEntries(
    policy.split(';').map((d) => d.trim().split(/\s+/)).map(([name, ...src]) => [name, src]),
  );

const jsFiles = (dir) =>
  fs.readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const p = path.join(dir, e.name);
    if (e.isDirectory()) return jsFiles(p);
    return e.name.endsWith('.js') ? [p] : [];
  });

let browser, app, fixture;
before(async () => {
  browser = await launch();
  app = await startAppServer('builtin');
  fixture = await startAppServer('fixture');
});
after(async () => {
  await browser.close();
  app.close();
  fixture.close();
});

async function load(server, pathname) {
  const page = await browser.context.newPage();
  // The start page probes the service origin and leaves when it answers; whatever listens on this
  // machine's port 443, the service stays unreachable here.
  await page.route(/^https:\/\/localhost\//, (route) => route.abort());
  const response = await page.goto(server.origin + pathname);
  return { page, response };
}

test('the start page runs its script and its nonced style element', async () => {
  const { page, response } = await load(app, '/');
  assert.equal(response.status(), 200);
  const policy = directives(response.headers()['content-security-policy']);
  const scripts = jsFiles(path.join(root, 'dist')).length;
  assert.equal(policy['script-src'][0], "'self'");
  assert.equal(policy['script-src'].filter((s) => s.startsWith("'sha256-")).length, scripts);
  const nonces = policy['style-src'].filter((s) => s.startsWith("'nonce-"));
  assert.equal(nonces.length, 1);
  const inPage = await page.evaluate(() => document.querySelector('style').nonce);
  assert.equal(`'nonce-${inPage}'`, nonces[0]);
  // start.js ran: its probe fails, so it shows the offline panel.
  await page.waitForFunction(() => !document.getElementById('offline').hidden, null, {
    timeout: 15000,
  });
  assert.equal(await page.evaluate(() => document.querySelector('#connecting h1').textContent), 'Quillmark');
  const bg = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
  assert.equal(bg, 'rgb(250, 246, 239)');
  await page.close();
});

test('an inline script without a hash does not run, nor does a style attribute apply', async () => {
  const { page } = await load(app, '/index.html');
  const result = await page.evaluate(async () => {
    const blocked = [];
    document.addEventListener('securitypolicyviolation', (e) => blocked.push(e.effectiveDirective));
    const s = document.createElement('script');
    s.textContent = 'window.__ran = true;';
    document.body.appendChild(s);
    const holder = document.createElement('div');
    holder.innerHTML = '<p id="attr" style="color: rgb(1, 2, 3)">a</p><p id="cssom">b</p>';
    document.body.appendChild(holder);
    document.getElementById('cssom').style.color = 'rgb(4, 5, 6)';
    await new Promise((r) => setTimeout(r, 100));
    return {
      ran: window.__ran === true,
      attr: getComputedStyle(document.getElementById('attr')).color,
      cssom: getComputedStyle(document.getElementById('cssom')).color,
      blocked,
    };
  });
  assert.equal(result.ran, false);
  assert.notEqual(result.attr, 'rgb(1, 2, 3)');
  assert.equal(result.cssom, 'rgb(4, 5, 6)');
  assert.ok(result.blocked.some((d) => d.startsWith('script-src')), JSON.stringify(result.blocked));
  assert.ok(result.blocked.some((d) => d.startsWith('style-src')), JSON.stringify(result.blocked));
  await page.close();
});

test('hashed inline scripts run and every style element gets its own nonce', async () => {
  const first = await load(fixture, '/');
  const state = await first.page.evaluate(() => ({
    a: window.a,
    b: window.b,
    app: window.app,
    p: getComputedStyle(document.querySelector('p')).color,
    nonces: [...document.querySelectorAll('style')].map((s) => s.nonce),
  }));
  assert.deepEqual([state.a, state.b, state.app], [1, 2, true]);
  assert.equal(state.p, 'rgb(255, 0, 0)');
  assert.equal(state.nonces.length, 2);
  assert.notEqual(state.nonces[0], state.nonces[1]);
  const second = await load(fixture, '/index.html');
  const again = await second.page.evaluate(() =>
    [...document.querySelectorAll('style')].map((s) => s.nonce));
  assert.equal(again.filter((n) => state.nonces.includes(n)).length, 0);
  await first.page.close();
  await second.page.close();
});

test('a path that names no file answers the start page', async () => {
  const { page, response } = await load(app, '/nothing.js?v=1');
  assert.equal(response.status(), 200);
  assert.equal(response.headers()['content-type'], 'text/html');
  assert.equal(await page.title(), 'Quillmark');
  await page.close();
});
