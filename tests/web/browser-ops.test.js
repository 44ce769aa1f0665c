'use strict';
// The operation names the browser's pages send, read from their scripts, against the one list
// the scripts and the native tables share (dist/browser/ops.json).
const test = require('node:test');
const assert = require('node:assert/strict');
const { distFiles, checkOps } = require('./support/op-names');

const files = distFiles();
// Problems without their line numbers, which move with every edit.
const found = (f) => checkOps(f).map((p) => p.replace(/\.js:\d+/g, '.js'));

function planted(file, from, to) {
  const copy = { ...files };
  assert.ok(copy[file].includes(from), `${file} holds ${from}`);
  copy[file] = copy[file].replace(from, to);
  return copy;
}
function listed(change) {
  const table = JSON.parse(files['ops.json']);
  change(table);
  return { ...files, 'ops.json': JSON.stringify(table) };
}

test('every op the pages send is a row of the list, from a page that may send it, and every row is sent', () => {
  assert.deepEqual(checkOps(files), []);
  const table = JSON.parse(files['ops.json']);
  assert.ok(table.chrome.length > 30 && Object.keys(table.page).length > 20, 'the list is read whole');
});

test('the check finds a wrong name, a wrong page, a row nobody sends and a send it cannot read', () => {
  const cases = [
    [planted('chrome-find.js', "C.send('find_clear')", "C.send('find_clean')"), [
      'chrome-find.js: sends "find_clean", which is no chrome op',
      'chrome op "find_clear" is sent by no script']],
    [planted('history.js', 'P.init()', "P.call('bookmark_add', {}); P.init()"), [
      'history.js: sends "bookmark_add", which the history page may not send']],
    // Through a helper of page.js: the language switch sends "set_lang".
    [planted('history.js', 'P.init()', "P.langSwitch(document.body); P.init()"), [
      'history.js: sends "set_lang", which the history page may not send']],
    [planted('settings.js', "P.call('sites')", "P.call('site_list')"), [
      'settings.js: sends "site_list", which is no page op']],
    [listed((t) => t.chrome.push('zap')), ['chrome op "zap" is sent by no script']],
    [listed((t) => { t.page.zap = ['settings']; }), ['page op "zap" is sent by no script']],
    [listed((t) => { t.unsent.chrome.zoom = 'the menu bar'; }), [
      'chrome op "zoom" is listed as unsent, but chrome-panels.js sends it']],
    [listed((t) => { delete t.unsent.chrome.activate_index; }), [
      'chrome op "activate_index" is sent by no script']],
    [listed((t) => { t.page.source = ['sources']; }), [
      'source.js: sends "source", which the source page may not send',
      'page op "source" names "sources", which is no page']],
    [planted('chrome-toolbar.js', "if (tab && tab.loading) send('stop');\n    else send('reload');",
      "send(tab && tab.loading ? 'stop' : 'reload');"), [
      'chrome-toolbar.js: send sends an op whose name is no literal',
      'chrome op "stop" is sent by no script']],
    [planted('chrome-find.js', "C.send('find_clear');", "[0].forEach(C.send);"), [
      'chrome-find.js: C.send is handed on, so the ops it sends cannot be read',
      'chrome op "find_clear" is sent by no script']],
    [planted('source.html', '</body>', "<script>P.call('zap');</script>\n</body>"), [
      'source.html: 1 inline script(s), which this check does not read']],
    [planted('settings.js', "P.call('sites')", "window.__QM_INVOKE__('browser_page', { op: 'sites' })"), [
      'settings.js: names browser_page itself']],
  ];
  for (const [changed, want] of cases) assert.deepEqual(found(changed), want);
});
