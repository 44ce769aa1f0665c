// The assistant panel of the document window: editing tools that work on this computer, and the
// service's document AI, which sees nothing before the user has read the preview and pressed
// "Send". Results go in through the editor's own paste and commands, so its Undo reverts them.
// Spliced into the document-window script, which calls makeAssistant(options).
makeAssistant = (function () {
  'use strict';

  var NE = 'Nepali';
  var CHECK_EVERY = 60000;
  var COPY_WAIT = 3000;
  var SELECT_ALL_WAIT = 400;
  var MAX_TEXT = 24000;

  var T = {
    title: 'Quillmark Assistant',
    signin: 'Sign in to Quillmark to use AI features. Spelling and templates below work without it.',
    offline: 'AI features are available when connected to Quillmark. Spelling, ' + NE +
        ' dictionary and templates work offline.',
    turnedOff: 'AI features are turned off.',
    ready: 'Uses Quillmark\u2019s own AI only. You see exactly what is sent before it is sent.',
    local: 'On this computer',
    ai: 'Quillmark AI',
    vantro: 'Analyse in VANTRO',
    checkAgain: 'Check again',
    queuedTitle: 'Queued requests',
    ready_: 'ready',
    waiting: 'waiting for a connection',
    show: 'Show',
    remove: 'Remove',
    prompt: 'Describe what you need',
    both: 'Selected text in the document is included.',
    selection: 'Uses the text selected in the document.',
    nothing: 'Nothing is selected. Select text in the document, or use the whole document.',
    whole: 'Use whole document',
    typeFirst: 'Type what you need first.',
    typeOrSelect: 'Type something or select text first.',
    previewTitle: 'Send to Quillmark AI?',
    previewNote: 'The text below goes to Quillmark\u2019s own AI service, and nothing else. ' +
        'Nothing is sent until you press Send.',
    queueNote: 'You are offline. The request is kept (encrypted) on this computer and sent when ' +
        'Quillmark is reachable.',
    queueButton: 'Queue for when connected',
    queued: 'Queued. It will run when you are connected.',
    queueFailed: 'Could not queue the request.',
    working: 'Working\u2026',
    gone: 'AI features are available when connected to Quillmark.',
    dlp: 'Blocked by your organisation\u2019s data protection rules: ',
    dlpDefault: 'sensitive data found.',
    disabled: 'AI features are turned off for your organisation.',
    signinShort: 'Sign in to Quillmark to use AI features.',
    failed: 'The assistant could not answer. Try again.',
    redacted: 'Data protection removed some sensitive items before sending. What the model saw:',
    copied: 'Copied.',
    copyFailed: 'Copy failed.'
  };

  var LANGS = [
    ['en', 'Answer in English'],
    ['ne', '\u0928\u0947\u092a\u093e\u0932\u0940\u092e\u093e \u091c\u0935\u093e\u092b ' +
        '\u0926\u093f\u0928\u0941\u0939\u094b\u0938\u094d'],
    ['hi', 'Answer in Hindi']
  ];
  var LANG_NAMES = { en: 'English', ne: NE + ' (Devanagari script)', hi: 'Hindi' };
  var TARGETS = [['ne', 'To ' + NE], ['en', 'To English'], ['hi', 'To Hindi']];
  var TARGET_NAMES = { ne: NE, en: 'English', hi: 'Hindi' };

  var MINUTES =
      '<h1>Meeting minutes</h1>' +
      '<p><b>Meeting:</b> [Title]<br><b>Date and time:</b> [Date, time]<br>' +
      '<b>Place:</b> [Room or link]<br><b>Chair:</b> [Name]<br><b>Minutes by:</b> [Name]</p>' +
      '<h2>Attendees</h2><p>[Names]</p>' +
      '<h2>Apologies</h2><p>[Names]</p>' +
      '<h2>Agenda</h2><ol><li>[Item]</li></ol>' +
      '<h2>Discussion</h2><p>[Summary]</p>' +
      '<h2>Decisions</h2><ul><li>[Decision]</li></ul>' +
      '<h2>Action items</h2>' +
      '<table border="1" style="border-collapse:collapse"><tr><th>Action</th><th>Owner</th>' +
      '<th>Due date</th></tr><tr><td>[Action]</td><td>[Name]</td><td>[Date]</td></tr></table>' +
      '<p><b>Next meeting:</b> [Date]</p>';

  var TOOLS = {
    text: [
      ['Check spelling', '.uno:SpellingAndGrammarDialog'],
      ['Spell check as you type', '.uno:SpellOnline'],
      ['Mark selection as ' + NE, 'language'],
      ['Meeting minutes template', 'minutes']
    ],
    sheet: [
      ['Check spelling', '.uno:SpellingAndGrammarDialog'],
      ['Insert chart', '.uno:InsertObjectChart'],
      ['Sort ascending', '.uno:SortAscending'],
      ['Remove duplicates\u2026', '.uno:DataFilterStandardFilter']
    ],
    slides: [
      ['Check spelling', '.uno:SpellingAndGrammarDialog'],
      ['New slide', '.uno:InsertPage'],
      ['Notes view', '.uno:NotesMode'],
      ['Normal view', '.uno:NormalMultiPaneGUI']
    ]
  };

  // id, source, output, whether the answer language applies, placeholder.
  function act(id, source, output, lang, placeholder) {
    return { id: id, source: source, output: output, lang: lang, placeholder: placeholder || '' };
  }
  var ACTIONS = {
    text: [
      act('summarise', 'selection', 'insert_html', true),
      act('rewrite_formal', 'selection', 'replace', false),
      act('rewrite_simple', 'selection', 'replace', false),
      act('grammar', 'selection', 'replace', false),
      act('translate', 'selection', 'replace', false),
      act('draft', 'prompt', 'insert_html', true, 'e.g. A letter to the ward office requesting a ' +
          'recommendation for a business registration'),
      act('minutes', 'both', 'insert_html', true, 'Paste or type the meeting notes (or select ' +
          'them in the document)'),
      act('explain_clause', 'selection', 'show', true)
    ],
    sheet: [
      act('formula', 'both', 'formula', false, 'e.g. sum sales by branch'),
      act('explain_formula', 'prompt', 'show', true, 'Paste the formula, e.g. ' +
          '=SUMIFS(C:C, A:A, "Kathmandu", B:B, ">=2026-01-01")'),
      act('clean', 'selection', 'table', false),
      act('anomalies', 'selection', 'show', true),
      act('chart', 'selection', 'chart', true)
    ],
    slides: [
      act('outline', 'both', 'insert_html', true, 'e.g. 8 slides on our new recycling scheme for ' +
          'the residents\u2019 association'),
      act('notes', 'selection', 'notes', true),
      act('bullets', 'selection', 'replace_lines', false)
    ]
  };

  // ---- pure helpers

  function escapeHtml(text) {
    return String(text).replace(/[&<>"']/g, function (c) {
      return { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c];
    });
  }

  function familyOf(ext) {
    var e = String(ext || '').toLowerCase();
    if (['xlsx', 'xls', 'ods', 'csv', 'xlsm'].indexOf(e) >= 0) return 'sheet';
    if (['pptx', 'ppt', 'odp'].indexOf(e) >= 0) return 'slides';
    return 'text';
  }

  var BULLET = /^\s*[-*\u2022]\s*/;

  // "# " and "## " lines become headings, bullet lines list items, other lines paragraphs.
  function linesToHtml(text) {
    var out = [];
    var list = false;
    String(text).split(/\r?\n/).forEach(function (line) {
      var item = BULLET.test(line);
      if (list && !item) {
        out.push('</ul>');
        list = false;
      }
      if (line.indexOf('## ') === 0) {
        out.push('<h2>' + escapeHtml(line.slice(3)) + '</h2>');
      } else if (line.indexOf('# ') === 0) {
        out.push('<h1>' + escapeHtml(line.slice(2)) + '</h1>');
      } else if (item) {
        if (!list) out.push('<ul>');
        list = true;
        out.push('<li>' + escapeHtml(line.replace(BULLET, '')) + '</li>');
      } else if (line.trim()) {
        out.push('<p>' + escapeHtml(line) + '</p>');
      }
    });
    if (list) out.push('</ul>');
    return out.join('');
  }

  function stripBullets(text) {
    return String(text).split(/\r?\n/).map(function (line) {
      return line.replace(BULLET, '');
    }).join('\n');
  }

  // Tab-separated lines as a table; every cell is text, never markup.
  function tsvToTable(text) {
    var rows = String(text).split(/\r?\n/).filter(function (line) { return line.trim(); });
    return '<table border="1" style="border-collapse:collapse">' + rows.map(function (line) {
      return '<tr>' + line.split('\t').map(function (cell) {
        return '<td>' + escapeHtml(cell.trim()) + '</td>';
      }).join('') + '</tr>';
    }).join('') + '</table>';
  }

  // A "formula" member quoted in the text, else the first =NAME(…) on one line.
  function extractFormula(text) {
    var s = String(text);
    var quoted = /"formula"\s*:\s*"((?:[^"\\]|\\.)*)"/.exec(s);
    if (quoted) {
      try { return JSON.parse('"' + quoted[1] + '"'); } catch (e) { /* not JSON: look on */ }
    }
    var bare = /=[A-Z][A-Z0-9._]*\([^\r\n]*\)/.exec(s);
    return bare ? bare[0] : null;
  }

  function cutText(text, max) {
    var limit = typeof max === 'number' && max > 0 ? max : MAX_TEXT;
    return text.length > limit ? { text: text.slice(0, limit), cut: true } :
        { text: text, cut: false };
  }

  function requestBody(action, text, prompt, lang, target) {
    if (action === 'translate') {
      return { action: 'translate', text: text, target: target, source: 'auto' };
    }
    return { action: action, text: text, prompt: prompt, lang: lang };
  }

  function instructionFor(instruction, lang) {
    return String(instruction || '').split('{lang}').join(LANG_NAMES[lang] || LANG_NAMES.en);
  }

  function footerFor(r) {
    var by = 'Quillmark AI';
    if (r && typeof r.service === 'string' && r.service) {
      by = r.service;
    } else if (r && r.meta && typeof r.meta.model === 'string' && r.meta.model) {
      by = 'Quillmark AI \u00b7 ' + r.meta.model;
    }
    return 'Answered by ' + by + '. Check the result before you use it.';
  }

  function errorFor(r) {
    var message = r && typeof r.message === 'string' && r.message ? r.message : null;
    if (r && r.error === 'dlp_blocked') return T.dlp + (message || T.dlpDefault);
    if (r && r.error === 'ai_disabled') return message || T.disabled;
    if (r && r.__status === 401) return T.signinShort;
    return message || T.failed;
  }

  function statusLine(p) {
    if (p.signin) return T.signin;
    if (!p.online) return T.offline;
    if (!p.status || p.status.enabled !== true) {
      return (p.status && typeof p.status.reason === 'string' && p.status.reason) || T.turnedOff;
    }
    return T.ready;
  }

  // ---- the panel

  var CSS =
      '#qm-stage.qm-ai-open iframe{width:calc(100% - 340px)}' +
      '#qm-ai{position:absolute;top:0;right:0;bottom:0;width:340px;box-sizing:border-box;' +
      'display:flex;flex-direction:column;background:var(--bg);color:var(--fg);' +
      'border-left:1px solid var(--card);z-index:2}#qm-ai[hidden]{display:none}' +
      '#qm-ai header{display:flex;align-items:center;justify-content:space-between;' +
      'padding:10px 12px;border-bottom:1px solid var(--card)}#qm-ai header h2{margin:0;' +
      'font-size:15px}#qm-ai header button{border:0;padding:0 6px;font-size:20px;line-height:1}' +
      '#qm-ai .qm-ai-status{padding:8px 12px;color:var(--muted);font-size:13px}' +
      '#qm-ai .qm-ai-body{flex:1;overflow:auto;padding:0 12px 12px}' +
      '#qm-ai h3{font-size:12px;text-transform:uppercase;letter-spacing:.04em;color:var(--muted);' +
      'margin:14px 0 6px}#qm-ai .qm-ai-list{display:flex;flex-direction:column;gap:6px}' +
      '#qm-ai .qm-ai-list button{text-align:left;font-weight:500}' +
      '#qm-ai button:disabled{opacity:.45;cursor:default}' +
      '#qm-ai .qm-ai-card{background:var(--card);border-radius:8px;padding:12px;margin-top:12px;' +
      'display:flex;flex-direction:column;gap:8px}#qm-ai .qm-ai-card h4{margin:0;font-size:14px}' +
      '#qm-ai .qm-ai-card p{margin:0}#qm-ai .qm-ai-note{color:var(--muted);font-size:12px}' +
      '#qm-ai pre{white-space:pre-wrap;word-break:break-word;margin:0;max-height:220px;' +
      'overflow:auto;background:var(--bg);padding:8px;border-radius:6px;font:12px/1.45 ' +
      'ui-monospace,monospace}#qm-ai textarea{font:inherit;min-height:70px;resize:vertical}' +
      '#qm-ai select,#qm-ai textarea{width:100%;box-sizing:border-box}' +
      '#qm-ai .qm-ai-buttons{display:flex;flex-wrap:wrap;gap:6px}' +
      '#qm-ai .qm-ai-queued{display:flex;align-items:center;justify-content:space-between;gap:6px}';

  function create(o) {
    var family = function () { return familyOf(o.ext()); };
    var p = { open: false, status: null, online: false, checkedAt: 0, lang: 'en', busy: false,
      signin: false };
    var copyWaiters = [];

    function el(tag, cls, text) {
      var e = document.createElement(tag);
      if (cls) e.className = cls;
      if (text !== undefined) e.textContent = text;
      return e;
    }
    function button(text, onClick, primary) {
      var b = el('button', primary ? 'primary' : '', text);
      b.type = 'button';
      b.addEventListener('click', onClick);
      return b;
    }

    var style = el('style');
    style.textContent = CSS;
    document.head.appendChild(style);
    var panel = el('aside');
    panel.id = 'qm-ai';
    panel.hidden = true;
    panel.setAttribute('aria-label', T.title);
    var header = el('header');
    header.appendChild(el('h2', '', T.title));
    var close = button('\u00d7', function () { toggle(false); });
    close.setAttribute('aria-label', 'Close');
    header.appendChild(close);
    var line = el('div', 'qm-ai-status');
    var body = el('div', 'qm-ai-body');
    var slot = el('div');
    var home = el('div');
    body.appendChild(slot);
    body.appendChild(home);
    panel.appendChild(header);
    panel.appendChild(line);
    panel.appendChild(body);
    o.stage.appendChild(panel);

    o.onMessage(function (msg) {
      if (msg.MessageId !== 'Action_Copy_Resp') return;
      var v = msg.Values && typeof msg.Values === 'object' ? msg.Values : {};
      var content = typeof v.content === 'string' ? v.content : '';
      copyWaiters.splice(0).forEach(function (w) { w(content); });
    });

    function uno(command, args) {
      var values = { Command: command };
      if (args) values.Args = args;
      o.post('Send_UNO_Command', values);
    }
    function paste(mime, data) {
      o.post('Action_Paste', { Mimetype: mime + ';charset=utf-8', Data: data });
    }
    function inserted() {
      o.toast('Inserted. Undo with ' + (o.mac ? '\u2318Z' : 'Ctrl+Z') + '.');
    }

    function actionInfo(a) {
      var list = p.status && Array.isArray(p.status.actions) ? p.status.actions : [];
      for (var i = 0; i < list.length; i++) {
        if (list[i] && list[i].id === a.id) {
          return { label: typeof list[i].label === 'string' ? list[i].label : a.id,
            instruction: typeof list[i].instruction === 'string' ? list[i].instruction : '' };
        }
      }
      return { label: a.id === 'translate' ? 'Translate' : a.id, instruction: '' };
    }
    function findAction(id) {
      var all = ACTIONS.text.concat(ACTIONS.sheet, ACTIONS.slides);
      for (var i = 0; i < all.length; i++) if (all[i].id === id) return all[i];
      return act(String(id), 'selection', 'show', false);
    }
    function canRun() {
      if (p.busy) return false;
      if (p.online) return !!p.status && p.status.enabled === true;
      return !!o.local && !p.signin;
    }

    // ---- status

    function check() {
      return o.ai('status', null).then(function (r) {
        var s = r && typeof r.__status === 'number' ? r.__status : 0;
        p.checkedAt = Date.now();
        p.signin = s === 401;
        p.online = s >= 200 && s < 300;
        if (p.online) p.status = r;
      }, function () {
        p.online = false;
      }).then(render);
    }

    // ---- the home view

    function section(title) {
      home.appendChild(el('h3', '', title));
      var list = el('div', 'qm-ai-list');
      home.appendChild(list);
      return list;
    }

    function runTool(what) {
      if (what === 'language') {
        uno('.uno:LanguageStatus', { Language: { type: 'string', value: 'Current_' + NE } });
        o.toast(NE + ' spelling is used for the selection.');
      } else if (what === 'minutes') {
        paste('text/html', MINUTES);
        inserted();
      } else {
        uno(what);
      }
    }

    function render() {
      line.textContent = statusLine(p);
      home.textContent = '';
      var tools = section(T.local);
      TOOLS[family()].forEach(function (t) {
        tools.appendChild(button(t[0], function () { runTool(t[1]); }));
      });
      var ai = section(T.ai);
      var lang = el('select');
      lang.setAttribute('aria-label', 'Answer language');
      LANGS.forEach(function (l) {
        var option = el('option', '', l[1]);
        option.value = l[0];
        lang.appendChild(option);
      });
      lang.value = p.lang;
      lang.addEventListener('change', function () { p.lang = lang.value; });
      ai.appendChild(lang);
      var enabled = canRun();
      ACTIONS[family()].forEach(function (a) {
        var b = button(actionInfo(a).label, function () { start(a); });
        b.disabled = !enabled;
        b.dataset.action = a.id;
        ai.appendChild(b);
      });
      if (family() === 'sheet') ai.appendChild(button(T.vantro, function () { o.openVantro(); }));
      if (!p.online) ai.appendChild(button(T.checkAgain, function () { check(); }));
      if (o.local) listQueued();
    }

    function listQueued() {
      o.ai('queued', {}).then(function (r) {
        var items = r && Array.isArray(r.items) ? r.items : [];
        if (!items.length) return;
        var card = el('div', 'qm-ai-card');
        card.appendChild(el('h4', '', T.queuedTitle));
        items.forEach(function (item) {
          var a = findAction(item && item.body ? item.body.action : '');
          var ready = item.result !== null && item.result !== undefined;
          var row = el('div', 'qm-ai-queued');
          row.appendChild(el('span', '', actionInfo(a).label + ' \u00b7 ' +
              (ready ? T.ready_ : T.waiting)));
          row.appendChild(button(ready ? T.show : T.remove, function () {
            o.ai('queued', { take: item.id }).then(function () {
              render();
              if (ready) showResult(a, item.result);
            });
          }));
          card.appendChild(row);
        });
        home.appendChild(card);
      }, function () {});
    }

    // ---- cards

    function card(title) {
      slot.textContent = '';
      var c = el('div', 'qm-ai-card');
      if (title) c.appendChild(el('h4', '', title));
      slot.appendChild(c);
      return c;
    }
    function done() { slot.textContent = ''; }
    function row(c, buttons) {
      var r = el('div', 'qm-ai-buttons');
      buttons.forEach(function (b) { r.appendChild(b); });
      c.appendChild(r);
    }

    function start(a) {
      var info = actionInfo(a);
      var typed = a.source === 'prompt' || a.source === 'both';
      if (!typed && a.id !== 'translate') return gather(a, '', null, false);
      var c = card(info.label);
      var box = null;
      var target = null;
      if (typed) {
        box = el('textarea');
        box.placeholder = a.placeholder || T.prompt;
        c.appendChild(box);
      }
      if (a.id === 'translate') {
        target = el('select');
        target.setAttribute('aria-label', 'Target language');
        TARGETS.forEach(function (t) {
          var option = el('option', '', t[1]);
          option.value = t[0];
          target.appendChild(option);
        });
        target.value = 'ne';
        c.appendChild(target);
      }
      if (a.source !== 'prompt') {
        c.appendChild(el('p', 'qm-ai-note', a.source === 'both' ? T.both : T.selection));
      }
      row(c, [
        button('Continue', function () {
          gather(a, box ? box.value.trim() : '', target ? target.value : null, false);
        }, true),
        button('Cancel', done)
      ]);
      if (box) box.focus();
    }

    function copySelection() {
      return new Promise(function (resolve) {
        var timer = setTimeout(function () {
          var i = copyWaiters.indexOf(take);
          if (i >= 0) copyWaiters.splice(i, 1);
          resolve('');
        }, COPY_WAIT);
        function take(text) {
          clearTimeout(timer);
          resolve(text);
        }
        copyWaiters.push(take);
        o.post('Action_Copy', { Mimetype: 'text/plain;charset=utf-8' });
      });
    }
    function copyWhole() {
      uno('.uno:SelectAll');
      return new Promise(function (resolve) { setTimeout(resolve, SELECT_ALL_WAIT); })
          .then(copySelection).then(function (text) {
            uno(family() === 'sheet' ? '.uno:GoToStart' : '.uno:GoToStartOfDoc');
            return text;
          });
    }

    function gather(a, prompt, target, whole) {
      if (a.source === 'prompt' && !prompt) return o.toast(T.typeFirst);
      var text = a.source === 'prompt' ? Promise.resolve('') :
          (whole ? copyWhole() : copySelection());
      return text.then(function (t) {
        t = String(t).replace(/\u00a0/g, ' ');
        if (a.source === 'selection' && !t.trim()) {
          var c = card(actionInfo(a).label);
          c.appendChild(el('p', '', T.nothing));
          row(c, [button(T.whole, function () { gather(a, prompt, target, true); }, true),
            button('Cancel', done)]);
          return;
        }
        if (a.source === 'both' && !t.trim() && !prompt) return o.toast(T.typeOrSelect);
        preview(a, t, prompt, target || 'ne');
      });
    }

    function preview(a, fullText, prompt, target) {
      var cut = cutText(fullText, p.status && p.status.max_text_chars);
      var body = requestBody(a.id, cut.text, prompt, p.lang, target);
      var queue = !p.online && o.local;
      var info = actionInfo(a);
      var c = card(queue ? info.label : T.previewTitle);
      c.appendChild(el('p', 'qm-ai-note', queue ? T.queueNote : T.previewNote));
      if (a.id === 'translate') {
        c.appendChild(el('p', '', 'Translate to ' + TARGET_NAMES[target]));
      } else if (info.instruction) {
        c.appendChild(el('p', '', instructionFor(info.instruction, p.lang)));
      }
      if (prompt) {
        c.appendChild(el('h4', '', 'Your request'));
        c.appendChild(el('pre', 'qm-ai-prompt', prompt));
      }
      if (cut.text) {
        c.appendChild(el('h4', '', 'Document text (' + cut.text.length + ' characters' +
            (cut.cut ? ', shortened to the limit' : '') + ')'));
        c.appendChild(el('pre', 'qm-ai-text', cut.text));
      }
      if (queue) {
        row(c, [button(T.queueButton, function () { queueRequest(body); }, true),
          button('Cancel', done)]);
      } else {
        row(c, [button('Send', function () { send(a, body); }, true), button('Cancel', done)]);
      }
    }

    function queueRequest(body) {
      o.ai('queue', body).then(function (r) {
        o.toast(r && r.ok ? T.queued :
            (r && typeof r.message === 'string' && r.message) || T.queueFailed);
        done();
        render();
      });
    }

    function send(a, body) {
      p.busy = true;
      var c = card();
      c.appendChild(el('div', 'qm-spin'));
      c.appendChild(el('p', '', T.working));
      render();
      o.ai('run', body).then(function (r) {
        p.busy = false;
        render();
        showResult(a, r);
      });
    }

    function showResult(a, r) {
      if (!r || typeof r !== 'object' || r.__status === 0) {
        p.online = false;
        done();
        render();
        return o.toast(T.gone);
      }
      var info = actionInfo(a);
      var c = card(info.label);
      if (r.ok !== true) {
        c.appendChild(el('p', 'qm-ai-error', errorFor(r)));
        row(c, [button('Done', done)]);
        return;
      }
      var result = r.result;
      var text = '';
      var formula = null;
      var explanation = '';
      if (result && typeof result === 'object') {
        formula = typeof result.formula === 'string' ? result.formula : null;
        explanation = typeof result.explanation === 'string' ? result.explanation : '';
        text = formula || (typeof result.text === 'string' ? result.text : '');
      } else if (result !== null && result !== undefined) {
        text = String(result);
        if (a.output === 'formula') formula = extractFormula(text);
      }
      if (r.sent && r.sent.redacted) {
        c.appendChild(el('p', 'qm-ai-note', T.redacted));
        c.appendChild(el('pre', 'qm-ai-sent', typeof r.sent.text === 'string' ? r.sent.text : ''));
      }
      c.appendChild(el('pre', 'qm-ai-result', text));
      if (explanation) c.appendChild(el('p', '', explanation));
      var buttons = [];
      var put = function (label, fn) {
        buttons.push(button(label, function () { fn(); }, buttons.length === 0));
      };
      if (a.output === 'replace') {
        put('Replace selection', function () { paste('text/plain', text); inserted(); });
      } else if (a.output === 'replace_lines') {
        put('Replace selection', function () { paste('text/plain', stripBullets(text)); inserted(); });
      } else if (a.output === 'insert_html') {
        put('Insert at cursor', function () { paste('text/html', linesToHtml(text)); inserted(); });
      } else if (a.output === 'formula' && formula) {
        put('Put in current cell', function () {
          uno('.uno:EnterString', { StringName: { type: 'string', value: formula } });
          inserted();
        });
      } else if (a.output === 'table') {
        put('Replace selection', function () { paste('text/html', tsvToTable(text)); inserted(); });
      } else if (a.output === 'chart') {
        put('Insert chart', function () { uno('.uno:InsertObjectChart'); inserted(); });
      } else if (a.output === 'notes') {
        put('Open notes view', function () { uno('.uno:NotesMode'); });
      }
      buttons.push(button('Copy', function () { copy(text); }));
      buttons.push(button('Done', done));
      row(c, buttons);
      c.appendChild(el('p', 'qm-ai-note qm-ai-footer', footerFor(r)));
    }

    function copy(text) {
      var viaCommand = function () {
        var area = el('textarea');
        area.value = text;
        area.style.position = 'fixed';
        area.style.opacity = '0';
        document.body.appendChild(area);
        area.select();
        var ok = false;
        try { ok = document.execCommand('copy'); } catch (e) { ok = false; }
        area.remove();
        return ok;
      };
      var clip = navigator.clipboard && navigator.clipboard.writeText ?
          navigator.clipboard.writeText(text).then(function () { return true; }, viaCommand) :
          Promise.resolve(viaCommand());
      clip.then(function (ok) { o.toast(ok ? T.copied : T.copyFailed); });
    }

    // ---- opening and closing

    function toggle(on) {
      var want = on === undefined ? !p.open : !!on;
      p.open = want;
      panel.hidden = !want;
      o.stage.classList.toggle('qm-ai-open', want);
      if (!want) return;
      render();
      if (!p.status || Date.now() - p.checkedAt > CHECK_EVERY) check();
    }

    window.addEventListener('online', function () { if (p.open) check(); });
    window.addEventListener('offline', function () {
      p.online = false;
      if (p.open) render();
    });

    return { toggle: toggle, open: function () { toggle(true); } };
  }

  create.helpers = {
    escapeHtml: escapeHtml, familyOf: familyOf, linesToHtml: linesToHtml,
    stripBullets: stripBullets, tsvToTable: tsvToTable, extractFormula: extractFormula,
    cutText: cutText, requestBody: requestBody, instructionFor: instructionFor,
    footerFor: footerFor, errorFor: errorFor, statusLine: statusLine
  };
  return create;
})();
