'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { startServer } = require('./support/server');
const { launch, bridgePage, calls } = require('./support/browser');
const { until } = require('./support/wait');

let server;
let browser;

const LIST = {
  count: 2,
  windows: [
    { focused: true, id: 'doc-3', kind: 'doc', minimized: false, title: 'Report.docx' },
    { focused: false, id: 'browser-1', kind: 'browser', minimized: true, title: '<b>Tricky</b> ' + 'long '.repeat(30) },
  ],
};

// Keeps a handle on the pill's closed shadow root, which the page itself cannot reach.
function catchPillRoot() {
  const attach = Element.prototype.attachShadow;
  Element.prototype.attachShadow = function (init) {
    const root = attach.call(this, init);
    if (this.id === 'qm-open-windows') window.__pillRoot = root;
    return root;
  };
}

test.before(async () => {
  server = await startServer();
  // The page's own styles must not reach the pill.
  server.html('/next/home', `<title>home</title>
    <style>:root{--rail-w:64px} button,div{background:rgb(255,0,0)!important;font-size:40px!important}</style>
    <p id="elsewhere">page</p>`);
  server.html('/next/norail', '<title>norail</title><p>page</p>');
  browser = await launch();
});

test.after(async () => {
  await browser.close();
  await server.close();
});

async function pillPage(answers = { windows_list: { value: LIST } }, path = '/next/home') {
  const page = await bridgePage(browser.context, { window: 'main', answers, before: catchPillRoot });
  await page.goto(server.origin + path);
  return page;
}

const pillState = (page) =>
  page.evaluate(() => {
    const host = document.getElementById('qm-open-windows');
    if (!host) return null;
    const root = window.__pillRoot;
    const pill = root.querySelector('.pill');
    const panel = root.querySelector('.panel');
    const cs = getComputedStyle(host);
    return {
      inBody: host.parentElement === document.body,
      closed: host.shadowRoot === null,
      shown: cs.display !== 'none',
      position: [cs.position, cs.bottom, cs.left, cs.zIndex],
      label: pill.getAttribute('aria-label'),
      pillText: pill.textContent,
      badge: getComputedStyle(root.querySelector('.badge')).backgroundColor,
      pillBackground: getComputedStyle(pill).backgroundColor,
      panelOpen: !panel.hidden && getComputedStyle(panel).display !== 'none',
      panelWidth: panel.getBoundingClientRect().width,
      rows: [...panel.querySelectorAll('.row')].map((r) => r.textContent),
      head: panel.querySelector('.head').textContent,
    };
  });

async function clickInPill(page, selector, index = 0) {
  const box = await page.evaluate(
    ([sel, i]) => {
      const r = window.__pillRoot.querySelectorAll(sel)[i].getBoundingClientRect();
      return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
    },
    [selector, index]
  );
  await page.mouse.click(box.x, box.y);
}

test('the pill shows the open windows from windows_list and focuses the chosen one', async () => {
  const page = await pillPage();
  await until(() => pillState(page), { what: 'pill' });
  const s = await pillState(page);
  assert.equal(s.inBody, true);
  assert.equal(s.closed, true);
  assert.equal(s.shown, true);
  assert.deepEqual(s.position, ['fixed', '12px', '76px', '2147483000']);
  assert.equal(s.label, 'Open windows: 2');
  assert.equal(s.pillText, 'Windows2');
  assert.equal(s.badge, 'rgb(31, 122, 77)');
  assert.notEqual(s.pillBackground, 'rgb(255, 0, 0)', 'page styles stay out');
  assert.equal(s.panelOpen, false);

  await clickInPill(page, '.pill');
  const open = await pillState(page);
  assert.equal(open.panelOpen, true);
  assert.equal(open.head, 'Open windows');
  assert.equal(open.panelWidth, 300);
  assert.deepEqual(open.rows, ['Report.docx', LIST.windows[1].title + 'Minimised']);
  const titleCut = await page.evaluate(() => {
    const t = window.__pillRoot.querySelectorAll('.row .title')[1];
    return { cut: t.scrollWidth > t.clientWidth, markup: t.children.length };
  });
  assert.deepEqual(titleCut, { cut: true, markup: 0 }, 'long titles are cut; titles are text');

  await clickInPill(page, '.row', 1);
  assert.equal((await pillState(page)).panelOpen, false);
  await until(async () => (await calls(page, 'windows_focus')).length === 1, { what: 'focus call' });
  assert.deepEqual((await calls(page, 'windows_focus'))[0].args, { id: 'browser-1' });
  assert.deepEqual((await calls(page, 'windows_list')).map((c) => c.args), [{}]);
  await page.close();
});

test('Escape, a press outside and toggle close or open the panel', async () => {
  const page = await pillPage();
  await until(() => pillState(page), { what: 'pill' });
  const isOpen = async () => (await pillState(page)).panelOpen;
  const steps = [
    [() => clickInPill(page, '.pill'), true],
    [() => page.keyboard.press('Escape'), false],
    [() => clickInPill(page, '.pill'), true],
    [() => clickInPill(page, '.head'), true],
    [() => page.click('#elsewhere'), false],
    [() => page.evaluate(() => window.__QUILLMARK_WINDOWS__.toggle()), true],
    [() => page.evaluate(() => window.__QUILLMARK_WINDOWS__.toggle()), false],
    [() => page.evaluate(() => window.__QUILLMARK_WINDOWS__.toggle(true)), true],
    [() => page.evaluate(() => window.__QUILLMARK_WINDOWS__.toggle(true)), true],
    [() => page.evaluate(() => window.__QUILLMARK_WINDOWS__.toggle(false)), false],
  ];
  for (const [i, [act, open]] of steps.entries()) {
    await act();
    assert.equal(await isOpen(), open, `step ${i}`);
  }
  await page.close();
});

test('set replaces the list; an empty list hides the pill; anything else is ignored', async () => {
  const page = await pillPage({ windows_list: { error: 'forbidden' } }, '/next/norail');
  await page.waitForTimeout(200);
  assert.equal(await pillState(page), null, 'nothing drawn before a list arrives');
  const set = (v) => page.evaluate((x) => window.__QUILLMARK_WINDOWS__.set(x), v);
  await set(LIST);
  let s = await pillState(page);
  assert.equal(s.shown, true);
  assert.equal(s.position[2], '12px', 'no rail');
  for (const bad of [null, 'x', { count: 5 }, { count: 5, windows: 'x' }]) await set(bad);
  assert.equal((await pillState(page)).label, 'Open windows: 2');
  await page.evaluate(() => window.__QUILLMARK_WINDOWS__.toggle(true));
  await set({ count: 1, windows: [{ id: 'browser-4', kind: 'private', minimized: false, title: 'Private window' }] });
  s = await pillState(page);
  assert.deepEqual([s.label, s.rows, s.panelOpen], ['Open windows: 1', ['Private window'], true]);
  await set({ count: 0, windows: [] });
  s = await pillState(page);
  assert.deepEqual([s.shown, s.panelOpen], [false, false]);
  await page.evaluate(() => window.__QUILLMARK_WINDOWS__.toggle(true));
  assert.equal((await pillState(page)).panelOpen, false, 'no panel without windows');
  await page.close();
});

test('the pill follows the system colour scheme', async () => {
  const colours = {};
  for (const scheme of ['light', 'dark']) {
    const page = await pillPage();
    await page.emulateMedia({ colorScheme: scheme });
    await until(() => pillState(page), { what: 'pill' });
    colours[scheme] = await page.evaluate(() => getComputedStyle(window.__pillRoot.querySelector('.pill')).color);
    await page.close();
  }
  assert.deepEqual(colours, { light: 'rgb(29, 42, 34)', dark: 'rgb(231, 238, 233)' });
});
