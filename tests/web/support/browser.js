'use strict';
// Debian's Chromium, headless, with an empty profile; never a downloaded browser.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');
const { bridgeScript } = require('./pages');

async function launch() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'qm-web-profile-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    ignoreHTTPSErrors: true,
    args: [
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--no-first-run',
    ],
  });
  context.setDefaultTimeout(20000);
  const close = async () => {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return { context, close };
}

// Stand-in for the native command entry point: records every call and answers from
// window.__qmAnswers ({command: {value} | {error}}), which a test may change at any time.
function stubInvoke(answers) {
  window.__qmCalls = [];
  window.__qmAnswers = answers;
  window.__QM_INVOKE__ = function (command, args, headers, take) {
    const answer = () => {
      const a = window.__qmAnswers[command];
      if (a && 'error' in a) return Promise.reject(a.error);
      return Promise.resolve(a ? a.value : null);
    };
    // A raw body is recorded as its text, with its headers; a response once it has all come.
    const record = (bytes) => window.__qmCalls.push(
      { command, bytes: new TextDecoder('latin1').decode(bytes), headers: headers || {} });
    if (args instanceof Response) return args.arrayBuffer().then(record).then(answer);
    if (args instanceof Request) {
      // As the entry point takes one: a GET, or a POST that sends no body.
      if (args.method !== 'GET' && !(args.method === 'POST' && args.body === null)) {
        return Promise.reject('invalid body');
      }
      // Fetched as the bridge does: the answer's headers named in `take` set call headers.
      return fetch(args, { cache: 'no-store' }).then((res) => {
        if (!res.ok) {
          return res.json().catch(() => null).then((j) => Promise.reject(
            `fetch failed: HTTP ${res.status}` + (j && typeof j.error === 'string' ? ` ${j.error}` : '')));
        }
        const sent = { ...(headers || {}) };
        for (const [name, from] of Object.entries(take || {})) {
          if (res.headers.get(from)) sent[name] = res.headers.get(from);
        }
        // `fetched`: the method of the request, whose bytes never reached the page.
        return res.arrayBuffer().then((bytes) => window.__qmCalls.push({ command,
          bytes: new TextDecoder('latin1').decode(bytes), headers: sent, fetched: args.method }))
          .then(answer);
      }, () => Promise.reject('fetch failed'));
    }
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
      record(args);
    } else {
      window.__qmCalls.push({ command, args: JSON.parse(JSON.stringify(args === undefined ? null : args)) });
    }
    return answer();
  };
}

// A page of an app window: the stubbed entry point, then the bridge for that window.
// With clock, the page's timers are faked from the start (page.clock), the bridge's included.
async function bridgePage(context, { window = 'main', answers = {}, platform = 'linux', before, clock } = {}) {
  const page = await context.newPage();
  if (clock) {
    // Paused: page time moves only when the test runs the clock. The installed clock runs until
    // the pause, so the pause lies far enough ahead that a slow machine never passes it first.
    const t0 = Date.parse('2026-06-01T08:00:00Z');
    await page.clock.install({ time: t0 });
    await page.clock.pauseAt(t0 + 3600 * 1000);
  }
  await page.addInitScript(stubInvoke, answers);
  if (before) await page.addInitScript(before);
  await page.addInitScript({ content: bridgeScript({ window, platform }) });
  return page;
}

const calls = (page, command) =>
  page.evaluate((c) => window.__qmCalls.filter((x) => !c || x.command === c), command || null);

module.exports = { launch, bridgePage, calls, stubInvoke };
