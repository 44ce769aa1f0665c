'use strict';
// The assistant panel's pure helpers: what goes into the document is built from the answer's
// text, and that text never becomes live markup.
const test = require('node:test');
const assert = require('node:assert/strict');
const { read } = require('./support/pages');

// The panel's script defines makeAssistant for the document-window script it is spliced into.
const h = new Function(`var makeAssistant; ${read('src/docs/page/assistant.js')}\nreturn makeAssistant;`)()
  .helpers;

test('lines become headings, list items and paragraphs, all escaped', () => {
  const cases = [
    ['# Title\n## Part\nText', '<h1>Title</h1><h2>Part</h2><p>Text</p>'],
    ['- a\n* b\n\u2022 c\nafter', '<ul><li>a</li><li>b</li><li>c</li></ul><p>after</p>'],
    ['one\n\n  \ntwo', '<p>one</p><p>two</p>'],
    ['#no space', '<p>#no space</p>'],
    ['<script>alert(1)</script> & "q"',
      '<p>&lt;script&gt;alert(1)&lt;/script&gt; &amp; &quot;q&quot;</p>'],
    ['# <b>x</b>\n- <img src=x onerror=y>',
      '<h1>&lt;b&gt;x&lt;/b&gt;</h1><ul><li>&lt;img src=x onerror=y&gt;</li></ul>'],
  ];
  for (const [text, html] of cases) assert.equal(h.linesToHtml(text), html, text);
});

test('tab-separated lines become a table whose cells are text', () => {
  assert.equal(h.tsvToTable('Name\tCity\nA\t<script>x</script>\n\n'),
    '<table border="1" style="border-collapse:collapse"><tr><td>Name</td><td>City</td></tr>' +
    '<tr><td>A</td><td>&lt;script&gt;x&lt;/script&gt;</td></tr></table>');
});

test('a formula is a quoted member, else the first =NAME(…) on one line', () => {
  const cases = [
    ['{"formula": "=SUM(A1:A3)", "explanation": "adds"}', '=SUM(A1:A3)'],
    ['Use "formula":"=IF(A1=\\"x\\",1,0)" here', '=IF(A1="x",1,0)'],
    ['Try =SUMIFS(C:C,A:A,"K") to sum.\nOr =AVERAGE(B:B)', '=SUMIFS(C:C,A:A,"K")'],
    ['x =sum(a) and =COUNT.IF(A:A,1)', '=COUNT.IF(A:A,1)'],
    ['=SUM(\nA1)', null],
    ['no formula here', null],
  ];
  for (const [text, want] of cases) assert.equal(h.extractFormula(text), want, text);
});

test('bullet marks are stripped from each line and nothing else', () => {
  assert.equal(h.stripBullets('- one\n  * two\n\u2022three\nplain - dash\n1. kept'),
    'one\ntwo\nthree\nplain - dash\n1. kept');
});

test('families, request bodies, limits and texts', () => {
  assert.deepEqual(['csv', 'XLSM', 'ods', 'odp', 'PPT', 'docx', '', 'txt'].map(h.familyOf),
    ['sheet', 'sheet', 'sheet', 'slides', 'slides', 'text', 'text', 'text']);
  assert.deepEqual(h.requestBody('summarise', 't', '', 'ne', 'ne'),
    { action: 'summarise', text: 't', prompt: '', lang: 'ne' });
  assert.deepEqual(h.requestBody('translate', 't', '', 'en', 'hi'),
    { action: 'translate', text: 't', target: 'hi', source: 'auto' });
  assert.deepEqual(h.cutText('x'.repeat(30000)), { text: 'x'.repeat(24000), cut: true });
  assert.deepEqual(h.cutText('abcdef', 4), { text: 'abcd', cut: true });
  assert.deepEqual(h.cutText('abc', 4), { text: 'abc', cut: false });
  assert.equal(h.instructionFor('Summarise in {lang}. Use {lang}.', 'ne'),
    'Summarise in Nepali (Devanagari script). Use Nepali (Devanagari script).');
  assert.equal(h.footerFor({ service: 'Docs AI' }), 'Answered by Docs AI. Check the result before you use it.');
  assert.equal(h.footerFor({ meta: { model: 'qm-2' } }),
    'Answered by Quillmark AI \u00b7 qm-2. Check the result before you use it.');
  assert.equal(h.footerFor({}), 'Answered by Quillmark AI. Check the result before you use it.');
  assert.equal(h.errorFor({ error: 'dlp_blocked' }),
    'Blocked by your organisation\u2019s data protection rules: sensitive data found.');
  assert.equal(h.errorFor({ error: 'ai_disabled', message: 'Ask IT.' }), 'Ask IT.');
  assert.equal(h.errorFor({ __status: 401 }), 'Sign in to Quillmark to use AI features.');
  assert.equal(h.errorFor({ __status: 500 }), 'The assistant could not answer. Try again.');
});
