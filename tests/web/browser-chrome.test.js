'use strict';
// The browser chrome page as the program serves it, driven like a person would, with the native
// side stubbed: states pushed through window.__B.state, every op recorded.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { browserUi, chromeState, tab, APP } = require('./support/browser-ui');
const { root } = require('./support/pages');

const env = browserUi(test);

const SUGGEST = { value: { items: [], inline: null } };

async function chrome({ state = chromeState(), priv = false, ops = {}, before } = {}) {
  const ui = await env.open(`/browser/chrome.html?private=${priv ? 1 : 0}`, {
    ops: { init: { value: state }, suggest: SUGGEST, ...ops },
    before,
  });
  await ui.page.setViewportSize({ width: 1000, height: 600 });
  await ui.tick(50);
  ui.push = async (s) => {
    await ui.page.evaluate((x) => window.__B.state(x), s);
    await ui.tick(20);
  };
  ui.visible = (selector) => ui.page.locator(selector).isVisible();
  ui.rows = (selector) => ui.page.locator(`${selector} .row`).allTextContents();
  // Types into the omnibox and lets the 90 ms pause pass.
  ui.type = async (text, { fill = false } = {}) => {
    await ui.page.locator('#url').focus();
    if (fill) await ui.page.locator('#url').fill(text);
    else await ui.page.keyboard.type(text);
    await ui.tick(90);
    await ui.tick(20);
  };
  return ui;
}

test('the shield counter: 99+ above 99, nothing at 0 or with shields off', async () => {
  const ui = await chrome();
  const cases = [
    [{ ads: 100, trackers: 0 }, 'standard', '99+'],
    [{ ads: 70, trackers: 50 }, 'aggressive', '99+'],
    [{ ads: 60, trackers: 39 }, 'standard', '99'],
    [{ ads: 1, trackers: 0 }, 'standard', '1'],
    [{ ads: 0, trackers: 0 }, 'standard', ''],
    [{ ads: 80, trackers: 40 }, 'off', ''],
  ];
  for (const [counts, level, want] of cases) {
    await ui.push(chromeState({ level, tabs: [tab('btab-1-1', 'https://example.com/', counts)] }));
    assert.equal(await ui.text('#count'), want, JSON.stringify([counts, level]));
    assert.equal(await ui.page.locator('#shield').evaluate((e) => e.classList.contains('off')), level === 'off');
  }
  await ui.close();
});

test('the load line: at least 8 %, full then hidden 250 ms later, only for the active tab', async () => {
  const ui = await chrome();
  const line = () => ui.page.evaluate(() => {
    const e = document.getElementById('progress');
    return e.hidden ? 'hidden' : e.style.width;
  });
  const progress = async (id, p) => {
    await ui.page.evaluate(([i, v]) => window.__B.progress(i, v), [id, p]);
  };
  const steps = [
    ['btab-1-1', 0.03, 0, '8%'],
    ['btab-1-1', 0.456, 0, '46%'],
    ['btab-1-2', 0.9, 0, '46%'], // a background tab changes nothing
    ['btab-1-2', 1, 300, '46%'],
    ['btab-1-1', 1, 249, '100%'],
    ['btab-1-1', 0.4, 100, '40%'], // a new call cancels the pending hide
    ['btab-1-1', 1, 250, 'hidden'],
  ];
  for (const [id, p, wait, want] of steps) {
    await progress(id, p);
    await ui.tick(wait);
    assert.equal(await line(), want, `${id} ${p} after ${wait} ms`);
  }
  assert.equal(await ui.page.evaluate(() => document.getElementById('progress').style.width), '0px');
  await progress('btab-1-1', 0.5);
  await ui.push(chromeState({ active: 'btab-1-2' }));
  assert.equal(await line(), 'hidden', 'another active tab drops the line');
  await ui.close();
});

test('the first suggestion row: go for addresses, search with the chosen engine otherwise', async () => {
  const cases = [
    ['example.com', 'quillmark', 'example.com'],
    ['news.example.org/today', 'quillmark', 'news.example.org/today'],
    ['localhost:3000', 'quillmark', 'localhost:3000'],
    ['~', 'quillmark', '~'],
    ['C:\\Users', 'quillmark', 'C:\\Users'],
    ['two words', 'quillmark', 'two words — Search with Quillmark'],
    ['two words', 'duckduckgo', 'two words — Search with DuckDuckGo'],
    ['two words', 'google', 'two words — Search with Google'],
    ['two words', 'bing', 'two words — Search with Bing'],
    ['two words', 'other', 'two words — Search with Quillmark'],
    ['a:1', 'quillmark', 'a:1 — Search with Quillmark'],
  ];
  const ui = await chrome();
  for (const [text, search, first] of cases) {
    await ui.push(chromeState({ settings: { search } }));
    await ui.forget();
    await ui.type(text, { fill: true });
    assert.deepEqual(await ui.args('suggest'), [{ q: text }], text);
    assert.deepEqual(await ui.rows('#sugg'), [first], `${text} with ${search}`);
    await ui.page.keyboard.press('Escape');
  }
  await ui.close();
});

test('suggestions: asked once per pause, deduplicated, at most 10, and a late answer is dropped', async () => {
  const ui = await chrome({ ops: { suggest: { hold: true } } });
  await ui.page.locator('#url').focus();
  await ui.page.keyboard.type('exa');
  await ui.tick(89);
  assert.deepEqual(await ui.args('suggest'), [], 'nothing before the 90 ms pause');
  await ui.tick(1);
  assert.deepEqual(await ui.args('suggest'), [{ q: 'exa' }]);
  // The user typed on before the answer came: it no longer fits and is dropped.
  await ui.page.locator('#url').fill('news');
  await ui.release('suggest', { value: { items: [{ kind: 'site', title: 'Examples', url: 'https://exa.example/' }] } });
  await ui.tick(20);
  assert.equal(await ui.visible('#sugg'), false);
  assert.deepEqual(await ui.args('overlay'), []);
  assert.equal(await ui.page.inputValue('#url'), 'news');

  await ui.tick(90);
  const items = [
    { kind: 'history', title: 'News again', url: 'https://news.example/' },
    ...Array.from({ length: 12 }, (_, i) => ({ kind: 'site', title: `Site ${i}`, url: `https://s${i}.example/` })),
  ];
  await ui.answer({ suggest: { value: { items, inline: null } } });
  await ui.page.locator('#url').fill('https://news.example');
  await ui.tick(90);
  await ui.release('suggest', { value: { items: [] } }); // the one for "news"
  await ui.tick(20);
  const rows = await ui.rows('#sugg');
  assert.equal(rows.length, 10);
  assert.equal(rows[0], 'https://news.example', 'the typed address once, as the go row');
  assert.equal(rows[1], 'Site 0s0.example');
  await ui.close();
});

test('suggestion rows show the title, then the address without scheme, "www." and last "/"', async () => {
  const items = [
    { kind: 'history', title: 'News', url: 'https://www.news.example/' },
    { kind: 'bookmark', title: 'Plan', url: 'http://plan.example/q?x=1' },
    { kind: 'site', title: '', url: 'https://site.example/' },
    { kind: 'quillmark', title: 'exam schedule', sub: 'Quillmark search', url: 'https://localhost/next/search?q=exam' },
    { kind: 'quillmark', title: 'Mail', sub: null, url: 'https://localhost/next/mail' },
  ];
  const ui = await chrome({ ops: { suggest: { value: { items, inline: null } } } });
  await ui.type('two words');
  const rows = await ui.page.evaluate(() => [...document.querySelectorAll('#sugg .row')].map((r) =>
    [r.querySelector('.text').textContent, (r.querySelector('.sub') || {}).textContent || null]));
  assert.deepEqual(rows, [
    ['two words — Search with Quillmark', null],
    ['News', 'news.example'],
    ['Plan', 'plan.example/q?x=1'],
    ['https://site.example/', 'site.example'],
    ['exam schedule', 'localhost/next/search?q=exam'],
    ['Mail', 'localhost/next/mail'],
  ]);
  await ui.close();
});

test('inline completion fills in the host, selected; Backspace does not complete again', async () => {
  const ui = await chrome({ ops: { suggest: { value: { items: [], inline: 'example.com' } } } });
  const field = async () => ui.page.evaluate(() => {
    const u = document.getElementById('url');
    return [u.value, u.selectionStart, u.selectionEnd];
  });
  await ui.type('exa');
  assert.deepEqual(await field(), ['example.com', 3, 11]);
  await ui.page.keyboard.press('Backspace');
  await ui.tick(110);
  assert.deepEqual(await ui.args('suggest'), [{ q: 'exa' }, { q: 'exa' }]);
  assert.deepEqual(await field(), ['exa', 3, 3], 'deleting leaves the text alone');
  await ui.page.keyboard.type('m');
  await ui.tick(110);
  assert.deepEqual(await field(), ['example.com', 4, 11]);
  await ui.page.keyboard.press('ArrowRight');
  assert.deepEqual(await field(), ['example.com', 11, 11], 'Right arrow accepts it');
  // Text with a space or a slash is never completed.
  for (const text of ['exa mple', 'exa/']) {
    await ui.page.locator('#url').fill('');
    await ui.type(text);
    assert.deepEqual((await field())[0], text);
  }
  await ui.close();
});

test('Enter keeps the typed text until the tab moves on, another tab is active, or 15 s pass', async () => {
  const state = chromeState();
  const ui = await chrome({ state });
  const shown = () => ui.page.inputValue('#url');
  const go = async () => {
    await ui.type('quillmark docs');
    await ui.page.keyboard.press('Enter');
    await ui.tick(20);
  };
  await go();
  assert.deepEqual(await ui.args('navigate'), [{ input: 'quillmark docs' }]);
  assert.equal(await ui.page.evaluate(() => document.activeElement.id), '', 'the omnibox lost focus');
  assert.equal(await ui.visible('#sugg'), false);
  const loading = chromeState({ tabs: state.tabs.map((t, i) => (i ? t : { ...t, loading: true })) });
  await ui.push(loading);
  assert.equal(await shown(), 'quillmark docs');
  await ui.tick(14900);
  await ui.push(loading);
  assert.equal(await shown(), 'quillmark docs', 'still within 15 s');
  await ui.tick(100);
  assert.equal(await shown(), 'https://www.example.com/a', 'at 15 s without any push');

  const moved = chromeState({ tabs: [tab('btab-1-1', 'https://search.example/?q=docs'), state.tabs[1]] });
  const other = chromeState({ active: 'btab-1-2' });
  for (const [s, want] of [[moved, 'https://search.example/?q=docs'], [other, 'https://news.example.org/']]) {
    await ui.push(state);
    await go();
    await ui.push(s);
    assert.equal(await shown(), want);
  }

  // Ctrl+Enter opens the text in a new tab instead.
  await ui.forget();
  await ui.type('example.org');
  await ui.page.keyboard.press('Control+Enter');
  assert.deepEqual(await ui.args('new_tab'), [{ url: 'example.org' }]);
  assert.deepEqual(await ui.args('navigate'), []);
  await ui.close();
});

test('closing tabs by mouse: press and release on the same close button or tab, across re-renders', async () => {
  const ui = await chrome();
  const box = async (selector) => {
    const b = await ui.page.locator(selector).boundingBox();
    return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
  };
  const tab1 = '.tab[data-id="btab-1-1"]';
  const tab2 = '.tab[data-id="btab-1-2"]';
  const cases = [
    ['left on the close button', `${tab1} .x`, `${tab1} .x`, 'left', ['btab-1-1']],
    ['left, released beside it', `${tab1} .x`, `${tab1} .label`, 'left', []],
    ['middle on one tab', tab2, tab2, 'middle', ['btab-1-2']],
    ['middle, released over another tab', tab1, tab2, 'middle', []],
    ['right on the close button', `${tab1} .x`, `${tab1} .x`, 'right', []],
  ];
  for (const [what, down, up, button, closed] of cases) {
    await ui.forget();
    const from = await box(down);
    const to = await box(up);
    await ui.page.mouse.move(from.x, from.y);
    await ui.page.mouse.down({ button });
    await ui.push(chromeState()); // every tab element is replaced in between
    await ui.page.mouse.move(to.x, to.y);
    await ui.page.mouse.up({ button });
    if (button === 'right') await ui.page.keyboard.press('Escape');
    assert.deepEqual((await ui.args('close_tab')).map((a) => a.id), closed, what);
    assert.deepEqual(await ui.args('activate'), [], `${what}: a close press activates nothing`);
  }
  await ui.forget();
  const hook = await ui.page.evaluate(() => [
    window.__qmTestClose('btab-1-2'),
    window.__qmTestClose('btab-1-1', 'middle'),
    window.__qmTestClose('btab-9-9'),
  ]);
  assert.deepEqual(hook, [true, true, false]);
  assert.deepEqual(await ui.args('close_tab'), [{ id: 'btab-1-2' }, { id: 'btab-1-1' }]);
  await ui.close();
});

test('dragging a tab onto another tab moves it there, onto the free strip to the end', async () => {
  const tabs = ['a', 'b', 'c'].map((n) => tab(`btab-1-${n}`, `https://${n}.example/`, { title: n }));
  const ui = await chrome({ state: chromeState({ tabs }) });
  await ui.page.dragAndDrop('.tab[data-id="btab-1-a"]', '.tab[data-id="btab-1-c"]');
  await ui.page.dragAndDrop('.tab[data-id="btab-1-c"]', '#dragfill');
  await ui.page.dragAndDrop('.tab[data-id="btab-1-b"]', '.tab[data-id="btab-1-b"]');
  assert.deepEqual(await ui.args('move'), [{ id: 'btab-1-a', to: 2 }, { id: 'btab-1-c', to: 999 }]);
  await ui.close();
});

test('the main menu offers reopening only with a closed tab; the tab menu closing others only with two tabs', async () => {
  const ui = await chrome();
  const mainMenu = async (closed) => {
    await ui.push(chromeState({ closed }));
    await ui.page.click('#menu');
    await ui.tick(20);
    const rows = await ui.page.locator('#panel .row .text').allTextContents();
    await ui.page.keyboard.press('Escape');
    return rows;
  };
  assert.equal((await mainMenu(false)).includes('Reopen closed tab'), false);
  const rows = await mainMenu(true);
  assert.deepEqual(rows, ['New Tab', 'New window', 'New private window', 'History', 'Bookmarks',
    'Downloads', 'Reopen closed tab', 'Find in page', 'Zoom', 'Print', 'Full screen', 'View source',
    'Developer tools', 'Settings']);
  await ui.page.click('#menu');
  await ui.tick(20);
  await ui.page.click('#panel .row:has-text("Reopen closed tab")');
  assert.equal((await ui.args('reopen')).length, 1);

  const tabMenu = async (tabs) => {
    await ui.push(chromeState({ tabs }));
    await ui.page.click('.tab >> nth=0', { button: 'right' });
    await ui.tick(20);
    const r = await ui.page.locator('#panel .row .text').allTextContents();
    await ui.page.keyboard.press('Escape');
    return r;
  };
  const one = [tab('btab-1-1', 'https://a.example/', { pinned: true })];
  assert.deepEqual(await tabMenu(one), ['Unpin tab', 'Reload', 'New window', 'Close tab']);
  assert.deepEqual(await tabMenu(chromeState().tabs),
    ['Pin tab', 'Reload', 'New window', 'Close tab', 'Close other tabs']);
  await ui.close();
});

test('the menu button is named "Menu"; each key hint of its rows is a key of the browser\'s menu bar', async () => {
  const ui = await chrome({ state: chromeState({ closed: true }) });
  assert.deepEqual([await ui.page.getAttribute('#menu', 'title'), await ui.page.getAttribute('#menu', 'aria-label')],
    ['Menu', 'Menu']);
  await ui.page.click('#menu');
  await ui.tick(20);
  const hints = await ui.page.evaluate(() => [...document.querySelectorAll('#panel .row')].map((r) =>
    [r.querySelector('.text').textContent, (r.querySelector('.hint') || {}).textContent || '']));
  assert.deepEqual(hints, [
    ['New Tab', 'Ctrl+T'], ['New window', 'Ctrl+N'], ['New private window', 'Ctrl+⇧N'], ['History', 'Ctrl+Y'],
    ['Bookmarks', ''], ['Downloads', ''], ['Reopen closed tab', 'Ctrl+⇧T'], ['Find in page', 'Ctrl+F'],
    ['Zoom', ''], ['Print', 'Ctrl+P'], ['Full screen', ''], ['View source', ''], ['Developer tools', ''],
    ['Settings', '']]);
  // The menu bar's accelerators, wherever under src/ its table lives.
  const sources = (dir) => fs.readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const p = path.join(dir, e.name);
    return e.isDirectory() ? sources(p) : e.name.endsWith('.cpp') ? [fs.readFileSync(p, 'utf8')] : [];
  });
  const native = sources(path.join(root, 'src', 'browser')).join('\n');
  for (const [text, hint] of hints.filter((h) => h[1])) {
    const keys = 'CmdOrCtrl+' + hint.slice('Ctrl+'.length).replace('⇧', 'Shift+');
    assert.ok(native.includes(`"${keys}"`), `${text}: ${hint} is bound`);
  }
  assert.equal(native.includes('"CmdOrCtrl+,"'), false, 'no key opens the settings');
  await ui.close();
});

test('a pop-up silences the tooltip of what opened it, drawn anew or not, until it closes', async () => {
  const info = { site: 'example.com', level: 'standard', ads: 0, trackers: 0 };
  const bar = { id: 'bar', title: '', children: [{ id: 'f1', title: 'Work', children: [] }] };
  const state = chromeState({ bar, settings: { bookmarks_bar: true } });
  const ui = await chrome({ state, ops: { shields_info: { value: info } } });
  const cases = [
    [() => ui.page.click('#menu'), '#menu', 'Menu'],
    [() => ui.page.click('#shield'), '#shield', 'Shields'],
    [() => ui.page.click('#tabsearch'), '#tabsearch', 'Search tabs'],
    [() => ui.page.click('.bm'), '.bm', 'Work'],
    [() => ui.page.click('.tab >> nth=1', { button: 'right' }), '.tab >> nth=1', 'News'],
  ];
  const title = (selector) => ui.page.locator(selector).getAttribute('title');
  for (const [open, selector, text] of cases) {
    assert.equal(await title(selector), text, `${selector} before`);
    await open();
    await ui.tick(40);
    assert.equal(await ui.visible('#panel'), true, selector);
    assert.equal(await title(selector), null, `${selector} while open`);
    await ui.push(state); // draws the tabs and the bookmarks bar anew
    assert.equal(await title(selector), null, `${selector} drawn anew while open`);
    await ui.page.keyboard.press('Escape');
    await ui.tick(20);
    assert.equal(await title(selector), text, `${selector} after`);
  }
  assert.equal(await ui.page.getAttribute('#shield', 'aria-label'), 'Shields', 'the name stays');
  await ui.close();
});

test('the tab menu moves a tab to a new window of the same kind, closing it only once asked', async () => {
  for (const priv of [false, true]) {
    const state = chromeState({ private: priv });
    const ui = await chrome({ state, priv });
    const move = async () => {
      await ui.page.click('.tab[data-id="btab-1-2"]', { button: 'right' });
      await ui.tick(20);
      await ui.page.click('#panel .row:has-text("New window")');
      await ui.tick(20);
    };
    await move();
    assert.deepEqual(
      (await ui.calls()).filter((c) => c.op === 'new_window' || c.op === 'close_tab').map((c) => [c.op, c.args]),
      [['new_window', { private: priv, url: 'https://news.example.org/' }], ['close_tab', { id: 'btab-1-2' }]],
    );
    await ui.forget();
    await ui.answer({ new_window: { error: 'timeout' } });
    await move();
    assert.deepEqual(await ui.args('close_tab'), [], 'a failed new window keeps the tab');
    await ui.close();
  }
});

test('file addresses hide the star and the shield; documents show the Open in Docs pill', async () => {
  const ui = await chrome();
  const cases = [
    ['https://example.com/report.docx', true, false],
    ['file:///home/me/report.DOCX', false, true],
    ['file:///home/me/My%20Report.pdf?page=2#top', false, true],
    ['file:///home/me/notes.txt', false, false],
    ['file:///home/me/sheet.ods.txt', false, false],
    [APP + 'history.html', false, false],
    ['', false, false],
  ];
  for (const [u, starAndShield, pill] of cases) {
    await ui.push(chromeState({ tabs: [tab('btab-1-1', u)] }));
    assert.equal(await ui.visible('#star'), starAndShield && !!u, `star ${u}`);
    assert.equal(await ui.visible('#shield'), starAndShield || (u === ''), `shield ${u}`);
    assert.equal(await ui.visible('#editdocs'), pill, `pill ${u}`);
  }
  await ui.push(chromeState({ tabs: [tab('btab-1-1', 'file:///home/me/report.DOCX')] }));
  await ui.page.click('#editdocs');
  assert.deepEqual(await ui.args('open_in_docs'), [{}]);
  await ui.close();
});

test('the downloads button spins while downloads run, then stays until the downloads page is seen', async () => {
  const ui = await chrome();
  const web = [tab('btab-1-1', 'https://example.com/')];
  const list = [tab('btab-1-2', APP + 'downloads.html')];
  const look = () => ui.page.evaluate(() => {
    const dl = document.getElementById('dl');
    if (dl.hidden) return 'hidden';
    return getComputedStyle(document.getElementById('dlspin')).display === 'none' ? 'done' : 'running';
  });
  const steps = [
    [0, web, 'hidden'],
    [1, web, 'running'],
    [0, web, 'done', 'a quick download leaves its sign'],
    [0, web, 'done', 'another state keeps it'],
    [0, list, 'hidden', 'the downloads page was seen'],
    [0, web, 'hidden'],
    [2, web, 'running'],
    [1, web, 'running', 'one of two finished'],
    [1, list, 'running', 'a running one keeps the button'],
    [0, list, 'hidden', 'the last one ended in sight of the list'],
    [1, web, 'running'],
    [0, web, 'done'],
  ];
  for (const [running, tabs, want, why] of steps) {
    await ui.push(chromeState({ downloads_active: running, tabs }));
    assert.equal(await look(), want, why || `${running} running`);
  }
  assert.equal(await ui.page.getAttribute('#dl', 'title'), 'Downloads');
  await ui.forget();
  await ui.page.click('#dl');
  assert.deepEqual(await ui.args('open_page'), [{ page: 'downloads' }]);
  await ui.close();
});

test('the toolbar follows the active tab: lock, reload or stop, star, tooltips', async () => {
  const ui = await chrome();
  const cases = [
    [tab('btab-1-1', 'https://example.com/', { loading: true }), { bookmarked: true },
      { lock: 'secure', lockTip: 'Connection is secure', reload: 'Stop', star: 'Remove bookmark', text: 'https://example.com/' }],
    [tab('btab-1-1', 'https://example.com/', { failed: true }), {},
      { lock: '', lockTip: 'Connection is not secure', reload: 'Reload', star: 'Bookmark this page', text: 'https://example.com/' }],
    [tab('btab-1-1', 'http://example.com/'), {},
      { lock: 'insecure', lockTip: 'Connection is not secure', reload: 'Reload', star: 'Bookmark this page', text: 'http://example.com/' }],
    [tab('btab-1-1', 'about:blank'), {},
      { lock: '', lockTip: 'Connection is not secure', reload: 'Reload', star: 'Bookmark this page', text: 'about:blank' }],
    [tab('btab-1-1', APP + 'newtab.html', { loading: true }), {},
      { lock: '', lockTip: null, reload: 'Stop', star: 'Bookmark this page', text: '' }],
    [tab('btab-1-1', APP + 'settings.html'), {},
      { lock: '', lockTip: null, reload: 'Reload', star: 'Bookmark this page', text: 'quillmk://settings' }],
  ];
  for (const [t, extra, want] of cases) {
    await ui.push(chromeState({ tabs: [t], ...extra }));
    const got = await ui.page.evaluate(() => ({
      lock: document.getElementById('lock').className.replace(/\bicon\b|\bsmall\b/g, '').trim(),
      lockTip: document.getElementById('lock').getAttribute('title'),
      reload: document.getElementById('reload').title,
      star: document.getElementById('star').title,
      text: document.getElementById('url').value,
    }));
    assert.deepEqual(got, want, t.url);
  }
  await ui.forget();
  await ui.push(chromeState({ tabs: [tab('btab-1-1', 'https://example.com/', { loading: true })] }));
  await ui.page.click('#reload');
  await ui.push(chromeState({ tabs: [tab('btab-1-1', 'https://example.com/', { title: 'Ex' })] }));
  await ui.page.click('#reload');
  await ui.page.click('#star');
  await ui.page.evaluate(() => window.__B.toggleBookmark());
  await ui.push(chromeState({ tabs: [tab('btab-1-1', 'file:///tmp/a.html')] }));
  await ui.page.evaluate(() => window.__B.toggleBookmark());
  assert.deepEqual((await ui.calls()).map((c) => [c.op, c.args]), [
    ['stop', null], ['reload', null], ['bookmark_toggle', { url: 'https://example.com/', title: 'Ex' }],
    ['bookmark_toggle', { url: 'https://example.com/', title: 'Ex' }]]);
  await ui.page.evaluate(() => window.__B.focusOmnibox());
  assert.deepEqual(await ui.page.evaluate(() => {
    const u = document.getElementById('url');
    return [document.activeElement.id, u.selectionStart, u.selectionEnd];
  }), ['url', 0, 'file:///tmp/a.html'.length]);
  await ui.close();
});

test('"layout" goes only when the bar height changes, and never while a pop-up is open', async () => {
  const ui = await chrome();
  const heights = async () => (await ui.args('layout')).map((a) => a.h);
  assert.deepEqual(await heights(), [82], 'tab strip and toolbar');
  await ui.push(chromeState());
  assert.deepEqual(await heights(), [82], 'an unchanged height sends nothing');
  const bar = { id: 'bar', title: '', children: [{ id: 'b1', title: 'Docs', url: 'https://example.com/docs' }] };
  await ui.push(chromeState({ bar, settings: { bookmarks_bar: true } }));
  assert.deepEqual(await heights(), [82, 112], 'the bookmarks bar');

  await ui.page.click('#menu');
  await ui.tick(20);
  const prompt = { site: 'meet.example', kind: 'camera' };
  await ui.push(chromeState({ bar, settings: { bookmarks_bar: true },
    tabs: [tab('btab-1-1', 'https://meet.example/', { prompt })] }));
  await ui.page.evaluate(() => window.dispatchEvent(new Event('resize')));
  await ui.tick(20);
  assert.deepEqual(await heights(), [82, 112], 'nothing while the menu is open');
  assert.equal(await ui.text('#infotext'), 'meet.example wants to use your camera');
  await ui.page.keyboard.press('Escape');
  await ui.tick(20);
  const after = (await ui.calls()).slice(-2).map((c) => [c.op, c.args]);
  assert.deepEqual(after, [['overlay', { open: false }], ['layout', { h: 152 }]], 'closing reports again');

  await ui.page.evaluate(() => window.__B.openFind());
  assert.deepEqual(await heights(), [82, 112, 152, 192], 'the find bar');
  assert.equal(await ui.page.evaluate(() => document.activeElement.id), 'findq');
  await ui.page.keyboard.type('ab');
  await ui.page.keyboard.press('Shift+Enter');
  // Each count comes with the text it was made for: one for text typed over since (the count
  // of 'a' coming after 'ab' was typed) is not shown.
  const counts = await ui.page.evaluate(() => [[3, 'ab'], [5, 'a'], [0, 'ab'], [7, 'a']].map(
    ([n, q]) => {
      window.__B.findResult(n, q);
      return document.getElementById('findn').textContent;
    }));
  assert.deepEqual(counts, ['3 matches', '3 matches', 'No matches', 'No matches']);
  await ui.page.click('#findclose');
  assert.deepEqual((await ui.calls()).slice(-5).map((c) => [c.op, c.args]), [
    ['find', { q: 'a', back: false }], ['find', { q: 'ab', back: false }],
    ['find', { q: 'ab', back: true }], ['find_clear', null], ['layout', { h: 152 }]]);
  await ui.close();
});

test('a pop-up shows only once "overlay" has answered', async () => {
  const ui = await chrome({ ops: { overlay: { hold: true } } });
  await ui.page.click('#menu');
  await ui.tick(20);
  assert.deepEqual(await ui.args('overlay'), [{ open: true }]);
  assert.equal(await ui.visible('#panel'), false);
  assert.equal(await ui.visible('#catcher'), true);
  await ui.release('overlay', { value: null });
  await ui.tick(20);
  assert.equal(await ui.visible('#panel'), true);
  // A press on the catcher closes it.
  await ui.page.mouse.click(20, 400);
  await ui.tick(20);
  assert.equal(await ui.visible('#panel'), false);
  assert.deepEqual(await ui.args('overlay'), [{ open: true }, { open: false }]);
  await ui.close();
});

test('the shields panel asks for the site, then each control sends its one change', async () => {
  const info = { site: 'example.com', level: 'standard', site_level: '', fingerprinting: true,
    cookies: 'thirdparty', scripts_blocked: false, ads: 7, trackers: 3, lists: 'v1', perms: {} };
  const ui = await chrome({ ops: { shields_info: { value: info } } });
  const open = async () => {
    await ui.page.click('#shield');
    await ui.tick(20);
  };
  await open();
  assert.deepEqual(await ui.args('shields_info'), [{ site: 'example.com', id: 'btab-1-1' }]);
  assert.equal(await ui.text('.sh-site'), 'example.com');
  assert.equal(await ui.text('.sh-status'), 'Shields are up');
  assert.deepEqual(await ui.page.locator('.sh-count b').allTextContents(), ['7', '3']);
  await ui.page.keyboard.press('Escape');
  const controls = [
    [() => ui.page.click('.sh-head .switch'), { shields: 'off' }],
    [() => ui.page.selectOption('.sh-row select >> nth=0', 'aggressive'), { shields: 'aggressive' }],
    [() => ui.page.selectOption('.sh-row select >> nth=1', 'all'), { cookies: 'all' }],
    [() => ui.page.click('.sh-row .switch >> nth=0'), { fingerprinting: false }],
    [() => ui.page.click('.sh-row .switch >> nth=1'), { scripts_blocked: true }],
  ];
  for (const [act, change] of controls) {
    await ui.forget();
    await open();
    await act();
    await ui.tick(20);
    assert.deepEqual(await ui.args('site_set'), [{ site: 'example.com', ...change }]);
    assert.equal(await ui.visible('#panel'), false, 'closed once answered');
  }
  await open();
  await ui.page.click('.sh-link');
  await ui.page.locator('.sh-report textarea').fill('x'.repeat(600));
  await ui.page.click('.sh-report .send');
  await ui.tick(20);
  assert.deepEqual(await ui.args('report'), [{ site: 'example.com', note: 'x'.repeat(500) }]);
  assert.equal(await ui.text('.sh-report'), 'Thanks, reported.');
  await ui.close();
});

test('text from outside stays text: titles, suggestions, prompts, bookmarks', async () => {
  const evil = '<img src=x onerror="window.__pwned=1">';
  const bar = { id: 'bar', title: '', children: [{ id: 'b1', title: evil, url: 'https://example.com/' }] };
  const state = chromeState({
    bar, settings: { bookmarks_bar: true },
    tabs: [tab('btab-1-1', 'https://example.com/', { title: evil, prompt: { site: evil, kind: 'camera' } })],
  });
  const ui = await chrome({ state, ops: {
    suggest: { value: { items: [{ kind: 'quillmark', title: evil, sub: evil, url: 'https://example.com/x' }] } },
  } });
  await ui.type('example');
  const shown = await ui.page.evaluate(() => ({
    tab: document.querySelector('.tab .label').textContent,
    bookmark: document.querySelector('.bm span').textContent,
    prompt: document.getElementById('infotext').textContent,
    row: document.querySelectorAll('#sugg .row')[1].textContent,
    images: [...document.querySelectorAll('img')].map((i) => i.getAttribute('src')).filter((s) => s === 'x'),
    pwned: window.__pwned === 1,
  }));
  assert.deepEqual(shown, {
    tab: evil, bookmark: evil, prompt: `${evil} wants to use your camera`, row: evil + 'example.com/x', images: [],
    pwned: false,
  });
  await ui.close();
});

test('a private window is dark from its address on; the body follows the state', async () => {
  const ui = await chrome({ priv: true, ops: { init: { hold: true } } });
  const look = () => ui.page.evaluate(() => ({
    classes: document.body.className,
    strip: getComputedStyle(document.getElementById('tabstrip')).backgroundColor,
    badge: !document.getElementById('privbadge').hidden,
  }));
  assert.deepEqual(await look(), { classes: 'private', strip: 'rgb(36, 38, 42)', badge: true });
  await ui.release('init', { value: chromeState({ private: true }) });
  await ui.tick(20);
  assert.deepEqual(await look(), { classes: 'private linux', strip: 'rgb(36, 38, 42)', badge: true });
  await ui.close();

  const normal = await chrome();
  const styles = await normal.page.evaluate(() => ({
    classes: document.body.className,
    strip: getComputedStyle(document.getElementById('tabstrip')).backgroundColor,
    padding: getComputedStyle(document.getElementById('tabstrip')).paddingLeft,
    lang: document.documentElement.lang,
  }));
  assert.deepEqual(styles, { classes: 'linux', strip: 'rgb(227, 230, 234)', padding: '8px', lang: 'en' });
  await normal.push(chromeState({ private: true, platform: 'windows', settings: { language: 'hi' } }));
  assert.equal(await normal.page.evaluate(() => document.body.className), 'private win');
  assert.equal(await normal.page.getAttribute('#newtab', 'title'), 'नया टैब');
  assert.equal(await normal.page.evaluate(() => document.documentElement.lang), 'hi');
  await normal.close();
});

test('tab search lists the matching tabs and opens the first on Enter', async () => {
  const tabs = [
    tab('btab-1-1', 'https://www.example.com/a', { title: 'Example A' }),
    tab('btab-1-2', APP + 'history.html'),
    tab('btab-1-3', 'https://mail.example/', { title: 'Inbox' }),
  ];
  const ui = await chrome({ state: chromeState({ tabs }) });
  await ui.page.evaluate(() => window.__B.openTabSearch());
  await ui.tick(40);
  assert.equal(await ui.page.evaluate(() => document.activeElement.className), 'filter');
  assert.deepEqual(await ui.rows('#panel'), ['Example Aexample.com', 'History', 'Inboxmail.example']);
  await ui.page.keyboard.type('BROWSER/HIST');
  assert.deepEqual(await ui.rows('#panel'), ['History']);
  await ui.page.keyboard.press('Enter');
  assert.deepEqual(await ui.args('activate'), [{ id: 'btab-1-2' }]);
  assert.equal(await ui.visible('#panel'), false);
  await ui.close();
});

test('Escape in the address field, the find bar or the tab search gives the keyboard back to the page', async () => {
  const tabs = [tab('btab-1-1', 'https://a.example/', { title: 'A' }), tab('btab-1-2', 'https://b.example/')];
  const ui = await chrome({ state: chromeState({ tabs }) });
  const focusTab = async () => (await ui.calls()).filter((c) => c.op === 'focus_tab').length;
  // With suggestions open, the first Escape only closes them; the next one leaves the field.
  await ui.type('a.ex');
  assert.equal(await ui.visible('#sugg'), true);
  await ui.page.keyboard.press('Escape');
  await ui.tick(20);
  assert.equal(await focusTab(), 0, 'the suggestions closed first');
  assert.equal(await ui.page.evaluate(() => document.activeElement.id), 'url');
  await ui.page.keyboard.press('Escape');
  assert.equal(await focusTab(), 1);
  assert.notEqual(await ui.page.evaluate(() => document.activeElement.id), 'url');

  await ui.page.evaluate(() => window.__B.openFind());
  await ui.page.keyboard.type('x');
  await ui.page.keyboard.press('Escape');
  assert.equal(await focusTab(), 2);
  assert.equal(await ui.visible('#findbar'), false);

  await ui.page.evaluate(() => window.__B.openTabSearch());
  await ui.tick(40);
  assert.equal(await ui.page.evaluate(() => document.activeElement.className), 'filter');
  await ui.page.keyboard.press('Escape');
  await ui.tick(20);
  assert.equal(await focusTab(), 3);
  assert.equal(await ui.visible('#panel'), false);
  await ui.close();
});

test('without the command entry point the chrome does nothing', async () => {
  const ui = await chrome({ before: () => { delete window.__QM_INVOKE__; } });
  assert.deepEqual(await ui.page.evaluate(() => [typeof window.__B, document.querySelectorAll('.tab').length]),
    ['undefined', 0]);
  await ui.close();
});

test('the page paints only its bar and pop-ups: the rest, the catcher too, stays transparent', async () => {
  const ui = await chrome();
  await ui.page.click('#menu');
  await ui.tick(20);
  const backgrounds = await ui.page.evaluate(() =>
    ['html', 'body', '#catcher', '#bar', '#panel'].map((s) => getComputedStyle(document.querySelector(s)).backgroundColor));
  assert.deepEqual(backgrounds,
    ['rgba(0, 0, 0, 0)', 'rgba(0, 0, 0, 0)', 'rgba(0, 0, 0, 0)', 'rgb(238, 240, 243)', 'rgb(255, 255, 255)']);
  await ui.close();
});

test('each main menu row sends its op; the zoom buttons keep the menu open', async () => {
  const ui = await chrome({ state: chromeState({ closed: true }) });
  const rows = [
    ['New Tab', 'new_tab', null],
    ['New window', 'new_window', { private: false }],
    ['New private window', 'new_window', { private: true }],
    ['History', 'open_page', { page: 'history' }],
    ['Bookmarks', 'open_page', { page: 'bookmarks' }],
    ['Downloads', 'open_page', { page: 'downloads' }],
    ['Reopen closed tab', 'reopen', null],
    ['Print', 'print', null],
    ['Full screen', 'fullscreen', null],
    ['View source', 'view_source', null],
    ['Developer tools', 'devtools', null],
    ['Settings', 'open_page', { page: 'settings' }],
  ];
  for (const [text, op, args] of rows) {
    await ui.page.click('#menu');
    await ui.tick(20);
    await ui.forget();
    await ui.page.click(`#panel .row:has(.text:text-is("${text}"))`);
    const sent = (await ui.calls()).filter((c) => c.op !== 'layout').map((c) => [c.op, c.args]);
    assert.deepEqual(sent, [['overlay', { open: false }], [op, args]], text);
  }
  await ui.page.click('#menu');
  await ui.tick(20);
  await ui.forget();
  for (const b of ['−', '100%', '+']) await ui.page.click(`.zoom button:text-is("${b}")`);
  assert.deepEqual(await ui.args('zoom'), [{ delta: -0.1 }, { delta: 0 }, { delta: 0.1 }]);
  assert.equal(await ui.visible('#panel'), true);
  await ui.page.click('#panel .row:has(.text:text-is("Find in page"))');
  assert.equal(await ui.visible('#findbar'), true);
  await ui.close();
});

test('bookmarks bar: a click navigates, Ctrl+click opens a tab, folders open their menu', async () => {
  const bar = { id: 'bar', title: '', children: [
    { id: 'b1', title: 'Docs', url: 'https://docs.example/' },
    { id: 'f1', title: 'Work', children: [
      { id: 'b2', title: 'Plan', url: 'https://plan.example/' },
      { id: 'f2', title: 'Old', children: [] },
    ] },
  ] };
  const ui = await chrome({ state: chromeState({ bar, settings: { bookmarks_bar: true } }) });
  await ui.page.click('.bm >> nth=0');
  await ui.page.click('.bm >> nth=0', { modifiers: ['Control'] });
  assert.deepEqual(await ui.args('navigate'), [{ input: 'https://docs.example/' }]);
  assert.deepEqual(await ui.args('new_tab'), [{ url: 'https://docs.example/' }]);
  await ui.page.click('.bm >> nth=1');
  await ui.tick(20);
  assert.deepEqual(await ui.rows('#panel'), ['Plan', 'Old ›']);
  await ui.page.click('#panel .row >> nth=1');
  await ui.tick(49);
  assert.equal(await ui.visible('#panel'), false);
  await ui.tick(21);
  assert.deepEqual(await ui.rows('#panel'), ['—'], 'an empty folder');
  await ui.page.keyboard.press('Escape');
  await ui.page.click('.bm >> nth=1');
  await ui.tick(20);
  await ui.page.click('#panel .row >> nth=0');
  assert.deepEqual((await ui.args('navigate')).pop(), { input: 'https://plan.example/' });
  await ui.close();
});

test('the info bar asks about permissions and protected video', async () => {
  const cases = [
    [{ site: 'meet.example', kind: 'microphone' }, 'meet.example wants to use your microphone', ['Allow', 'Block']],
    [{ site: 'video.example', kind: 'drm' }, 'Protected video on this site may not play here.',
      ['Open in default browser', 'Dismiss']],
  ];
  const ui = await chrome();
  for (const [prompt, text, buttons] of cases) {
    await ui.push(chromeState({ tabs: [tab('btab-1-1', `https://${prompt.site}/`, { prompt })] }));
    assert.equal(await ui.text('#infotext'), text);
    assert.deepEqual([await ui.text('#infoallow'), await ui.text('#infoblock')], buttons);
    await ui.forget();
    await ui.page.click('#infoallow');
    await ui.page.click('#infoblock');
    assert.deepEqual(await ui.args('perm_answer'), [{ ...prompt, allow: true }, { ...prompt, allow: false }]);
  }
  await ui.push(chromeState());
  assert.equal(await ui.visible('#infobar'), false);
  await ui.close();
});
