'use strict';
// The browser's chrome and internal pages as the program serves them (qm_appserve), with a
// stubbed command entry point that records every call and answers by op, a paused page clock,
// and a record of console errors and policy violations.
const assert = require('node:assert/strict');
const { launch } = require('./browser');
const { startAppServer } = require('./appserve');

const T0 = Date.parse('2026-06-01T08:00:00Z');
const NOW = T0 + 3600 * 1000; // where the paused page clock stands
// A 16 × 16 blue square.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAABAAAAAQAQMAAAAlPW0iAAAAA1BMVEU7gvbSL5pLAAAADElEQVQI12NgIA0AAAAwAAHHqoWOAAAAAElFTkSuQmCC',
  'base64',
);

// In the page, before its scripts: the entry point and the violation listener.
function stubCalls(ops) {
  window.__qmCalls = [];
  window.__qmViolations = [];
  window.__qmOps = ops;
  window.__qmHeld = {};
  document.addEventListener('securitypolicyviolation', (e) =>
    window.__qmViolations.push(`${e.violatedDirective} ${e.blockedURI}`));
  // Answers a held call of that op with value (or fails it with {error}).
  window.__qmRelease = (op, answer) => {
    const held = (window.__qmHeld[op] || []).shift();
    if (held) held(answer);
    return !!held;
  };
  window.__QM_INVOKE__ = (command, payload) => {
    const p = JSON.parse(JSON.stringify(payload === undefined ? null : payload));
    window.__qmCalls.push({ command, op: p && p.op, args: p ? p.args : null });
    const a = window.__qmOps[p && p.op];
    const copy = (v) => JSON.parse(JSON.stringify(v === undefined ? null : v));
    if (a && a.hold) {
      return new Promise((resolve, reject) => {
        (window.__qmHeld[p.op] = window.__qmHeld[p.op] || []).push((r) =>
          r && 'error' in r ? reject(r.error) : resolve(copy(r && r.value)));
      });
    }
    if (a && 'error' in a) return Promise.reject(a.error);
    return Promise.resolve(copy(a && a.value));
  };
}

// Outside addresses never reach the network: https requests answer a small picture, except
// site icons, which answer something that is no picture (so pages show their stand-ins).
async function routeOutside(context) {
  await context.route(/^https:\/\//, (route) => {
    const icon = new URL(route.request().url()).pathname === '/favicon.ico';
    return route.fulfill({ status: 200, contentType: 'image/png', body: icon ? 'no picture' : PNG });
  });
}

// Opens path of the app origin. ops: op -> {value} | {error} | {hold: true}.
async function openPage(context, origin, path, { ops = {}, colorScheme = 'light', before } = {}) {
  const page = await context.newPage();
  const problems = [];
  page.on('console', (m) => {
    if (m.type() === 'error') problems.push(`console: ${m.text()}`);
  });
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  await page.emulateMedia({ colorScheme });
  await page.clock.install({ time: T0 });
  await page.clock.pauseAt(NOW);
  await page.addInitScript(stubCalls, ops);
  if (before) await page.addInitScript(before);
  await page.goto(origin + path);
  const ui = {
    page,
    // The recorded calls of one op (or all), args only for one op.
    calls: (op) =>
      page.evaluate((o) => window.__qmCalls.filter((c) => !o || c.op === o), op || null),
    args: async (op) => (await ui.calls(op)).map((c) => c.args),
    forget: () => page.evaluate(() => { window.__qmCalls.length = 0; }),
    answer: (more) => page.evaluate((m) => Object.assign(window.__qmOps, m), more),
    release: (op, answer) => page.evaluate(([o, a]) => window.__qmRelease(o, a), [op, answer]),
    tick: (ms = 20) => page.clock.runFor(ms),
    text: (selector) => page.locator(selector).textContent(),
    // No console error, no uncaught error, no policy violation so far.
    async clean() {
      const violations = await page.evaluate(() => window.__qmViolations);
      assert.deepEqual([...problems, ...violations], [], `${path}: errors or policy violations`);
    },
    async close() {
      await ui.clean();
      await page.close();
    },
  };
  return ui;
}

// One browser and one app server for the tests of a file: `ui.open(path, options)` opens a page.
function browserUi(test) {
  const ui = {};
  test.before(async () => {
    ui.browser = await launch();
    await routeOutside(ui.browser.context);
    ui.app = await startAppServer();
  });
  test.after(async () => {
    await ui.browser.close();
    ui.app.close();
  });
  ui.open = (path, options) => openPage(ui.browser.context, ui.app.origin, path, options);
  return ui;
}

const APP = 'qmapp://localhost/browser/';

function tab(id, url, extra = {}) {
  return {
    id, url, title: '', loading: false, pinned: false, zoom: 1, ads: 0, trackers: 0, prompt: null,
    ...extra,
  };
}

// A window state as the native side pushes it; `over` replaces members, its settings are merged.
function chromeState(over = {}) {
  const tabs = over.tabs || [
    tab('btab-1-1', 'https://www.example.com/a', { title: 'Example A' }),
    tab('btab-1-2', 'https://news.example.org/', { title: 'News' }),
  ];
  return {
    private: false,
    tabs,
    active: tabs.length ? tabs[0].id : null,
    bar: { id: 'bar', title: 'Bookmarks bar', children: [] },
    bookmarked: false,
    site: 'example.com',
    level: 'standard',
    downloads_active: 0,
    closed: false,
    platform: 'linux',
    ...over,
    settings: {
      search: 'quillmark', suggest: true, language: 'en', bookmarks_bar: false,
      https_upgrade: true, shields: 'standard', fingerprinting: true, stats_ads: 0,
      stats_trackers: 0, stats_bytes: 0, open_at_login: false, lang_set_ms: 0,
      ...(over.settings || {}),
    },
  };
}

module.exports = { browserUi, chromeState, tab, APP, T0, NOW };
