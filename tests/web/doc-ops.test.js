'use strict';
// The document page's side of its protocol: the page calls it answers and the members it reads,
// the actions it sends and those its keys give, against the list the build holds against the
// native tables (src/docs/page/doc_ops.json).
const test = require('node:test');
const assert = require('node:assert/strict');
const { docFiles, checkDocOps, keyActions, SCRIPT, LIST } = require('./support/doc-op-names');

const files = docFiles();

function planted(from, to) {
  assert.ok(files[SCRIPT].includes(from), `${SCRIPT} holds ${from}`);
  return { ...files, [SCRIPT]: files[SCRIPT].replace(from, to) };
}
function listed(change) {
  const list = JSON.parse(files[LIST]);
  change(list);
  return { ...files, [LIST]: JSON.stringify(list) };
}

test('the page answers every op the native side sends, reads the members it is given, and sends only actions doc_command takes', () => {
  assert.deepEqual(checkDocOps(files), []);
  const list = JSON.parse(files[LIST]);
  assert.ok(Object.keys(list.ops).length >= 10 && list.actions.length >= 10, 'the list is read whole');
  const keys = keyActions(files[SCRIPT], []);
  for (const a of ['save', 'save_as', 'print', 'open', 'new', 'close', 'fullscreen']) assert.ok(keys.includes(a), a);
});

test('the check finds a renamed op, a wrong member, a key or call with an unknown action, and an op nobody answers', () => {
  const cases = [
    [planted('    retitle: function (c) {', '    rename: function (c) {'), [
      `${SCRIPT}: answers op "rename", which the native side never sends`,
      'op "retitle" is sent by the native side, but the page does not answer it']],
    [planted("exportAs(c.req, String(c.fmt || ''))", "exportAs(c.req, String(c.format || ''))"), [
      'op "export" reads "format", which no builder gives it',
      'op "export" is given "fmt", which the page does not read']],
    [planted("p: 'print'", "p: 'print_pdf'"), [
      `${SCRIPT}: keyAction gives "print_pdf", which doc_command does not take`]],
    [planted("if (k === 's') return e.shiftKey ? 'save_as' : 'save';", "if (k === 's') return e.shiftKey ? 'saveas' : 'save';"), [
      `${SCRIPT}: keyAction gives "saveas", which doc_command does not take`]],
    [planted("action: 'released'", "action: 'release'"), [
      `${SCRIPT}: sends the action "release", which doc_command does not take`]],
    [planted(": 'retry_write';", ": 'retry';"), [
      `${SCRIPT}: sends the action "retry", which doc_command does not take`]],
    [planted("action: 'open_vantro'", 'action: next'), [
      `${SCRIPT}: doc_command sends an action that is no literal: next`]],
    [planted("call('doc_command', { handle: H, action: 'released' })", "call('doc_command', { action: 'released', handle: H })"), [
      `${SCRIPT}: 1 doc_command call(s) this check cannot read`]],
    [listed((l) => { l.ops.focus = []; }), [
      'op "focus" is sent by the native side, but the page does not answer it']],
    [listed((l) => { l.actions = l.actions.filter((a) => a !== 'save_copy'); }), [
      `${SCRIPT}: sends the action "save_copy", which doc_command does not take`]],
  ];
  for (const [changed, want] of cases) assert.deepEqual(checkDocOps(changed), want);
});
