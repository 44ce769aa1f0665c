'use strict';
// Reads, from the document page's script, the page calls it answers (`ops`, with the members each
// reads), the actions it sends with `doc_command` and those its keys give (`keyAction`), and holds
// them against the list the build checks against the native tables (src/docs/page/doc_ops.json).
const fs = require('node:fs');
const path = require('node:path');
const { root } = require('./pages');

const SCRIPT = 'doc_window.js';
const LIST = 'doc_ops.json';
const DIR = path.join(root, 'src', 'docs', 'page');

function docFiles() {
  return {
    [SCRIPT]: fs.readFileSync(path.join(DIR, SCRIPT), 'utf8'),
    [LIST]: fs.readFileSync(path.join(DIR, LIST), 'utf8'),
  };
}

// The text from `start` to the first line that is exactly `end`.
function block(text, start, end) {
  const at = text.indexOf(start);
  if (at < 0) return null;
  const stop = text.indexOf(end, at);
  return stop < 0 ? null : text.slice(at, stop + end.length);
}

// The `ops` object: each op and the members of its argument it reads.
function pageOps(text, problems) {
  const body = block(text, '  var ops = {\n', '\n  };\n');
  if (!body) {
    problems.push(`${SCRIPT}: no ops object`);
    return {};
  }
  const heads = [...body.matchAll(/^ {4}(\w+): function \((\w*)\)/gm)];
  const ops = {};
  heads.forEach((m, i) => {
    const end = i + 1 < heads.length ? heads[i + 1].index : body.length;
    const arg = m[2];
    const text = body.slice(m.index + m[0].length, end);
    const reads = arg ? [...text.matchAll(new RegExp(`\\b${arg}\\.(\\w+)`, 'g'))].map((r) => r[1]) : [];
    ops[m[1]] = [...new Set(reads)];
  });
  return ops;
}

// The literals an expression gives: its first term and those after `?` and `:`.
const given = (expr) => [...expr.matchAll(/(?:^|[?:])\s*'(\w+)'/g)].map((m) => m[1]);

// The actions the script sends: each `doc_command` call's literal ones, and those its `action`
// variables are given. A call whose action is neither is a problem.
function sentActions(text, problems) {
  const sent = [];
  const calls = [...text.matchAll(/'doc_command'/g)].length;
  const read = [...text.matchAll(/call\('doc_command',\s*\{\s*handle: H, action: ([^}]*?)\s*\}\)/g)];
  if (read.length !== calls) problems.push(`${SCRIPT}: ${calls - read.length} doc_command call(s) this check cannot read`);
  for (const m of read) {
    const names = given(m[1]);
    if (!names.length && m[1] !== 'action') problems.push(`${SCRIPT}: doc_command sends an action that is no literal: ${m[1]}`);
    sent.push(...names);
  }
  for (const m of text.matchAll(/\bvar action = ([^;]*);/g)) sent.push(...given(m[1]));
  return sent;
}

// What `keyAction` gives for every key with every set of modifiers, on both platforms.
function keyActions(text, problems) {
  const src = block(text, '  function keyAction(e) {\n', '\n  }\n');
  if (!src) {
    problems.push(`${SCRIPT}: no keyAction`);
    return [];
  }
  const keys = ['F11', 'F5', 'Escape', 'Enter', 'Tab'];
  for (let c = 0; c < 26; c++) keys.push(String.fromCharCode(97 + c), String.fromCharCode(65 + c));
  for (let d = 0; d < 10; d++) keys.push(String(d));
  const found = new Map();
  for (const mac of [false, true]) {
    const keyAction = new Function('MAC', `return (${src.trim()});`)(mac);
    for (const key of keys) {
      for (let bits = 0; bits < 16; bits++) {
        const e = { key, ctrlKey: !!(bits & 1), altKey: !!(bits & 2), shiftKey: !!(bits & 4), metaKey: !!(bits & 8) };
        const action = keyAction(e);
        if (action !== null && !found.has(action)) found.set(action, { key, ...e, mac });
      }
    }
  }
  return [...found.keys()];
}

function checkDocOps(files) {
  const problems = [];
  const list = JSON.parse(files[LIST]);
  const text = files[SCRIPT];
  const ops = pageOps(text, problems);
  for (const op of Object.keys(ops)) {
    if (!(op in list.ops)) problems.push(`${SCRIPT}: answers op "${op}", which the native side never sends`);
  }
  for (const [op, members] of Object.entries(list.ops)) {
    if (!(op in ops)) {
      problems.push(`op "${op}" is sent by the native side, but the page does not answer it`);
      continue;
    }
    for (const m of ops[op]) {
      if (!members.includes(m)) problems.push(`op "${op}" reads "${m}", which no builder gives it`);
    }
    for (const m of members) {
      if (!ops[op].includes(m)) problems.push(`op "${op}" is given "${m}", which the page does not read`);
    }
  }
  for (const a of sentActions(text, problems)) {
    if (!list.actions.includes(a)) problems.push(`${SCRIPT}: sends the action "${a}", which doc_command does not take`);
  }
  for (const a of keyActions(text, problems)) {
    if (!list.actions.includes(a)) problems.push(`${SCRIPT}: keyAction gives "${a}", which doc_command does not take`);
  }
  return [...new Set(problems)];
}

module.exports = { docFiles, checkDocOps, pageOps, keyActions, sentActions, SCRIPT, LIST };
