'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { startServer } = require('./support/server');
const { launch, bridgePage, calls } = require('./support/browser');
const { bridgeScript } = require('./support/pages');

let server;
let browser;

test.before(async () => {
  server = await startServer();
  const outside = `https://127.0.0.1:${server.port}/outside`;
  server.html('/outside', '<title>outside</title><p>outside</p>');
  server.html('/next/inside', '<title>inside</title><p>inside</p>');
  server.html(
    '/next/links',
    `<title>links</title>
    <a id="out" href="${outside}">out</a>
    <a id="nested" href="${outside}"><span><b id="deep">deep</b></span></a>
    <a id="in" href="/next/inside">in</a>
    <a id="www" href="https://www.localhost:${server.port}/next/inside">www</a>
    <a id="mailhost" href="https://mail.localhost:${server.port}/next/inside">mail host</a>
    <a id="mailto" href="mailto:someone@example.org?subject=Hi">mail</a>
    <a id="tel" href="tel:+15550100">call</a>
    <a id="dl" href="${outside}" download>download</a>
    <a id="cancelled" href="${outside}">cancelled</a>
    <a id="nohref">no href</a>
    <div id="host"></div>
    <svg width="40" height="20"><a id="svglink" href="${outside}"><rect width="40" height="20"/></a></svg>
    <script>
      document.getElementById('host').attachShadow({ mode: 'open' }).innerHTML =
        '<a id="shadowlink" href="${outside}">in a shadow root</a>';
      window.addEventListener('click', function (e) {
        if (e.target.id === 'cancelled') e.preventDefault();
      }, true);
      window.addEventListener('keydown', function (e) {
        if (window.cancelEscape && e.key === 'Escape') e.preventDefault();
      });
    </script>`
  );
  browser = await launch();
});

test.after(async () => {
  await browser.close();
  await server.close();
});

const links = `/next/links`;

test('links to other sites and apps go to open_external in the main window', async () => {
  const outside = `https://127.0.0.1:${server.port}/outside`;
  const cases = [
    { sel: '#out', open: outside },
    { sel: '#deep', open: outside },
    { sel: '#shadowlink', open: outside },
    { sel: '#svglink', open: outside },
    { sel: '#out', opts: { button: 'middle' }, open: outside },
    { sel: '#out', opts: { modifiers: ['Control'] }, open: outside },
    { sel: '#out', opts: { modifiers: ['Shift'] }, open: outside },
    { sel: '#mailhost', open: `https://mail.localhost:${server.port}/next/inside` },
    { sel: '#mailto', open: 'mailto:someone@example.org?subject=Hi' },
    { sel: '#tel', open: 'tel:+15550100' },
    { sel: '#out', opts: { button: 'right' }, open: null },
    { sel: '#cancelled', open: null, stays: true },
    { sel: '#nohref', open: null, stays: true },
    { sel: '#in', open: null, goes: '/next/inside' },
    { sel: '#www', open: null, goes: '/next/inside' },
    { sel: '#dl', open: null },
  ];
  const page = await bridgePage(browser.context, { window: 'main' });
  for (const c of cases) {
    const what = `${c.sel} ${JSON.stringify(c.opts || {})}`;
    await page.goto(server.origin + links);
    await page.click(c.sel, c.opts);
    if (c.goes) {
      await page.waitForURL((u) => u.pathname === c.goes);
      continue; // the new page has its own (empty) call record
    }
    await page.waitForTimeout(150);
    const opened = (await calls(page, 'open_external')).map((x) => x.args.url);
    assert.deepEqual(opened, c.open ? [c.open] : [], what);
    if (c.open || c.stays) assert.equal(new URL(page.url()).pathname, links, `${what} stays`);
  }
  await page.close();
});

test('one middle press opens the link once, whichever events the engine sends', async () => {
  const page = await bridgePage(browser.context, { window: 'main' });
  await page.goto(server.origin + links);
  const opened = await page.evaluate(() => {
    const press = (type, button) =>
      document.getElementById('out').dispatchEvent(new MouseEvent(type, { button, bubbles: true, cancelable: true }));
    press('auxclick', 1);
    press('click', 1);
    const once = window.__qmCalls.filter((c) => c.command === 'open_external').length;
    press('click', 0);
    press('click', 0);
    return [once, window.__qmCalls.filter((c) => c.command === 'open_external').length];
  });
  assert.deepEqual(opened, [1, 3], 'primary clicks are never merged');
  await page.close();
});

test('viewer windows leave links to the navigation policy', async () => {
  const page = await bridgePage(browser.context, { window: 'viewer' });
  await page.goto(server.origin + links);
  await page.click('#out');
  await page.waitForURL((u) => u.pathname === '/outside');
  assert.equal(new URL(page.url()).hostname, '127.0.0.1');
  assert.equal(await page.evaluate(() => window.__QUILLMARK_DESKTOP__.window), 'viewer');
  await page.close();
});

test('Escape hides the quick window unless the page cancelled it', async () => {
  const quick = await bridgePage(browser.context, { window: 'quick' });
  await quick.goto(server.origin + links);
  await quick.keyboard.press('Escape');
  await quick.waitForFunction(() => window.__qmCalls.some((c) => c.command === 'hide_quick'));
  await quick.evaluate(() => {
    window.__qmCalls.length = 0;
    window.cancelEscape = true;
  });
  await quick.keyboard.press('Escape');
  await quick.keyboard.press('a');
  await quick.waitForTimeout(150);
  assert.deepEqual(await calls(quick, 'hide_quick'), []);
  // Links are caught in the quick window too.
  await quick.click('#out');
  await quick.waitForTimeout(100);
  assert.equal((await calls(quick, 'open_external')).length, 1);
  await quick.close();

  const main = await bridgePage(browser.context, { window: 'main' });
  await main.goto(server.origin + links);
  await main.keyboard.press('Escape');
  await main.waitForTimeout(150);
  assert.deepEqual(await calls(main, 'hide_quick'), []);
  await main.close();
});

test('the desktop global is fixed, and a second injection does nothing', async () => {
  const page = await bridgePage(browser.context, { window: 'main' });
  await page.addInitScript({ content: bridgeScript({ window: 'quick', version: '9.9.9' }) });
  await page.goto(server.origin + links);
  const info = await page.evaluate(() => {
    const d = Object.getOwnPropertyDescriptor(window, '__QUILLMARK_DESKTOP__');
    const before = window.__QUILLMARK_DESKTOP__;
    try {
      window.__QUILLMARK_DESKTOP__ = { version: 'x' };
    } catch (e) {}
    try {
      before.features.push('x');
    } catch (e) {}
    return {
      configurable: d.configurable,
      enumerable: d.enumerable,
      writable: d.writable,
      same: window.__QUILLMARK_DESKTOP__ === before,
      frozen: Object.isFrozen(before) && Object.isFrozen(before.features),
      value: JSON.parse(JSON.stringify(before)),
      listed: Object.keys(window).includes('__QUILLMARK_DESKTOP__'),
    };
  });
  assert.deepEqual(info, {
    configurable: false,
    enumerable: false,
    writable: false,
    same: true,
    frozen: true,
    value: {
      version: '1.4.3',
      platform: 'linux',
      window: 'main',
      features: ['notify-click', 'mail-badge', 'mailto', 'print', 'quick-expense', 'zorvnumber',
        'downloads', 'doc-windows', 'browser'],
    },
    listed: false,
  });
  await page.click('#out');
  await page.waitForTimeout(150);
  assert.equal((await calls(page, 'open_external')).length, 1, 'one listener, not two');
  await page.keyboard.press('Escape');
  await page.waitForTimeout(100);
  assert.deepEqual(await calls(page, 'hide_quick'), [], 'the second (quick) copy did not run');
  await page.close();
});
