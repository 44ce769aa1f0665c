// The chrome's omnibox: what it shows, editing, inline completion, the suggestion list and
// going to what was typed or chosen.
(function (C) {
  'use strict';

  if (!C) return;

  var PENDING_MS = 15000;
  var SUGGEST_MS = 90;
  var ENGINES = { quillmark: 'Quillmark', duckduckgo: 'DuckDuckGo', google: 'Google', bing: 'Bing' };
  var GLYPHS = { search: 'search', go: 'go', history: 'history', bookmark: 'star', quillmark: 'quillmark', site: 'site' };

  var url = C.$('url');
  var sugg = C.$('sugg');
  var editing = false;
  var deleting = false;
  var completed = false; // the omnibox holds an inline completion, selected
  var rows = [];
  var sel = -1;
  var typeTimer = null;
  var pendingTimer = null;
  var pending = null; // {id, url, text, at}

  function pendingValid(tab) {
    if (!pending) return false;
    if (!tab || tab.id !== pending.id || tab.url !== pending.url || Date.now() - pending.at >= PENDING_MS) {
      pending = null;
      return false;
    }
    return true;
  }

  // The field's part of the toolbar, for the active tab and its display form.
  C.renderOmnibox = function (tab, d) {
    if (!editing) url.value = pendingValid(tab) ? pending.text : d.text;
    url.placeholder = C.t('search');
    url.setAttribute('aria-label', C.t('search'));
  };

  C.suggestionsClosed = function () {
    rows = [];
    sel = -1;
  };

  function engineName() {
    var s = C.S.settings && C.S.settings.search;
    return Object.prototype.hasOwnProperty.call(ENGINES, s) ? ENGINES[s] : 'Quillmark';
  }

  function fireSuggest() {
    typeTimer = null;
    var q = url.value;
    if (!q.trim()) {
      if (C.overlay === 'sugg') C.closePopup();
      return;
    }
    var shown = function (answer) {
      showSuggestions(q, answer);
    };
    C.call('suggest', { q: q }).then(shown, function () {
      shown(null);
    });
  }

  function showSuggestions(q, answer) {
    // A late answer for text the user has moved on from is dropped.
    if (!editing || url.value.indexOf(q) !== 0) return;
    var items = answer && Array.isArray(answer.items) ? answer.items : [];
    var first = QMB.looksLikeUrl(q)
      ? { kind: 'go', title: q, url: q }
      : { kind: 'search', title: q + ' — ' + C.t('searchWith') + ' ' + engineName(), url: q };
    rows = QMB.dedupe([first].concat(items));
    sel = -1;
    complete(q, answer && answer.inline);
    if (C.overlay === 'sugg') drawSuggestions();
    else C.openPopup('sugg', drawSuggestions);
  }

  function complete(q, inline) {
    if (typeof inline !== 'string' || deleting || /[\s\/]/.test(q)) return;
    var lower = q.toLowerCase();
    if (inline.indexOf(lower) !== 0 || inline.length <= q.length) return;
    if (url.value !== q || url.selectionStart !== q.length || url.selectionEnd !== q.length) return;
    url.value = q + inline.slice(q.length);
    url.setSelectionRange(q.length, url.value.length);
    completed = true;
  }

  function stripUrl(u) {
    return String(u || '').replace(/^https?:\/\//i, '').replace(/^www\./i, '').replace(/\/$/, '');
  }

  function drawSuggestions() {
    while (sugg.firstChild) sugg.removeChild(sugg.firstChild);
    rows.forEach(function (item, i) {
      var r = C.el('div', 'row' + (i === sel ? ' sel' : ''));
      r.setAttribute('role', 'option');
      var kind = typeof item.kind === 'string' ? item.kind : 'go';
      var glyph = C.icon(GLYPHS[kind] || 'go');
      var siteIcon = kind === 'site' || kind === 'history' || kind === 'bookmark';
      r.appendChild(siteIcon ? C.favicon(item.url, glyph) : glyph);
      r.appendChild(C.el('span', 'text', typeof item.title === 'string' && item.title ? item.title : item.url));
      // The address, for the service's rows too: their "sub" is no address.
      if (kind !== 'search' && kind !== 'go') r.appendChild(C.el('span', 'sub', stripUrl(item.url)));
      r.addEventListener('mousedown', function (e) {
        e.preventDefault();
        go(item.url, e.ctrlKey || e.metaKey);
      });
      sugg.appendChild(r);
    });
    C.placeSuggestions();
    sugg.hidden = false;
  }

  C.placeSuggestions = function () {
    var r = C.$('omni').getBoundingClientRect();
    sugg.style.left = r.left + 'px';
    sugg.style.top = r.bottom + 4 + 'px';
    sugg.style.width = r.width + 'px';
  };

  function go(input, newTab) {
    if (typeof input !== 'string' || !input.trim()) return;
    if (C.overlay) C.closePopup();
    if (newTab) {
      C.send('new_tab', { url: input });
    } else {
      var tab = C.activeTab();
      pending = { id: C.S.active, url: tab ? tab.url : '', text: input, at: Date.now() };
      clearTimeout(pendingTimer);
      pendingTimer = setTimeout(function () {
        pendingTimer = null;
        if (!editing) C.renderToolbar();
      }, PENDING_MS);
      C.send('navigate', { input: input });
    }
    editing = false;
    url.blur();
    C.renderToolbar();
  }

  C.endEditing = function () {
    editing = false;
    clearTimeout(typeTimer);
    typeTimer = null;
    C.renderToolbar();
  };

  C.focusOmnibox = function () {
    url.focus();
    url.select();
  };

  url.addEventListener('focus', function () {
    editing = true;
    url.select();
  });
  url.addEventListener('mouseup', function (e) {
    // Keep the whole text selected after the click that focused the field.
    if (!url.dataset.fresh) return;
    delete url.dataset.fresh;
    e.preventDefault();
    url.select();
  });
  url.addEventListener('mousedown', function () {
    if (document.activeElement !== url) url.dataset.fresh = '1';
  });
  url.addEventListener('blur', function () {
    if (C.overlay === 'sugg') return;
    C.endEditing();
  });
  url.addEventListener('input', function (e) {
    editing = true;
    completed = false;
    deleting = typeof e.inputType === 'string' && e.inputType.indexOf('delete') === 0;
    clearTimeout(typeTimer);
    typeTimer = setTimeout(fireSuggest, SUGGEST_MS);
  });
  url.addEventListener('keydown', function (e) {
    var open = C.overlay === 'sugg' && rows.length > 0;
    if ((e.key === 'ArrowDown' || e.key === 'ArrowUp') && open) {
      e.preventDefault();
      var n = rows.length;
      // Positions -1 (none) … n − 1, wrapping.
      var pos = sel + 1 + (e.key === 'ArrowDown' ? 1 : -1);
      sel = ((pos % (n + 1)) + n + 1) % (n + 1) - 1;
      drawSuggestions();
    } else if (e.key === 'Enter') {
      e.preventDefault();
      var input = open && sel >= 0 ? rows[sel].url : url.value;
      go(input, e.ctrlKey || e.metaKey);
    } else if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      var closing = C.overlay === 'sugg';
      if (closing) C.closePopup();
      C.endEditing();
      url.select();
      // With no suggestions to close, Escape hands the keyboard back to the page.
      if (!closing) {
        url.blur();
        C.send('focus_tab');
      }
    } else if ((e.key === 'Tab' || e.key === 'ArrowRight') && completed) {
      if (url.selectionEnd === url.value.length && url.selectionStart < url.selectionEnd) {
        e.preventDefault();
        url.setSelectionRange(url.value.length, url.value.length);
      }
      completed = false;
    }
  });
})(QMC);
