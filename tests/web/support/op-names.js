'use strict';
// Reads, from the text of the browser's pages and their script files, every operation name they
// send to the native side, and holds it against the table of names in dist/browser/ops.json:
// the chrome page's `browser_chrome` ops and the internal pages' `browser_page` ops, by page.
const fs = require('node:fs');
const path = require('node:path');
const { root } = require('./pages');

const DIR = path.join(root, 'dist', 'browser');
const CHROME = 'chrome';
const COMMAND = { chrome: 'browser_chrome', page: 'browser_page' };

// The files of dist/browser as a map of name to text.
function distFiles() {
  const files = {};
  for (const name of fs.readdirSync(DIR)) {
    if (/\.(html|js|json)$/.test(name)) files[name] = fs.readFileSync(path.join(DIR, name), 'utf8');
  }
  return files;
}

const lineOf = (text, index) => text.slice(0, index).split('\n').length;
const escape = (s) => s.replace(/[.$]/g, '\\$&');

// The scripts a page loads, and how many of its script elements have a body instead.
function scriptsOf(html) {
  const srcs = [];
  let inline = 0;
  for (const m of html.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script>/gi)) {
    const src = /\bsrc="([^"]+)"/.exec(m[1]);
    if (src) srcs.push(src[1]);
    if (m[2].trim()) inline++;
  }
  return { srcs, inline };
}

// The places in one script that send an op through one of `fns` (such as "C.send"), each with
// its literal name or null. Aliases (`var send = C.send;`) count as the function; a function
// handed on in any other way, or a name that is no literal, is a problem.
function sendSites(file, text, fns, problems) {
  const names = fns.slice();
  const alias = new RegExp(`\\bvar (\\w+) = (?:${fns.map(escape).join('|')});`, 'g');
  for (const m of text.matchAll(alias)) names.push(m[1]);
  // The declarations themselves send nothing.
  const body = text.replace(alias, (d) => ' '.repeat(d.length));
  const any = new RegExp(`(?<![\\w$.'"])(${names.map(escape).join('|')})(?![\\w$'"])`, 'g');
  const sites = [];
  for (const m of body.matchAll(any)) {
    const at = lineOf(body, m.index);
    const rest = body.slice(m.index + m[0].length);
    if (/^\s*=(?!=)/.test(rest)) continue; // its definition
    if (!/^\s*\(/.test(rest)) {
      problems.push(`${file}:${at}: ${m[1]} is handed on, so the ops it sends cannot be read`);
      continue;
    }
    const arg = /^\s*\(\s*(?:'([a-z_]+)'|"([a-z_]+)")\s*[,)]/.exec(rest);
    // The entry point passes its own parameter on.
    if (!arg && /^\s*\(\s*op\s*,/.test(rest) && text.includes(`'${COMMAND.chrome}'`)) continue;
    if (!arg) problems.push(`${file}:${at}: ${m[1]} sends an op whose name is no literal`);
    sites.push({ file, line: at, op: arg ? arg[1] || arg[2] : null });
  }
  return sites;
}

// page.js: what each member of `P` sends, itself or through the other members it calls.
function pageHelpers(text, problems) {
  const members = [...text.matchAll(/^ {4}(\w+): function/gm)];
  const direct = {};
  members.forEach((m, i) => {
    const end = i + 1 < members.length ? members[i + 1].index : text.length;
    const body = text.slice(m.index, end);
    const ops = sendSites('page.js', body, ['P.call'], problems)
      .map((s) => s.op)
      .filter(Boolean);
    const uses = [...body.matchAll(/\bP\.(\w+)\s*\(/g)].map((u) => u[1]).filter((u) => u !== 'call');
    direct[m[1]] = { ops, uses };
  });
  const closure = (name, seen = new Set()) => {
    if (!direct[name] || seen.has(name)) return [];
    seen.add(name);
    return direct[name].ops.concat(...direct[name].uses.map((u) => closure(u, seen)));
  };
  return Object.fromEntries(Object.keys(direct).map((n) => [n, closure(n)]));
}

// Every problem found, as text; none when the scripts and the table agree.
function checkOps(files) {
  const problems = [];
  const table = JSON.parse(files['ops.json']);
  const unsent = table.unsent || { chrome: {}, page: {} };
  const pages = Object.keys(files).filter((f) => f.endsWith('.html')).map((f) => f.slice(0, -5));
  const internal = pages.filter((p) => p !== CHROME);

  // Only the two entry points name the commands; anything else would send past this check.
  for (const [file, text] of Object.entries(files)) {
    if (!file.endsWith('.js')) continue;
    for (const [kind, command] of Object.entries(COMMAND)) {
      const entry = kind === 'chrome' ? 'chrome-base.js' : 'page.js';
      if (file !== entry && text.includes(command)) problems.push(`${file}: names ${command} itself`);
    }
  }

  const sent = { chrome: new Map(), page: new Map() };
  const note = (kind, op, where) => {
    if (!sent[kind].has(op)) sent[kind].set(op, []);
    sent[kind].get(op).push(where);
  };
  const helpers = files['page.js'] ? pageHelpers(files['page.js'], problems) : {};
  for (const page of pages) {
    const { srcs, inline } = scriptsOf(files[`${page}.html`]);
    if (inline) problems.push(`${page}.html: ${inline} inline script(s), which this check does not read`);
    for (const src of srcs) {
      const text = files[src];
      if (text === undefined) {
        problems.push(`${page}.html: loads ${src}, which is not beside it`);
        continue;
      }
      if (src === 'core.js' || src === 'page.js') continue;
      if (page === CHROME) {
        for (const s of sendSites(src, text, ['C.call', 'C.send'], problems)) {
          if (!s.op) continue;
          if (!table.chrome.includes(s.op)) problems.push(`${s.file}:${s.line}: sends "${s.op}", which is no chrome op`);
          note('chrome', s.op, `${s.file}:${s.line}`);
        }
        continue;
      }
      const ops = sendSites(src, text, ['P.call'], problems).filter((s) => s.op);
      for (const m of text.matchAll(/\bP\.(\w+)\s*\(/g)) {
        for (const op of helpers[m[1]] || []) ops.push({ file: src, line: lineOf(text, m.index), op });
      }
      for (const s of ops) {
        const allowed = table.page[s.op];
        if (!allowed) problems.push(`${s.file}:${s.line}: sends "${s.op}", which is no page op`);
        else if (!allowed.includes('*') && !allowed.includes(page)) {
          problems.push(`${s.file}:${s.line}: sends "${s.op}", which the ${page} page may not send`);
        }
        note('page', s.op, `${s.file}:${s.line}`);
      }
    }
  }

  for (const [op, where] of Object.entries(table.page)) {
    for (const p of where) {
      if (p !== '*' && !internal.includes(p)) problems.push(`page op "${op}" names "${p}", which is no page`);
    }
  }
  const rows = { chrome: table.chrome, page: Object.keys(table.page) };
  for (const kind of ['chrome', 'page']) {
    for (const op of rows[kind]) {
      const reason = (unsent[kind] || {})[op];
      if (!sent[kind].has(op) && !reason) problems.push(`${kind} op "${op}" is sent by no script`);
      if (sent[kind].has(op) && reason) {
        problems.push(`${kind} op "${op}" is listed as unsent, but ${sent[kind].get(op)[0]} sends it`);
      }
    }
    for (const op of Object.keys(unsent[kind] || {})) {
      if (!rows[kind].includes(op)) problems.push(`unsent ${kind} op "${op}" is no row`);
    }
  }
  return problems;
}

module.exports = { distFiles, checkOps };
