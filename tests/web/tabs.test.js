'use strict';
// The tab bar of a tabbed document window in headless Chromium, with the command entry point
// stubbed: what it draws from a list, and the commands its clicks send.
const test = require('node:test');
const assert = require('node:assert/strict');
const { startServer } = require('./support/server');
const { launch } = require('./support/browser');
const { read } = require('./support/pages');

let app;
let browser;

test.before(async () => {
  app = await startServer({ tls: false });
  app.html('/tabs.html', read('dist/tabs.html'));
  app.routes.set('/tabs.js', (req, res) => {
    res.writeHead(200, { 'content-type': 'text/javascript' });
    res.end(read('dist/tabs.js'));
  });
  browser = await launch();
});

test.after(async () => {
  await browser.close();
  await app.close();
});

const TABS = [
  { id: 'doc-1', title: 'Plan.docx', dirty: false, active: false },
  { id: 'doc-3', title: 'A very long name of a quarterly sales sheet for the board.xlsx',
    dirty: true, active: true },
];

// The page with a stub that records every call and answers tabs_state with `state` (or fails).
async function open(state, { colorScheme = 'light' } = {}) {
  const page = await browser.context.newPage();
  await page.emulateMedia({ colorScheme });
  await page.addInitScript((s) => {
    window.__calls = [];
    window.__QM_INVOKE__ = (name, args) => {
      window.__calls.push(args === undefined ? [name] : [name, args]);
      if (name === 'tabs_state') return s === null ? Promise.reject('forbidden') : Promise.resolve(s);
      return Promise.reject('no');  // failures are dropped
    };
  }, state);
  await page.goto(app.origin + '/tabs.html');
  return page;
}

const drawn = (page) => page.evaluate(() => {
  const bar = document.getElementById('bar');
  return {
    title: document.title,
    role: bar.getAttribute('role'),
    label: bar.getAttribute('aria-label'),
    tabs: [...bar.querySelectorAll('[role="tab"]')].map((t) => {
      const close = t.querySelector('button');
      return {
        text: t.querySelector('.title').textContent,
        tip: t.title,
        selected: t.getAttribute('aria-selected'),
        close: close.getAttribute('aria-label'),
        mark: getComputedStyle(close, '::before').content,
        height: t.getBoundingClientRect().height,
        width: t.getBoundingClientRect().width,
        cut: t.querySelector('.title').scrollWidth > t.querySelector('.title').clientWidth,
        background: getComputedStyle(t).backgroundColor,
      };
    }),
    plus: [...bar.querySelectorAll('#new')].map((b) => [b.textContent, b.getAttribute('aria-label')]),
  };
});

test('renders the state it asked for, then each list it is sent', async () => {
  const page = await open(TABS);
  await page.waitForFunction(() => document.querySelectorAll('[role="tab"]').length === 2);
  const d = await drawn(page);
  assert.equal(d.title, 'Documents');
  assert.equal(d.role, 'tablist');
  assert.equal(d.label, 'Open documents');
  assert.deepEqual(d.plus, [['+', 'New document']]);
  assert.deepEqual(d.tabs.map((t) => [t.text, t.tip, t.selected, t.close, t.mark]), [
    ['Plan.docx', 'Plan.docx', 'false', 'Close Plan.docx', '"×"'],
    [TABS[1].title, TABS[1].title, 'true', 'Close ' + TABS[1].title, '"●"'],
  ]);
  assert.equal(d.tabs[0].height, 30);
  assert.equal(d.tabs[1].height, 31);
  assert.equal(d.tabs[0].width, 200);
  assert.ok(d.tabs[1].cut, 'a long title is cut');
  assert.equal(d.tabs[0].background, 'rgb(224, 224, 224)');
  assert.equal(d.tabs[1].background, 'rgb(255, 255, 255)');
  assert.deepEqual(await page.evaluate(() => window.__calls), [['tabs_state']]);

  // The cross shows again on the dirty tab's button while it is hovered or focused.
  await page.hover('[aria-label^="Close A very"]');
  assert.equal(await page.evaluate(() => getComputedStyle(
      document.querySelector('[aria-label^="Close A very"]'), '::before').content), '"×"');

  // A missing or broken list draws an empty bar with its "+".
  for (const list of [undefined, 'x', [null, 3]]) {
    await page.evaluate((l) => window.__QM_TABS__.render(l), list);
    const e = await drawn(page);
    assert.deepEqual([e.tabs.length, e.plus.length], [0, 1], JSON.stringify(list));
  }
  await page.close();
});

test('a refused state leaves an empty bar; dark scheme colours', async () => {
  const page = await open(null, { colorScheme: 'dark' });
  await page.waitForFunction(() => document.getElementById('new'));
  await page.evaluate((t) => window.__QM_TABS__.render(t), TABS);
  const d = await drawn(page);
  assert.equal(d.tabs[0].background, 'rgb(42, 42, 42)');
  assert.equal(d.tabs[1].background, 'rgb(56, 56, 56)');
  await page.close();
});

test('clicks, the close button and the middle button send their commands', async () => {
  const page = await open(TABS);
  await page.waitForFunction(() => document.querySelectorAll('[role="tab"]').length === 2);
  await page.click('[role="tab"] >> text=Plan.docx');
  await page.click('[aria-label="Close Plan.docx"]');  // does not reach the tab
  await page.click('[role="tab"]:nth-child(2)', { button: 'middle' });
  await page.click('#new');
  await page.waitForFunction(() => window.__calls.length === 5);
  assert.deepEqual(await page.evaluate(() => window.__calls), [
    ['tabs_state'],
    ['tabs_activate', { id: 'doc-1' }],
    ['tabs_close', { id: 'doc-1' }],
    ['tabs_close', { id: 'doc-3' }],
    ['tabs_new'],
  ]);
  await page.close();
});

test('eleven tabs in a narrow window: the active one and "+" stay in view, the rest scroll in',
  async () => {
    const many = Array.from({ length: 11 }, (_, i) => (
      { id: `doc-${i}`, title: `Report ${i + 1}.docx`, dirty: false, active: false }));
    const page = await open([]);
    await page.setViewportSize({ width: 800, height: 36 });
    const seen = (sel) => page.evaluate((s) => {
      const r = document.querySelector(s).getBoundingClientRect();
      const plus = document.getElementById('new').getBoundingClientRect();
      return { left: r.left, right: r.right, plusLeft: plus.left, plusRight: plus.right,
        width: innerWidth };
    }, sel);
    const inView = (r, what) => {
      assert.ok(r.plusLeft >= 0 && r.plusRight <= r.width, `"+" in view with ${what}`);
      assert.ok(r.left >= 0 && r.right <= r.plusLeft, `${what} in view: ${JSON.stringify(r)}`);
    };
    // The active tab last, then first, then in the middle after each render.
    for (const active of [10, 0, 6, 10]) {
      await page.evaluate((l) => window.__QM_TABS__.render(l),
        many.map((t, i) => ({ ...t, active: i === active })));
      inView(await seen('[aria-selected="true"]'), `tab ${active + 1}`);
    }
    // The wheel brings the first tabs back, then the last again.
    await page.mouse.move(400, 18);
    await page.mouse.wheel(0, -5000);
    await page.waitForFunction(() => document.getElementById('bar').scrollLeft === 0);
    inView(await seen('[role="tab"]:first-child'), 'the first tab');
    await page.mouse.wheel(0, 5000);
    await page.waitForFunction(() => {
      const bar = document.getElementById('bar');
      return bar.scrollLeft + bar.clientWidth >= bar.scrollWidth - 1;
    });
    inView(await seen('[role="tab"]:nth-child(11)'), 'the last tab');
    await page.close();
  });
