// The browser chrome: tab strip, toolbar with the omnibox, bookmarks, info and find bars and the
// pop-ups. It keeps nothing beyond what is on screen: it draws the window state that the native
// side pushes through window.__B.state and sends every user action as one browser_chrome op.
// Every text that comes from outside (titles, addresses, suggestions) is set as text only.
//
// This file is the part every area shares: `QMC`, with the state, the ops, the drawing helpers
// and the pop-up frame. The areas follow in their own files; chrome.js, loaded last, starts the
// page. Without the command entry point none of them does anything.
var QMC = (function () {
  'use strict';

  if (typeof window.__QM_INVOKE__ !== 'function') return null;

  var SVG = 'http://www.w3.org/2000/svg';
  var ICONS = {
    back: 'M10 3 5 8l5 5',
    forward: 'M6 3l5 5-5 5',
    reload: 'M13 8a5 5 0 1 1-1.46-3.54M13 2.5v3h-3',
    stop: 'M4.5 4.5l7 7M11.5 4.5l-7 7',
    x: 'M5 5l6 6M11 5l-6 6',
    plus: 'M8 3.5v9M3.5 8h9',
    down: 'M4.5 6.5 8 10l3.5-3.5',
    up: 'M4.5 9.5 8 6l3.5 3.5',
    dots: 'M8 3.5h.01M8 8h.01M8 12.5h.01',
    lock: 'M4.5 7.5h7v5.5h-7zM6 7.5V5.5a2 2 0 0 1 4 0v2',
    warn: 'M8 2.5l6 11H2zM8 6.5v3M8 11.5h.01',
    search: 'M7 3a4 4 0 1 1 0 8 4 4 0 0 1 0-8zM10 10l3.5 3.5',
    star: 'M8 2.2l1.8 3.7 4 .6-2.9 2.8.7 4L8 11.4l-3.6 1.9.7-4-2.9-2.8 4-.6z',
    shield: 'M8 2l5 2v4c0 3-2.2 5-5 6-2.8-1-5-3-5-6V4z',
    download: 'M8 2.5v8M4.5 7.5 8 11l3.5-3.5M3 13.5h10',
    folder: 'M2 4.5h4l1.5 1.5H14v6.5H2z',
    go: 'M3 8h10M9 4l4 4-4 4',
    history: 'M8 2.5a5.5 5.5 0 1 1 0 11 5.5 5.5 0 0 1 0-11zM8 5v3l2 1.5',
    quillmark: 'M8 2.5l4.8 2.75v5.5L8 13.5l-4.8-2.75v-5.5z',
    site: 'M8 2.5a5.5 5.5 0 1 1 0 11 5.5 5.5 0 0 1 0-11zM2.5 8h11M8 2.5c2.2 2.4 2.2 8.6 0 11M8 2.5c-2.2 2.4-2.2 8.6 0 11',
    mask: 'M2 7.5c2-1 4-1 6 0 2-1 4-1 6 0M3.5 8.5a2 2 0 1 0 4 0M8.5 8.5a2 2 0 1 0 4 0',
  };

  var $ = function (id) {
    return document.getElementById(id);
  };
  var bar = $('bar');
  var sugg = $('sugg');
  var panel = $('panel');
  var catcher = $('catcher');

  var C = {
    $: $,
    // The last state pushed, and what the page takes from it.
    S: { tabs: [], active: null, settings: { language: 'en' } },
    lang: 'en',
    privateWindow: /(?:^|[?&])private=1(?:&|$)/.test(location.search.slice(1)),
    overlay: null, // null, "sugg" or "panel"
  };
  var popToken = 0;
  var lastHeight = 0;
  // The element whose pop-up is open has no tooltip meanwhile: it would cover the pop-up. It is
  // known by its key, so that an element drawn anew while the pop-up is open stays quiet too.
  var quiet = null; // {key, el, text}
  var tipKeys = new WeakMap();
  var failedIcons = Object.create(null);

  function noop() {}
  C.noop = noop;

  C.call = function (op, args) {
    try {
      return Promise.resolve(
        window.__QM_INVOKE__('browser_chrome', { op: op, args: args === undefined ? null : args })
      );
    } catch (e) {
      return Promise.reject(String(e));
    }
  };
  // Failed ops are not shown: the next state tells what happened.
  C.send = function (op, args) {
    return C.call(op, args).catch(noop);
  };

  C.t = function (key) {
    return QMB.t(C.lang, key);
  };

  C.icon = function (name) {
    var svg = document.createElementNS(SVG, 'svg');
    svg.setAttribute('class', 'i');
    svg.setAttribute('viewBox', '0 0 16 16');
    C.setIcon(svg, name);
    return svg;
  };
  C.setIcon = function (svg, name) {
    svg.setAttribute('viewBox', '0 0 16 16');
    while (svg.firstChild) svg.removeChild(svg.firstChild);
    var path = document.createElementNS(SVG, 'path');
    path.setAttribute('d', ICONS[name] || ICONS.go);
    if (name === 'dots') path.setAttribute('stroke-width', '2.4');
    svg.appendChild(path);
  };

  C.el = function (tag, cls, text) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined && text !== null) e.textContent = text;
    return e;
  };

  // Sets the tooltip of e, known by key (none: not known), unless its pop-up is open.
  C.title = function (e, key, text) {
    if (key) tipKeys.set(e, key);
    if (key && quiet && quiet.key === key) {
      quiet.el = e;
      quiet.text = text;
      e.removeAttribute('title');
    } else {
      e.title = text;
    }
  };
  C.tip = function (e, key) {
    var text = C.t(key);
    C.title(e, e.id, text);
    e.setAttribute('aria-label', text);
  };

  C.isHttp = function (u) {
    return typeof u === 'string' && /^https?:/i.test(u);
  };
  C.isFile = function (u) {
    return typeof u === 'string' && /^file:/i.test(u);
  };
  C.hostOf = function (u) {
    if (!C.isHttp(u)) return '';
    return QMB.display(u).host;
  };

  // The site icon of an https address (the page policy loads no other images from outside).
  // With a stand-in, the stand-in shows until the icon has loaded; without one, nothing does.
  C.favicon = function (u, standIn) {
    var origin = null;
    try {
      var parsed = new URL(u);
      if (parsed.protocol === 'https:') origin = parsed.origin;
    } catch (e) {
      origin = null;
    }
    if (!origin || failedIcons[origin]) return standIn || null;
    var img = C.el('img', 'fav');
    img.alt = '';
    img.addEventListener('error', function () {
      failedIcons[origin] = true;
      img.remove();
    });
    if (standIn) {
      img.addEventListener('load', function () {
        if (standIn.parentNode) standIn.replaceWith(img);
      });
    } else {
      img.hidden = true;
      img.addEventListener('load', function () {
        img.hidden = false;
      });
    }
    img.src = origin + '/favicon.ico';
    return standIn || img;
  };

  C.activeTab = function () {
    return C.tabById(C.S.active);
  };
  C.tabById = function (id) {
    var tabs = C.S.tabs || [];
    for (var i = 0; i < tabs.length; i++) if (tabs[i].id === id) return tabs[i];
    return null;
  };
  C.pageLabel = function (name) {
    return C.t(name === 'newtab' ? 'newTab' : name);
  };
  C.tabLabel = function (tab) {
    var name = QMB.internalName(tab.url);
    if (name) return C.pageLabel(name);
    return tab.title || C.hostOf(tab.url) || tab.url || '';
  };

  // The tab views go right below the bar: tell the native side whenever its height changes,
  // but never while a pop-up holds the whole window.
  C.reportHeight = function () {
    var h = Math.ceil(bar.getBoundingClientRect().height);
    if (!h || h === lastHeight || C.overlay) return;
    lastHeight = h;
    C.send('layout', { h: h });
  };

  // ---- the pop-up frame: one at a time, shown once the chrome view holds the whole window ----

  function hidePopups() {
    sugg.hidden = true;
    panel.hidden = true;
    panel.className = 'pop';
    while (panel.firstChild) panel.removeChild(panel.firstChild);
  }

  function unquiet() {
    if (quiet && quiet.text) quiet.el.title = quiet.text;
    quiet = null;
  }

  // anchor: the element the pop-up belongs to, if any.
  C.openPopup = function (kind, show, anchor) {
    var token = ++popToken;
    if (C.overlay) hidePopups();
    unquiet();
    var key = anchor && tipKeys.get(anchor);
    if (key) {
      quiet = { key: key, el: anchor, text: anchor.getAttribute('title') || '' };
      anchor.removeAttribute('title');
    }
    C.overlay = kind;
    catcher.hidden = false;
    var go = function () {
      if (token === popToken && C.overlay === kind) show();
    };
    C.call('overlay', { open: true }).then(go, go);
  };

  // Answers whether the suggestions were open.
  C.closePopup = function () {
    if (!C.overlay) return;
    var wasSugg = C.overlay === 'sugg';
    C.overlay = null;
    popToken++;
    catcher.hidden = true;
    hidePopups();
    unquiet();
    while (sugg.firstChild) sugg.removeChild(sugg.firstChild);
    C.suggestionsClosed();
    C.send('overlay', { open: false });
    lastHeight = 0;
    C.reportHeight();
    return wasSugg;
  };

  return C;
})();
