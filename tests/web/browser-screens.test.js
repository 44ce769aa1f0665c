'use strict';
// Screenshots of the browser chrome and the internal pages (Chromium), for a person to look at:
// build/tests/web/screenshots/.
const test = require('node:test');
const fs = require('node:fs');
const path = require('node:path');
const { root } = require('./support/pages');
const { browserUi, chromeState, tab, APP, NOW } = require('./support/browser-ui');

const env = browserUi(test);
const OUT = path.join(root, 'build', 'tests', 'web', 'screenshots');
fs.mkdirSync(OUT, { recursive: true });
const shot = (page, name, fullPage = false) =>
  page.screenshot({ path: path.join(OUT, `${name}.png`), fullPage });

function richState(priv, language) {
  return chromeState({
    private: priv,
    settings: { language, bookmarks_bar: true },
    tabs: [
      tab('btab-1-1', APP + 'newtab.html', { pinned: true }),
      tab('btab-1-2', 'https://www.example.com/articles/lake', { title: 'The lake in winter', ads: 12, trackers: 5 }),
      tab('btab-1-3', 'https://news.example.org/', { title: 'News', loading: true }),
      tab('btab-1-4', APP + 'history.html'),
    ],
    active: 'btab-1-2',
    bookmarked: true,
    downloads_active: 1,
    closed: true,
    bar: { id: 'bar', title: '', children: [
      { id: 'b1', title: 'Quillmark', url: 'https://localhost/next/home' },
      { id: 'b2', title: 'Docs', url: 'https://docs.example/' },
      { id: 'f1', title: 'Reading', children: [] },
    ] },
  });
}

const SUGGESTIONS = { items: [
  { kind: 'history', title: 'Example Domain', url: 'https://example.com/' },
  { kind: 'bookmark', title: 'Examples of lakes', url: 'https://www.example.org/lakes/' },
  { kind: 'site', title: 'Example News', url: 'https://news.example.org/' },
  { kind: 'quillmark', title: 'exam schedule', sub: 'Quillmark search', url: 'https://localhost/next/search?q=exam' },
], inline: 'example.com' };
const SHIELDS = { site: 'example.com', level: 'standard', site_level: '', fingerprinting: true,
  cookies: 'thirdparty', scripts_blocked: false, ads: 12, trackers: 5, lists: '2026.05.1', perms: {} };

test('the chrome, light, dark and private, with each pop-up, in en and hi', async () => {
  for (const theme of ['light', 'dark', 'private']) {
    for (const language of ['en', 'hi']) {
      const priv = theme === 'private';
      const ui = await env.open(`/browser/chrome.html?private=${priv ? 1 : 0}`, {
        colorScheme: theme === 'dark' ? 'dark' : 'light',
        ops: { init: { value: richState(priv, language) }, suggest: { value: SUGGESTIONS },
          shields_info: { value: SHIELDS } },
      });
      await ui.page.setViewportSize({ width: 1000, height: 640 });
      await ui.tick(50);
      const name = `chrome-${theme}-${language}`;
      await ui.page.click('#menu');
      await ui.tick(20);
      await shot(ui.page, `${name}-menu`);
      await ui.page.keyboard.press('Escape');
      await ui.page.locator('#url').focus();
      await ui.page.keyboard.type('exa');
      await ui.tick(120);
      await shot(ui.page, `${name}-suggestions`);
      await ui.page.keyboard.press('Escape');
      await ui.page.click('#shield');
      await ui.tick(20);
      await shot(ui.page, `${name}-shields`);
      await ui.page.keyboard.press('Escape');
      await ui.page.evaluate((st) => window.__B.state(st), { ...richState(priv, language), downloads_active: 0 });
      await ui.tick(20);
      await shot(ui.page, `${name}-downloaded`);
      await ui.close();
    }
  }
});

const SETTINGS = chromeState().settings;
const PAGES = {
  newtab: {
    newtab: { value: { private: false, settings: { ...SETTINGS, stats_ads: 1834, stats_trackers: 702 },
      hero: { src: 'https://localhost/hero.png', title: 'Lake Phewa', artist: 'A. Gurung', license: 'CC BY 4.0' },
      today: { label: 'Today · Monday', title: 'What is new in Mail', url: '/mail/news' } } },
    top_sites: { value: [{ site: 'example.com', url: 'https://example.com/', title: 'Example' },
      { site: 'news.example.org', url: 'https://news.example.org/', title: 'News' }] },
  },
  history: {
    history: { value: [
      { url: 'https://www.example.com/articles/lake', title: 'The lake in winter', last: NOW - 60000, visits: 3 },
      { url: 'https://news.example.org/', title: 'News', last: NOW - 3600000, visits: 9 },
      { url: 'http://old.example/', title: '', last: NOW - 86400000 * 3, visits: 1 },
    ] },
  },
  bookmarks: {
    bookmarks: { value: [
      { id: 'bar', title: '', children: [
        { id: 'b1', title: 'Quillmark', url: 'https://localhost/next/home' },
        { id: 'f1', title: 'Reading', children: [{ id: 'b2', title: 'Long read', url: 'https://read.example/long' }] },
      ] },
      { id: 'other', title: '', children: [{ id: 'b3', title: 'Recipes', url: 'https://food.example/' }] },
    ] },
  },
  downloads: {
    downloads: { value: [
      { id: 'd1', url: 'https://files.example/big.iso', name: 'big.iso', state: 'progress', bytes: 734003200, total: 2147483648 },
      { id: 'd2', url: 'https://files.example/report.pdf', name: 'report.pdf', state: 'done', bytes: 482133, total: 482133 },
      { id: 'd3', url: 'https://files.example/photo.jpg', name: 'photo.jpg', state: 'failed', bytes: 0, total: 0 },
      { id: 'd4', url: 'https://ads.example/report.pdf', name: 'report.pdf', state: 'failed', bytes: 0, total: 0,
        note: 'downloadBlocked' },
    ] },
  },
  settings: {
    sites: { value: { 'meet.example': { shields: 'off', fingerprinting: null, cookies: 'thirdparty',
      scripts_blocked: false, http_ok: false, perms: { camera: 'allow', microphone: 'allow' } } } },
    import_sources: { value: [{ id: 'firefox', name: 'Firefox', available: true },
      { id: 'chrome', name: 'Chrome', available: false }] },
  },
  source: {
    source: { value: { text: '<!doctype html>\n<html>\n  <head><title>Example</title></head>\n  <body>\n    <p>Hello</p>\n  </body>\n</html>\n' } },
  },
};

test('each internal page, light and dark', async () => {
  for (const [name, ops] of Object.entries(PAGES)) {
    for (const scheme of ['light', 'dark']) {
      const query = name === 'source' ? '?u=' + encodeURIComponent('https://example.com/') : '';
      const ui = await env.open(`/browser/${name}.html${query}`, {
        colorScheme: scheme,
        ops: { settings: { value: { settings: SETTINGS, private: false, platform: 'linux', lists: '2026.05.1',
          default_browser: false } }, ...ops },
      });
      await ui.page.setViewportSize({ width: 1000, height: 720 });
      await ui.tick(50);
      await ui.page.waitForLoadState('networkidle');
      await shot(ui.page, `page-${name}-${scheme}`, true);
      await ui.close();
    }
  }
});
