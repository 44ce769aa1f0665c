'use strict';
// The assistant panel in the document-window script, on the stand-in service's document host
// page with its fake editor (and on a loopback page standing in for the local host): status
// checks, gathering text, the preview and its limit, queueing, results and their outputs.
const test = require('node:test');
const assert = require('node:assert/strict');
const http = require('node:http');
const { read } = require('./support/pages');
const { startStandin } = require('./support/standin');
const { launch, stubInvoke, calls } = require('./support/browser');
const { until } = require('./support/wait');

const H = '0123456789abcdef0123456789abcdef';
const REPORT = '0123456789abcdef0123456789abcdef';
const BUDGET = 'fedcba9876543210fedcba9876543210';
let standin;
let port;
let ca;
let browser;
let local;
let localOrigin;

test.before(async () => {
  standin = await startStandin();
  ({ port, ca } = standin);
  browser = await launch();
  // The local host's document page: an empty page on 127.0.0.1; its editor never loads.
  local = http.createServer((req, res) => {
    if (req.url === '/desktop/doc') {
      res.writeHead(200, { 'content-type': 'text/html' });
      res.end('<!doctype html><html><head><meta charset="utf-8"></head><body></body></html>');
    } else {
      res.writeHead(404, { 'content-type': 'application/json' });
      res.end('{"error":"not_found"}');
    }
  });
  await new Promise((r) => local.listen(0, '127.0.0.1', r));
  localOrigin = `http://127.0.0.1:${local.address().port}`;
});

test.after(async () => {
  if (browser) await browser.close();
  if (standin) standin.stop();
  if (local) local.close();
});

const control = (name) => standin.control(name);
const aiRequests = async (path) => (await control('docs-ai-requests'))
  .filter((r) => !path || r.path === '/v1/docs-ai/' + path);

const script = () => read('src/docs/page/doc_window.js')
  .split('__HANDLE__').join(H)
  .split('__PLATFORM__').join('linux')
  .split('__LOCAL_ORIGIN__').join(localOrigin)
  .split('__SERVICE_HOST__').join(`localhost:${port}`)
  .split('/*__ASSISTANT__*/').join(read('src/docs/page/assistant.js'));

function info(kind, extra = {}) {
  return { kind, id: REPORT, name: 'Report.docx', ext: 'docx', server_id: null, can_write: true,
    disk_version: 0, ...extra };
}

// A document page whose editor has loaded (service pages), with the panel open.
async function panelPage({ docInfo = info('office'), answers = {}, clock = false, at } = {}) {
  await control('docs-ai?reset=1');
  const context = browser.context;
  await context.clearCookies();
  await context.addCookies([{ name: 'qmk_session', value: 'test', domain: 'localhost', path: '/',
    secure: true, httpOnly: true, sameSite: 'Lax' }]);
  const page = await context.newPage();
  if (clock) {
    const t0 = Date.parse('2026-06-01T08:00:00Z');
    await page.clock.install({ time: t0 });
  }
  await page.addInitScript(stubInvoke, {
    doc_info: { value: docInfo }, doc_session: { value: { online: true } }, doc_state: { value: null },
    doc_cache: { value: null }, ...answers,
  });
  await page.addInitScript({ content: script() });
  await page.goto((at || `https://localhost:${port}`) + '/desktop/doc');
  if (!at) {
    await until(async () => (await editorSeen(page, 'Insert_Button')).length, { what: 'the button' });
  }
  return page;
}
const editor = (page) => page.frames().find((f) => f.name().startsWith('qm-editor-'));
const editorSeen = (page, id) => {
  const f = editor(page);
  return f ? f.evaluate((i) => window.__editor.of(i), id).catch(() => []) : Promise.resolve([]);
};
const panel = (page) => page.locator('#qm-ai');
const panelText = (page) => panel(page).innerText();
async function select(page, text) {
  await editor(page).evaluate((t) => {
    const area = document.getElementById('text');
    area.value = t;
    area.select();
  }, text);
}
async function openPanel(page) {
  await editor(page).evaluate(() => window.__editor.click('qm-assistant'));
  await until(() => panel(page).isVisible(), { what: 'the panel' });
  await until(() => panel(page).locator('button[data-action]:not([disabled])').count()
    .then((n) => n > 0), { what: 'enabled actions' });
}
const press = (page, name) => panel(page).getByRole('button', { name, exact: true }).click();

test('the editor gets the button; it and the op toggle the panel; status once a minute', async () => {
  const page = await panelPage({ clock: true });
  const [button] = await editorSeen(page, 'Insert_Button');
  assert.deepEqual({ ...button.Values, imgurl: undefined }, { id: 'qm-assistant',
    hint: 'Quillmark Assistant', mobile: false, label: 'Assistant', postmessage: true,
    imgurl: undefined });
  const svg = Buffer.from(button.Values.imgurl.replace('data:image/svg+xml;base64,', ''), 'base64')
    .toString();
  assert.match(svg, /stroke="#c8102e"/);
  await openPanel(page);
  assert.equal(await page.locator('#qm-stage').getAttribute('class'), 'qm-ai-open');
  const width = await page.evaluate(() => {
    const f = document.querySelector('#qm-stage iframe');
    return [document.getElementById('qm-ai').offsetWidth,
      document.getElementById('qm-stage').offsetWidth - f.offsetWidth];
  });
  assert.deepEqual(width, [340, 340]);
  assert.match(await panelText(page), /Uses Quillmark\u2019s own AI only/);
  await page.evaluate(() => window.__ZORVDOC__.cmd({ op: 'assistant' }));
  assert.equal(await panel(page).isVisible(), false);
  await page.evaluate(() => window.__ZORVDOC__.cmd({ op: 'assistant' }));
  await panel(page).getByRole('button', { name: 'Close' }).click();
  assert.equal(await page.locator('#qm-stage').getAttribute('class'), '');
  assert.equal((await aiRequests('status')).length, 1, 'two openings within a minute');
  await page.clock.fastForward(61000);
  await page.evaluate(() => window.__ZORVDOC__.cmd({ op: 'assistant' }));
  await until(async () => (await aiRequests('status')).length === 2, { what: 'a second check' });
  await page.close();
});

test('an empty selection offers the whole document and sends nothing by itself', async () => {
  const page = await panelPage();
  await openPanel(page);
  await select(page, '');
  await press(page, 'Summarise');
  await until(() => panelText(page).then((t) => t.includes('Nothing is selected.')),
    { what: 'the offer' });
  assert.equal((await aiRequests('run')).length, 0);
  await editor(page).evaluate(() => { document.getElementById('text').value = 'Whole\u00a0text.'; });
  await press(page, 'Use whole document');
  await until(() => panelText(page).then((t) => t.includes('Send to Quillmark AI?')),
    { what: 'the preview' });
  const uno = (await editorSeen(page, 'Send_UNO_Command')).map((m) => m.Values.Command);
  assert.deepEqual(uno, ['.uno:SelectAll', '.uno:GoToStartOfDoc']);
  assert.deepEqual((await editorSeen(page, 'Action_Copy')).map((m) => m.Values),
    [{ Mimetype: 'text/plain;charset=utf-8' }, { Mimetype: 'text/plain;charset=utf-8' }]);
  assert.equal(await panel(page).locator('pre.qm-ai-text').innerText(), 'Whole text.');
  assert.match(await panelText(page), /Summarise the text in English\./);
  assert.equal((await aiRequests('run')).length, 0, 'nothing before Send');
  await page.close();
});

test('long texts are cut to the limit in the preview and the request', async () => {
  for (const [limit, want] of [['', 24000], ['1000', 1000]]) {
    const page = await panelPage();
    await control(`docs-ai?max_text_chars=${limit}`);
    await openPanel(page);
    await select(page, 'x'.repeat(30000));
    await press(page, 'Make formal');
    await until(() => panelText(page).then((t) => t.includes('Send to Quillmark AI?')),
      { what: 'the preview' });
    assert.match(await panelText(page),
      new RegExp(`Document text \\(${want} characters, shortened to the limit\\)`));
    await press(page, 'Send');
    await until(async () => (await aiRequests('run')).length === 1, { what: 'the run' });
    const [run] = await aiRequests('run');
    assert.deepEqual({ ...run.body, text: run.body.text.length },
      { action: 'rewrite_formal', text: want, prompt: '', lang: 'en' });
    assert.match(run.cookie, /qmk_session=test/);
    await page.close();
  }
});

test('each output kind goes into the document its own way', async () => {
  const cases = [
    [info('office'), 'Summarise', 'one', 'Insert at cursor', 'Action_Paste',
      { Mimetype: 'text/html;charset=utf-8',
        Data: '<h1>Summary</h1><ul><li>one</li></ul><p>That is all.</p>' }],
    [info('office'), 'Make formal', 'two', 'Replace selection', 'Action_Paste',
      { Mimetype: 'text/plain;charset=utf-8', Data: 'Answer to rewrite_formal: two' }],
    [info('office', { id: BUDGET, name: 'Budget.xlsx', ext: 'xlsx' }), 'Write a formula', 'sum',
      'Put in current cell', 'Send_UNO_Command',
      { Command: '.uno:EnterString',
        Args: { StringName: { type: 'string', value: '=SUMIFS(C:C,A:A,"Kathmandu")' } } }],
    [info('office', { id: BUDGET, name: 'Budget.xlsx', ext: 'xlsx' }), 'Clean up data', 'rows',
      'Replace selection', 'Action_Paste',
      { Mimetype: 'text/html;charset=utf-8',
        Data: '<table border="1" style="border-collapse:collapse"><tr><td>Name</td><td>City</td>' +
          '</tr><tr><td>Asha</td><td>Kathmandu</td></tr><tr><td>Bikash</td>' +
          '<td>&lt;b&gt;Pokhara&lt;/b&gt;</td></tr></table>' }],
    [info('office', { id: BUDGET, name: 'Budget.xlsx', ext: 'xlsx' }), 'Suggest a chart', 'data',
      'Insert chart', 'Send_UNO_Command', { Command: '.uno:InsertObjectChart' }],
    [info('vault', { id: 'plan-2027', name: 'Plan 2027.pptx', ext: 'pptx' }), 'Speaker notes', 's',
      'Open notes view', 'Send_UNO_Command', { Command: '.uno:NotesMode' }],
    [info('vault', { id: 'plan-2027', name: 'Plan 2027.pptx', ext: 'pptx' }), 'Tighten bullets',
      '- a', 'Replace selection', 'Action_Paste',
      { Mimetype: 'text/plain;charset=utf-8', Data: 'First point\nSecond point' }],
  ];
  for (const [docInfo, action, text, output, message, values] of cases) {
    const page = await panelPage({ docInfo });
    await openPanel(page);
    await select(page, text);
    await press(page, action);
    if (action === 'Write a formula') await press(page, 'Continue');
    await press(page, 'Send');
    await until(() => panelText(page).then((t) => t.includes('Check the result before you use it.')),
      { what: action });
    assert.match(await panelText(page), /Answered by Quillmark AI \u00b7 standin-1\./);
    const before = (await editorSeen(page, message)).length;
    await panel(page).locator('.qm-ai-card').getByRole('button', { name: output, exact: true }).click();
    const got = await until(async () => (await editorSeen(page, message))[before], { what: output });
    assert.deepEqual(got.Values, values, action);
    if (output !== 'Open notes view') {
      await until(() => page.locator('#qm-toast').innerText()
        .then((t) => t === 'Inserted. Undo with Ctrl+Z.'), { what: 'the toast' });
    }
    await press(page, 'Done');
    await page.close();
  }
});

test('refusals and failures show their texts', async () => {
  const cases = [
    ['error=dlp_blocked', 'Blocked by your organisation\u2019s data protection rules: an ID number.'],
    ['error=ai_disabled', 'AI features are turned off for your organisation.'],
    ['status=401', 'Sign in to Quillmark to use AI features.'],
    ['status=500', 'The assistant could not answer. Try again.'],
  ];
  for (const [setting, text] of cases) {
    const page = await panelPage();
    await openPanel(page);
    await control('docs-ai?' + setting);
    await select(page, 'Some text');
    await press(page, 'Make simpler');
    await press(page, 'Send');
    await until(() => panelText(page).then((t) => t.includes(text)), { what: setting });
    await page.close();
  }
  // A redacted request shows what the model saw, and the service's own name.
  const page = await panelPage();
  await openPanel(page);
  await select(page, 'Mail me at a@b.np');
  await press(page, 'Fix grammar');
  await press(page, 'Send');
  await until(() => panelText(page).then((t) => t.includes('What the model saw:')), { what: 'note' });
  assert.equal(await panel(page).locator('pre.qm-ai-sent').innerText(),
    'Mail me at a [email removed] b.np');
  assert.match(await panelText(page), /Answered by Quillmark AI \(stand-in\)\./);
  await page.close();
});

test('turned off, and offline on a service page: no action runs', async () => {
  let page = await panelPage();
  await control('docs-ai?enabled=0&reason=Your%20plan%20has%20no%20AI.');
  await editor(page).evaluate(() => window.__editor.click('qm-assistant'));
  await until(() => panelText(page).then((t) => t.includes('Your plan has no AI.')), { what: 'reason' });
  assert.equal(await panel(page).locator('button[data-action]:not([disabled])').count(), 0);
  await page.close();

  page = await panelPage();
  await browser.context.setOffline(true);
  try {
    await editor(page).evaluate(() => window.__editor.click('qm-assistant'));
    await until(() => panelText(page).then((t) => t.includes('AI features are available when ' +
      'connected to Quillmark. Spelling, Nepali dictionary and templates work offline.')),
    { what: 'offline' });
    assert.equal(await panel(page).locator('button[data-action]:not([disabled])').count(), 0);
    assert.ok(await panel(page).getByRole('button', { name: 'Check again' }).isVisible());
  } finally {
    await browser.context.setOffline(false);
  }
  await page.close();
});

test('offline on a local page: requests are queued, and a ready one is shown', async () => {
  const item = { id: 'q1', body: { action: 'draft' }, queued_ms: 1,
    result: { ok: true, result: 'A letter.', meta: { model: 'm' } } };
  const page = await panelPage({ at: localOrigin, docInfo: info('local', { id: null }), answers: {
    doc_ai: { value: { __status: 0, error: 'offline' } } } });
  await page.evaluate(() => window.__ZORVDOC__.cmd({ op: 'assistant' }));
  await until(async () => (await calls(page, 'doc_ai')).length >= 2, { what: 'status and queued' });
  assert.equal(await panel(page).locator('button[data-action="draft"]').isEnabled(), true);
  await press(page, 'draft');
  await panel(page).locator('textarea').fill('A letter to the ward office');
  await page.evaluate(() => {
    window.__qmAnswers.doc_ai = { value: { __status: 202, ok: true, queued: 'q1' } };
  });
  await press(page, 'Continue');
  await until(() => panelText(page).then((t) => t.includes('You are offline. The request is kept ' +
    '(encrypted) on this computer and sent when Quillmark is reachable.')), { what: 'queue card' });
  await press(page, 'Queue for when connected');
  await until(() => page.locator('#qm-toast').innerText()
    .then((t) => t === 'Queued. It will run when you are connected.'), { what: 'queued toast' });
  const queued = (await calls(page, 'doc_ai')).filter((c) => c.args.path === 'queue');
  assert.deepEqual(queued.map((c) => c.args), [{ handle: H, path: 'queue',
    body: { action: 'draft', text: '', prompt: 'A letter to the ward office', lang: 'en' } }]);

  // Queued items: one with a result shows "Show", which takes it and shows the answer.
  await page.evaluate((it) => {
    window.__qmAnswers.doc_ai = { value: { __status: 200, items: [it] } };
    window.__ZORVDOC__.cmd({ op: 'assistant' });
    window.__ZORVDOC__.cmd({ op: 'assistant' });
  }, item);
  await until(() => panelText(page).then((t) => t.includes('draft \u00b7 ready')), { what: 'row' });
  await press(page, 'Show');
  await until(() => panelText(page).then((t) => t.includes('A letter.')), { what: 'the result' });
  const taken = (await calls(page, 'doc_ai')).filter((c) => c.args.body && c.args.body.take);
  assert.deepEqual(taken.map((c) => c.args.body), [{ take: 'q1' }]);
  await page.close();
});

test('translate asks for its target; local tools reach the editor', async () => {
  const page = await panelPage();
  await openPanel(page);
  await select(page, 'Namaste');
  await press(page, 'Translate');
  const target = panel(page).locator('select[aria-label="Target language"]');
  assert.equal(await target.inputValue(), 'ne');
  assert.deepEqual(await target.locator('option').allInnerTexts(),
    ['To Nepali', 'To English', 'To Hindi']);
  await target.selectOption('hi');
  await press(page, 'Continue');
  await until(() => panelText(page).then((t) => t.includes('Translate to Hindi')), { what: 'preview' });
  await press(page, 'Send');
  await until(async () => (await aiRequests('run')).length === 1, { what: 'the run' });
  assert.deepEqual((await aiRequests('run'))[0].body,
    { action: 'translate', text: 'Namaste', target: 'hi', source: 'auto' });

  await press(page, 'Mark selection as Nepali');
  await until(() => page.locator('#qm-toast').innerText()
    .then((t) => t === 'Nepali spelling is used for the selection.'), { what: 'the toast' });
  await press(page, 'Meeting minutes template');
  await press(page, 'Check spelling');
  // The editor's frame gets its messages a moment after the press.
  await until(async () => (await editorSeen(page, 'Send_UNO_Command')).map((m) => m.Values.Command)
    .includes('.uno:SpellingAndGrammarDialog'), { what: 'the spelling command at the editor' });
  const uno = (await editorSeen(page, 'Send_UNO_Command')).map((m) => m.Values);
  assert.deepEqual(uno.slice(-2), [
    { Command: '.uno:LanguageStatus',
      Args: { Language: { type: 'string', value: 'Current_Nepali' } } },
    { Command: '.uno:SpellingAndGrammarDialog' }]);
  const [minutes] = await editorSeen(page, 'Action_Paste');
  assert.equal(minutes.Values.Mimetype, 'text/html;charset=utf-8');
  for (const part of ['<h1>Meeting minutes</h1>', 'Attendees', 'Apologies', 'Agenda', 'Discussion',
    'Decisions', 'Action items', '<th>Owner</th>', '<th>Due date</th>', 'Next meeting:']) {
    assert.ok(minutes.Values.Data.includes(part), part);
  }
  await page.close();
});
