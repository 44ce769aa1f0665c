'use strict';
// The browser's internal pages as the program serves them, with the native side stubbed.
const test = require('node:test');
const assert = require('node:assert/strict');
const { browserUi, chromeState, NOW } = require('./support/browser-ui');

const env = browserUi(test);

// The settings answer as the native side gives it.
function settingsAnswer({ priv = false, language = 'en', ...more } = {}) {
  return {
    settings: { ...chromeState().settings, language, ...more },
    private: priv, platform: 'linux', lists: '2026.05.1', default_browser: false,
  };
}

async function page(name, { ops = {}, query = '', priv, language, before, colorScheme } = {}) {
  const ui = await env.open(`/browser/${name}.html${query}`, {
    ops: { settings: { value: settingsAnswer({ priv, language }) }, ...ops },
    before,
    colorScheme,
  });
  await ui.tick(20);
  return ui;
}

test('every page loads under the page policy without an error, its texts in the page language', async () => {
  const titles = {
    newtab: ['New Tab', 'नया टैब'], history: ['History', 'इतिहास'], bookmarks: ['Bookmarks', 'बुकमार्क'],
    downloads: ['Downloads', 'डाउनलोड'], settings: ['Settings', 'सेटिंग्स'], source: ['Source:', 'सोर्स:'],
  };
  for (const [name, [en, hi]] of Object.entries(titles)) {
    for (const [language, want] of [['en', en], ['hi', hi]]) {
      const ui = await page(name, { language });
      assert.equal(await ui.page.title(), want, `${name} in ${language}`);
      assert.equal(await ui.page.evaluate(() => document.documentElement.lang), language);
      assert.equal((await ui.calls())[0].op, 'settings', `${name} asks for the settings first`);
      await ui.close();
    }
  }
});

test('without the command entry point every call fails with "no ipc"', async () => {
  const ui = await page('history', { before: () => { delete window.__QM_INVOKE__; } });
  const err = await ui.page.evaluate(() => window.P.call('history').catch((e) => e));
  assert.equal(err, 'no ipc');
  await ui.close();
});

test('a private window takes its language from the tab\'s marker; a normal window ignores it', async () => {
  const cases = [
    [true, 'qmlang=hi', 'hi'],
    [true, 'x=1;qmlang=ne', 'ne'],
    [true, 'qmlang=fr', 'en'],
    [true, 'xqmlang=hi', 'en'],
    [true, 'qmlang=hindi', 'en'],
    [false, 'qmlang=hi', 'en'],
  ];
  for (const [priv, mark, want] of cases) {
    const ui = await page('history', { priv, before: `window.name = ${JSON.stringify(mark)};` });
    assert.equal(await ui.page.evaluate(() => window.P.lang), want, `${priv} ${mark}`);
    await ui.close();
  }

  // Choosing Hindi on the new-tab page of a private window: nothing is stored, the tab keeps it.
  const ui = await page('newtab', { priv: true, ops: { set_lang: { value: { stored: false } } } });
  const placeholder = () => ui.page.getAttribute('#q', 'placeholder');
  assert.equal(await placeholder(), 'Search Quillmark or type a web address');
  assert.deepEqual(await ui.page.locator('#langs button').allTextContents(), ['EN', 'ने', 'हि']);
  await Promise.all([ui.page.waitForEvent('load'), ui.page.click('#langs button >> text=हि')]);
  await ui.tick(20);
  assert.equal(await ui.page.evaluate(() => window.name), 'qmlang=hi');
  assert.equal(await placeholder(), 'क्विलमार्क में खोजें या वेब पता लिखें');
  assert.deepEqual(await ui.args('set_lang'), [], 'the reloaded page sends nothing more');
  assert.equal(await ui.page.getAttribute('#langs button.on', 'aria-pressed'), 'true');
  assert.equal(await ui.text('#langs button.on'), 'हि');
  await ui.close();
});

test('the new-tab page: fixed tiles, top sites without repeats up to 8, hero, daily item, figures', async () => {
  const sites = [
    { site: 'localhost', url: 'https://localhost/', title: 'The service' },
    ...['a', 'b', 'c', 'd', 'e', 'f'].map((n) => ({ site: `${n}.example`, url: `https://${n}.example/`, title: '' })),
  ];
  const content = {
    private: false,
    settings: { ...chromeState().settings, stats_ads: 1200, stats_trackers: 0 },
    hero: { src: 'https://localhost/img/hero".jpg', title: 'Lake', artist: 'Ana', license: 'CC BY', page: null },
    today: { label: 'Today · Mon', label_ne: 'आज', title: 'Big news', url: '/news/1' },
  };
  const ui = await page('newtab', { ops: { top_sites: { value: sites }, newtab: { value: content } } });
  assert.deepEqual(await ui.page.locator('.tile .name').allTextContents(),
    ['Quillmark', 'Mail', 'Office', 'a.example', 'b.example', 'c.example', 'd.example', 'e.example']);
  assert.equal(await ui.page.getAttribute('.tile >> nth=1', 'title'), 'https://localhost/next/mail');
  const look = await ui.page.evaluate(() => ({
    hero: document.body.style.backgroundImage,
    credit: document.getElementById('credit').textContent,
    today: document.getElementById('today').textContent,
    stats: document.getElementById('stats').textContent,
    note: document.getElementById('privnote').hidden,
  }));
  assert.deepEqual(look, {
    hero: 'url("https://localhost/img/hero.jpg")',
    credit: 'Image of the day: Lake · Ana · CC BY',
    today: 'Today: Big news',
    stats: '1200Ads blocked0Trackers blocked1 minTime saved',
    note: true,
  });
  await ui.page.click('#today');
  await ui.page.click('.tile >> nth=3');
  await ui.page.fill('#q', '  weather today ');
  await ui.page.press('#q', 'Enter');
  await ui.page.fill('#q', '   ');
  await ui.page.press('#q', 'Enter');
  assert.deepEqual(await ui.args('open'), [
    { url: 'https://localhost/next/news/1', newtab: false },
    { url: 'https://a.example/', newtab: false },
    { url: 'weather today', newtab: false },
  ]);
  await ui.close();

  // A private window with nothing from the service: the note, monograms, no hero.
  const bare = await page('newtab', { priv: true, language: 'ne',
    ops: { newtab: { value: { private: true, settings: {}, hero: null, today: { title: 'Mela' } } } } });
  assert.equal(await bare.page.locator('#privnote').isVisible(), true);
  assert.equal(await bare.text('#today'), 'आज: Mela');
  assert.deepEqual(await bare.page.locator('.tile .mono').allTextContents(), ['Q', 'M', 'O']);
  await bare.close();
});

test('history: the list reloads on each keystroke, the range "All" clears everything', async () => {
  const visits = [{ url: 'https://a.example/x', title: 'A page', last: NOW - 1000, visits: 2 }];
  const ui = await page('history', { ops: { history: { value: visits } } });
  assert.deepEqual(await ui.args('history'), [{ q: '', limit: 500 }]);
  assert.equal(await ui.text('.visit .ellipsis >> nth=0'), 'A page');
  await ui.page.locator('#q').pressSequentially('ab');
  assert.deepEqual((await ui.args('history')).map((a) => a.q), ['', 'a', 'ab']);
  const now = await ui.page.evaluate(() => Date.now());
  for (const [value, since] of [['0', 0], ['86400000', now - 86400000], ['3600000', now - 3600000]]) {
    await ui.page.selectOption('#range', value);
    await ui.page.click('#clear');
    assert.deepEqual((await ui.args('history_clear')).pop(), { since }, value);
  }
  await ui.page.click('.visit', { modifiers: ['Control'] });
  await ui.page.click('.visit button');
  assert.deepEqual(await ui.args('open'), [{ url: 'https://a.example/x', newtab: true }]);
  assert.deepEqual(await ui.args('history_delete'), [{ url: 'https://a.example/x' }]);
  await ui.answer({ history: { value: [] } });
  await ui.page.fill('#q', 'zzz');
  assert.equal(await ui.text('#list'), 'No history');
  await ui.close();
});

const TREE = [
  { id: 'bar', title: '', children: [
    { id: 'b1', title: 'One', url: 'https://one.example/' },
    { id: 'f1', title: 'Work', children: [{ id: 'b2', title: 'Two', url: 'https://two.example/' }] },
  ] },
  { id: 'other', title: '', children: [{ id: 'b3', title: 'Three', url: 'https://three.example/' }] },
];

test('bookmarks: adding gives a bare address https, folders list by depth', async () => {
  const ui = await page('bookmarks', { ops: { bookmarks: { value: TREE } } });
  assert.deepEqual(await ui.page.locator('#folder option').allTextContents(),
    ['Bookmarks bar', '\u00a0\u00a0\u00a0Work', 'Other bookmarks']);
  const cases = [
    ['example.org/x', 'Ex', 'bar', { folder: 'bar', title: 'Ex', url: 'https://example.org/x' }],
    ['http://plain.example', '', 'f1', { folder: 'f1', title: '', url: 'http://plain.example' }],
    ['  HTTPS://Up.example ', 'Up', 'other', { folder: 'other', title: 'Up', url: 'HTTPS://Up.example' }],
    ['   ', 'Nothing', 'bar', null],
  ];
  for (const [addr, name, folder, want] of cases) {
    await ui.forget();
    await ui.page.fill('#addr', addr);
    await ui.page.fill('#name', name);
    await ui.page.selectOption('#folder', folder);
    await ui.page.click('#add');
    assert.deepEqual(await ui.args('bookmark_add'), want ? [want] : [], addr);
    if (want) assert.deepEqual([await ui.page.inputValue('#addr'), await ui.page.inputValue('#name')], ['', '']);
  }
  ui.page.once('dialog', (d) => d.accept('Reading'));
  await ui.page.click('#addfolder');
  ui.page.once('dialog', (d) => d.accept('  '));
  await ui.page.click('#addfolder');
  assert.deepEqual((await ui.args('bookmark_add')).slice(-1), [{ folder: 'bar', title: 'Reading' }]);
  await ui.close();
});

test('bookmarks: drag and drop moves into a folder or to a row\'s place; edit and remove', async () => {
  const ui = await page('bookmarks', { ops: { bookmarks: { value: TREE } } });
  const row = (text) => `.node:has(> .grow > .title:text-is("${text}"))`;
  await ui.page.dragAndDrop(row('Three'), row('Two'));
  await ui.page.dragAndDrop(row('One'), row('▸ Work'));
  // Onto itself (a drag that never leaves its row: the mouse would count it as a click).
  await ui.page.locator(row('One')).evaluate((r) => {
    const dataTransfer = new DataTransfer();
    for (const type of ['dragstart', 'dragover', 'drop', 'dragend']) {
      r.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer }));
    }
  });
  await ui.page.dragAndDrop(row('Two'), row('▸ Other bookmarks'));
  assert.deepEqual(await ui.args('bookmark_move'), [
    { id: 'b3', folder: 'f1', index: 0 },
    { id: 'b1', folder: 'f1' },
    { id: 'b2', folder: 'other' },
  ]);
  assert.equal(await ui.page.locator(`${row('▸ Bookmarks bar')} button`).count(), 0, 'roots stay put');

  const answers = ['Renamed', 'https://new.example/'];
  ui.page.on('dialog', (d) => d.accept(answers.shift()));
  await ui.page.click(`${row('Two')} .edit`);
  await ui.page.click(`${row('Three')} button:text-is("Remove")`);
  await ui.page.click(row('One'), { modifiers: ['Control'] });
  assert.deepEqual(await ui.args('bookmark_edit'), [{ id: 'b2', title: 'Renamed', url: 'https://new.example/' }]);
  assert.deepEqual(await ui.args('bookmark_remove'), [{ id: 'b3' }]);
  assert.deepEqual(await ui.args('open'), [{ url: 'https://one.example/', newtab: true }]);
  await ui.close();
});

test('downloads: status lines and buttons by state, refreshed by the host', async () => {
  const dl = (state, more = {}) => ({ id: `d-${state}`, url: 'https://files.example/report.pdf', path: '/tmp/report.pdf',
    name: 'report.pdf', started: NOW, state, bytes: 1536, total: 3072, ...more });
  const ui = await page('downloads', { ops: { downloads: { value: [dl('progress')] } } });
  const entries = () => ui.page.locator('.dl').evaluateAll((rows) => rows.map((r) => ({
    status: r.querySelectorAll('.ellipsis')[1].textContent,
    bar: !!r.querySelector('.bar'),
    buttons: [...r.querySelectorAll('button')].map((b) => b.textContent),
  })));
  assert.deepEqual(await entries(), [{ status: 'Downloading · 1.5 KB / 3.0 KB · https://files.example/report.pdf',
    bar: true, buttons: [] }]);
  await ui.answer({ downloads: { value: [
    dl('done', { bytes: 3072 }),
    dl('failed'),
    dl('failed', { id: 'd-local', url: 'blob:https://x/1' }),
    dl('progress', { id: 'd-open', total: 0 }),
    dl('failed', { id: 'd-blocked', path: '', note: 'downloadBlocked' }),
    dl('failed', { id: 'd-no-name', path: '', note: 'downloadNoName' }),
    dl('failed', { id: 'd-odd', note: 'constructor' }),
  ] } });
  await ui.page.evaluate(() => window.__page.refresh());
  await ui.tick(20);
  assert.deepEqual(await entries(), [
    { status: '3.0 KB · Done · https://files.example/report.pdf', bar: false, buttons: ['Open', 'Show in folder', 'Remove'] },
    { status: 'Failed · https://files.example/report.pdf', bar: false, buttons: ['Retry', 'Remove'] },
    { status: 'Failed · blob:https://x/1', bar: false, buttons: ['Remove'] },
    { status: 'Downloading · 1.5 KB · https://files.example/report.pdf', bar: true, buttons: [] },
    // Refused before they began: what happened, and nothing to open or retry.
    { status: 'Blocked: the page started more downloads by itself · https://files.example/report.pdf',
      bar: false, buttons: ['Remove'] },
    { status: 'Not saved: every name for this file in the folder is taken · https://files.example/report.pdf',
      bar: false, buttons: ['Remove'] },
    { status: 'Failed · https://files.example/report.pdf', bar: false, buttons: ['Remove'] },
  ]);
  await ui.page.click('.dl >> nth=0 >> button:text-is("Show in folder")');
  await ui.page.click('.dl >> nth=1 >> button:text-is("Retry")');
  assert.deepEqual(await ui.args('download_reveal'), [{ id: 'd-done' }]);
  assert.deepEqual(await ui.args('download_retry'), [{ id: 'd-failed' }]);
  assert.equal((await ui.args('downloads')).length, 3, 'a retry reloads the list');
  await ui.answer({ downloads: { value: [] } });
  await ui.page.evaluate(() => window.__page.refresh());
  assert.equal(await ui.text('#list'), 'No downloads yet');
  await ui.close();
});

test('settings: site rows, the Reset batch back to defaults, and each control', async () => {
  const sites = {
    'b.example': { shields: '', fingerprinting: null, cookies: 'thirdparty', scripts_blocked: false, http_ok: false, perms: {} },
    'a.example': { shields: 'off', fingerprinting: false, cookies: 'all', scripts_blocked: true, http_ok: true,
      perms: { camera: 'allow', geolocation: 'deny' } },
    'c.example': { shields: '', fingerprinting: null, cookies: 'thirdparty', scripts_blocked: false, http_ok: false,
      perms: { notifications: 'deny' } },
  };
  const ui = await page('settings', { ops: { sites: { value: sites }, import_sources: { value: [] } } });
  const rows = () => ui.page.locator('#sites .row').evaluateAll((r) => r.map((e) => e.textContent));
  assert.deepEqual(await rows(), [
    'a.exampleShields: Off · Block all cookies · Block scripts · Block fingerprinting: Off · camera: Allow · location: Block · HTTPReset',
    'c.examplenotifications: BlockReset',
  ]);
  await ui.forget();
  await ui.page.click('#sites .row >> nth=0 >> button');
  await ui.tick(20);
  assert.deepEqual(await ui.args('site_set'), [
    { site: 'a.example', shields: '', cookies: 'thirdparty', scripts_blocked: false, fingerprinting: null,
      http_ok: false, reload: false },
    { site: 'a.example', perm: 'camera', value: '', reload: false },
    { site: 'a.example', perm: 'geolocation', value: '', reload: false },
  ]);
  assert.deepEqual((await ui.calls()).slice(-2).map((c) => c.op).sort(), ['settings', 'sites'], 'then reloads');
  await ui.answer({ sites: { value: {} } });

  const controls = [
    [() => ui.page.selectOption('#search', 'bing'), { search: 'bing' }],
    [() => ui.page.selectOption('#level', 'aggressive'), { shields: 'aggressive' }],
    [() => ui.page.click('.switch[data-key="suggest"]'), { suggest: false }],
    [() => ui.page.click('.switch[data-key="bookmarks_bar"]'), { bookmarks_bar: true }],
    [() => ui.page.click('.switch[data-key="https_upgrade"]'), { https_upgrade: false }],
  ];
  for (const [act, change] of controls) {
    await ui.forget();
    await act();
    await ui.tick(20);
    assert.deepEqual(await ui.args('set'), [change]);
    assert.equal((await ui.args('settings')).length, 1, 'reloaded after the answer');
  }
  assert.equal(await ui.text('#sites'), 'No site has custom settings.');
  assert.equal(await ui.text('#lists'), '2026.05.1');
  await ui.page.click('.clear[data-what="cookies"]');
  assert.deepEqual(await ui.args('clear_data'), [{ what: 'cookies' }]);
  assert.equal(await ui.text('.clear[data-what="cookies"]'), '✓');
  await ui.forget();
  await ui.page.click('#makedefault');
  await ui.tick(2990);
  assert.deepEqual((await ui.calls()).map((c) => c.op), ['set_default_browser']);
  await ui.tick(10);
  assert.deepEqual((await ui.calls()).map((c) => c.op).sort(), ['set_default_browser', 'settings', 'sites']);
  await ui.page.click('#licences');
  assert.deepEqual(await ui.args('open'), [{ url: 'https://localhost/legal/docs-licences', newtab: true }]);
  await ui.close();
});

test('settings: importing shows its result, a cancel hides the row, an error shows its text', async () => {
  const sources = [
    { id: 'firefox', name: 'Firefox', available: true },
    { id: 'chrome', name: 'Chrome', available: false },
  ];
  const ui = await page('settings', { ops: { sites: { value: {} }, import_sources: { value: sources }, import: { hold: true } } });
  const state = () => ui.page.evaluate(() => ({
    result: document.getElementById('result').hidden ? null : document.getElementById('result').textContent,
    disabled: [...document.querySelectorAll('.import')].map((b) => b.disabled),
  }));
  assert.deepEqual(await state(), { result: null, disabled: [false, true, false] });
  assert.equal(await ui.text('#sources .row >> nth=1'), 'ChromeNot found on this computerImport');
  const cases = [
    ['firefox', { value: { source: 'Firefox', bookmarks: 3, history: 10, tabs: 2, note: 'Some folders were merged.' } },
      'From Firefox: 3 bookmarks, 10 history entries, 2 tabs. Some folders were merged.'],
    ['html', { value: { source: '$& {s}', bookmarks: 1, history: 0, tabs: 0 } },
      'From $& {s}: 1 bookmarks, 0 history entries, 0 tabs.'],
    ['html', { value: { cancelled: true } }, null],
    ['firefox', { error: 'unknown browser' }, 'unknown browser'],
  ];
  for (const [id, answer, want] of cases) {
    await ui.page.click(`.import[data-id="${id}"]`);
    assert.deepEqual(await state(), { result: 'Importing…', disabled: [true, true, true] });
    await ui.release('import', answer);
    await ui.tick(20);
    assert.deepEqual(await state(), { result: want, disabled: [false, true, false] }, id);
  }
  assert.deepEqual(await ui.args('import'), [
    { id: 'firefox', tabs: true }, { id: 'html', tabs: true }, { id: 'html', tabs: true }, { id: 'firefox', tabs: true }]);
  assert.equal((await ui.args('import_sources')).length, 1, 'the sources are asked for once');
  await ui.close();
});

test('the source page shows the answer as text, or the error; without u it asks for nothing to fetch', async () => {
  const cases = [
    ['', { error: 'bad url' }, 'bad url', 'Source:', ''],
    ['?u=' + encodeURIComponent('https://a.example/<b>'), { value: { text: '<b onclick="x()">hi</b>' } },
      '<b onclick="x()">hi</b>', 'Source: https://a.example/<b>', 'https://a.example/<b>'],
  ];
  for (const [query, answer, text, title, url] of cases) {
    const ui = await page('source', { query, ops: { source: answer } });
    assert.deepEqual(await ui.args('source'), [{ url }]);
    assert.equal(await ui.page.inputValue('#text'), text);
    assert.equal(await ui.page.title(), title);
    assert.equal(await ui.text('#top'), url);
    assert.equal(await ui.page.locator('b').count(), 0);
    await ui.close();
  }
});

test('text from outside stays text on every page that shows some', async () => {
  const evil = '<img src=x onerror="window.__pwned=1">';
  const cases = [
    ['history', { history: { value: [{ url: 'https://a.example/', title: evil, last: NOW, visits: 1 }] } }],
    ['bookmarks', { bookmarks: { value: [{ id: 'bar', title: '', children: [
      { id: 'b1', title: evil, url: 'https://a.example/' }, { id: 'f1', title: evil, children: [] }] }] } }],
    ['downloads', { downloads: { value: [{ id: 'd', url: 'https://a.example/', name: evil, state: 'failed' }] } }],
    ['newtab', {
      newtab: { value: { private: false, settings: {}, hero: { src: 'https://localhost/h.png', title: evil, artist: evil },
        today: { label: evil, title: evil } } },
      top_sites: { value: [{ site: 'a.example', url: 'https://a.example/', title: evil }] } }],
    ['settings', { sites: { value: { [evil]: { shields: evil, perms: { [evil]: evil } } } },
      import_sources: { value: [{ id: 'x', name: evil, available: true }] } }],
  ];
  for (const [name, ops] of cases) {
    const ui = await page(name, { ops });
    const got = await ui.page.evaluate(() => ({
      injected: document.querySelectorAll('img[src="x"]').length,
      pwned: window.__pwned === 1,
      shown: document.body.textContent.includes('<img src=x onerror="window.__pwned=1">'),
    }));
    assert.deepEqual(got, { injected: 0, pwned: false, shown: true }, name);
    await ui.close();
  }
});

test('times are written in a locale of the page language: ne-NP and hi-IN', async () => {
  const visits = [{ url: 'https://a.example/', title: 'A', last: NOW, visits: 1 }];
  // The locale asked for, whatever locale data the browser carries.
  const record = () => {
    const own = Date.prototype.toLocaleString;
    window.__qmLocales = [];
    Date.prototype.toLocaleString = function (locale, options) {
      window.__qmLocales.push(locale === undefined ? 'default' : locale);
      return own.call(this, locale, options);
    };
  };
  for (const [language, locale] of [['ne', 'ne-NP'], ['hi', 'hi-IN'], ['en', 'default']]) {
    const ui = await page('history', { language, before: record, ops: { history: { value: visits } } });
    assert.deepEqual(await ui.page.evaluate(() => window.__qmLocales), [locale], language);
    await ui.close();
  }
});
