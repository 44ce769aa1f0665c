'use strict';
// The browser's shared UI logic (dist/browser/core.js) in a bare script context.
const test = require('node:test');
const assert = require('node:assert/strict');
const vm = require('node:vm');
const { read } = require('./support/pages');

const source = read('dist/browser/core.js');
function load() {
  const context = vm.createContext({ URL });
  vm.runInContext(source, context);
  return context.QMB;
}
const QMB = load();
// Values made in the context compare by shape only.
const plain = (v) => JSON.parse(JSON.stringify(v));

test('looksLikeUrl: addresses, local paths and searches', () => {
  const cases = [
    ['example.com', true],
    ['  example.com/path?q=1  ', true],
    ['sub.example.co.uk:8080/x', true],
    ['EXAMPLE.ORG', true],
    ['example', false],
    ['example.c', false],
    ['example.123', false],
    ['hello world', false],
    ['example.com and more', false],
    ['localhost', true],
    ['localhost:3000', true],
    ['localhost:3000/api', true],
    ['localhostx', false],
    ['~', true],
    ['~/notes.txt', true],
    ['~\\notes.txt', true],
    ['~notes', false],
    ['/etc/hosts', true],
    ['//server/share', false],
    ['C:\\Users\\me', true],
    ['c:/tmp', true],
    ['\\\\server\\share', true],
    ['file:///tmp/a.pdf', true],
    ['FILE:x', true],
    ['mailto:someone@example.com', true],
    ['about:blank', true],
    ['https://x', true],
    ['3:30', false],
    ['a:1', false],
    ['what is: this', false],
    ['', false],
    ['   ', false],
  ];
  for (const [input, want] of cases) assert.equal(QMB.looksLikeUrl(input), want, JSON.stringify(input));
});

test('internalName, pretty and display know only the custom scheme as the app origin', () => {
  const app = 'qmapp://localhost/browser/';
  const cases = [
    // [url, internalName, pretty, display]
    [app + 'history.html', 'history', 'quillmk://history',
      { internal: 'history', text: 'quillmk://history', host: '', secure: true, http: false }],
    [app + 'newtab.html', 'newtab', '',
      { internal: 'newtab', text: '', host: '', secure: true, http: false }],
    [app + 'source.html?u=https%3A%2F%2Fa.b%2F#top', 'source', 'quillmk://source',
      { internal: 'source', text: 'quillmk://source', host: '', secure: true, http: false }],
    [app + 'settings.html#x', 'settings', 'quillmk://settings',
      { internal: 'settings', text: 'quillmk://settings', host: '', secure: true, http: false }],
    [app + 'chrome.html', null, app + 'chrome.html',
      { internal: null, text: app + 'chrome.html', host: 'localhost', secure: false, http: false }],
    [app + 'History.html', null, app + 'History.html',
      { internal: null, text: app + 'History.html', host: 'localhost', secure: false, http: false }],
    [app + 'history.htmlx', null, app + 'history.htmlx',
      { internal: null, text: app + 'history.htmlx', host: 'localhost', secure: false, http: false }],
    ['https://qmapp.localhost/browser/history.html', null, 'https://qmapp.localhost/browser/history.html',
      { internal: null, text: 'https://qmapp.localhost/browser/history.html', host: 'qmapp.localhost',
        secure: true, http: false }],
    ['http://qmapp.localhost/browser/newtab.html', null, 'http://qmapp.localhost/browser/newtab.html',
      { internal: null, text: 'http://qmapp.localhost/browser/newtab.html', host: 'qmapp.localhost',
        secure: false, http: true }],
    ['https://www.example.com/a', null, 'https://www.example.com/a',
      { internal: null, text: 'https://www.example.com/a', host: 'example.com', secure: true, http: false }],
    ['http://www.www.example.org/', null, 'http://www.www.example.org/',
      { internal: null, text: 'http://www.www.example.org/', host: 'www.example.org', secure: false, http: true }],
    ['about:blank', null, 'about:blank',
      { internal: null, text: 'about:blank', host: '', secure: false, http: false }],
    ['not a url', null, 'not a url',
      { internal: null, text: 'not a url', host: '', secure: false, http: false }],
    [undefined, null, '', { internal: null, text: '', host: '', secure: false, http: false }],
  ];
  for (const [u, name, pretty, display] of cases) {
    assert.equal(QMB.internalName(u), name, `internalName ${u}`);
    assert.equal(QMB.pretty(u), pretty, `pretty ${u}`);
    assert.deepEqual(plain(QMB.display(u)), display, `display ${u}`);
  }
});

test('dedupe keeps the first of each address, without one trailing slash, at most 10', () => {
  const item = (url, title = url) => ({ kind: 'history', title, url });
  const twelve = Array.from({ length: 12 }, (_, i) => item(`https://s${i}.example/`));
  const cases = [
    [twelve, twelve.slice(0, 10)],
    [[item('https://a.example', 'go'), item('https://a.example/', 'history')], [item('https://a.example', 'go')]],
    [[item('https://a.example/', 'first'), item('https://a.example', 'second')], [item('https://a.example/', 'first')]],
    [[item('https://a.example//'), item('https://a.example/')], [item('https://a.example//'), item('https://a.example/')]],
    [[{ kind: 'go', title: 'x' }, item(''), null, item('https://b.example')], [item('https://b.example')]],
    [[], []],
  ];
  for (const [input, want] of cases) assert.deepEqual(plain(QMB.dedupe(input)), want);
});

test('fmtBytes and timeSaved', () => {
  const bytes = [
    [0, '0 B'], [undefined, '0 B'], [512, '512 B'], [1023, '1023 B'], [1024, '1.0 KB'],
    [1536, '1.5 KB'], [1048576, '1.0 MB'], [5 * 2 ** 30, '5.0 GB'], [3 * 2 ** 40, '3072.0 GB'],
  ];
  for (const [n, want] of bytes) assert.equal(QMB.fmtBytes(n), want, String(n));
  const saved = [
    [0, 0, '0 s'], [undefined, undefined, '0 s'], [1, 1, '0 s'], [10, 0, '1 s'], [1180, 0, '59 s'],
    [1200, 0, '1 min'], [0, 2400, '1 min'], [1199, 0, '1 min'], [60000, 0, '50 min'],
    [72000, 0, '1.0 h'], [100000, 100000, '2.1 h'],
  ];
  for (const [ads, trackers, want] of saved) {
    assert.equal(QMB.timeSaved(ads, trackers), want, `${ads} ads, ${trackers} trackers`);
  }
});

test('t falls back to English, then to the key', () => {
  const q = load();
  delete q.texts.ne.back;
  const cases = [
    ['en', 'newTab', 'New Tab'],
    ['hi', 'newTab', 'नया टैब'],
    ['ne', 'newTab', 'नयाँ ट्याब'],
    ['ne', 'back', 'Back'],
    ['fr', 'newTab', 'New Tab'],
    ['ne', 'noSuchKey', 'noSuchKey'],
    ['ne', 'constructor', 'constructor'],
    ['__proto__', 'forward', 'Forward'],
    ['en', 'hasOwnProperty', 'hasOwnProperty'],
  ];
  for (const [lang, key, want] of cases) assert.equal(q.t(lang, key), want, `${lang} ${key}`);
});

test('the three tables hold the same 124 keys in one order, every text filled', () => {
  const { en, ne, hi } = QMB.texts;
  const keys = Object.keys(en);
  assert.equal(keys.length, 124);
  assert.deepEqual(Object.keys(ne), keys);
  assert.deepEqual(Object.keys(hi), keys);
  assert.deepEqual(plain(QMB.langs), ['en', 'ne', 'hi']);
  const placeholders = (s) => (s.match(/\{[a-z]\}/g) || []).sort();
  for (const key of keys) {
    for (const [name, table] of [['en', en], ['ne', ne], ['hi', hi]]) {
      assert.equal(typeof table[key], 'string', `${name}.${key}`);
      assert.notEqual(table[key].trim(), '', `${name}.${key} is empty`);
    }
    for (const [name, table] of [['ne', ne], ['hi', hi]]) {
      assert.match(table[key], /[\u0900-\u097F]/, `${name}.${key} is not in Devanagari`);
      assert.deepEqual(placeholders(table[key]), placeholders(en[key]), `${name}.${key} placeholders`);
      if (en[key].includes('Quillmark')) assert.match(table[key], /क्विलमार्क/, `${name}.${key} names the product`);
    }
  }
  assert.deepEqual(placeholders(en.imported), ['{b}', '{h}', '{s}', '{t}']);
});

test('the English texts name what happens on this desktop', () => {
  const { en } = QMB.texts;
  assert.equal(en.openSafari, 'Open in default browser');
  assert.equal(en.showInFinder, 'Show in folder');
  assert.equal(en.importNote, "Passwords are never read. Use the other browser's export for those.");
  assert.equal(en.passwordsNote, 'Passwords are not saved by Quillmark Browser.');
  for (const [key, text] of Object.entries(en)) {
    assert.doesNotMatch(text, /Safari|Finder|Keychain|Mac\b|Windows/, key);
  }
});
