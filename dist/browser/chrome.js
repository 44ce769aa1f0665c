// The browser chrome: tab strip, toolbar with the omnibox, bookmarks, info and find bars and the
// pop-ups. It keeps nothing beyond what is on screen: it draws the window state that the native
// side pushes through window.__B.state and sends every user action as one browser_chrome op.
// Every text that comes from outside (titles, addresses, suggestions) is set as text only.
(function () {
  'use strict';

  if (typeof window.__QM_INVOKE__ !== 'function') return;

  var SVG = 'http://www.w3.org/2000/svg';
  var PENDING_MS = 15000;
  var SUGGEST_MS = 90;
  var HIDE_PROGRESS_MS = 250;
  var DOC_EXTS = /\.(pdf|docx?|xlsx?|pptx?|odt|ods|odp)$/i;
  var ENGINES = { quillmark: 'Quillmark', duckduckgo: 'DuckDuckGo', google: 'Google', bing: 'Bing' };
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
  var GLYPHS = { search: 'search', go: 'go', history: 'history', bookmark: 'star', quillmark: 'quillmark', site: 'site' };

  var $ = function (id) {
    return document.getElementById(id);
  };
  var bar = $('bar');
  var tabsEl = $('tabs');
  var strip = $('tabstrip');
  var url = $('url');
  var sugg = $('sugg');
  var panel = $('panel');
  var catcher = $('catcher');
  var progressEl = $('progress');
  var findbar = $('findbar');
  var findq = $('findq');

  var S = { tabs: [], active: null, settings: { language: 'en' } };
  var lang = 'en';
  var privateWindow = /(?:^|[?&])private=1(?:&|$)/.test(location.search.slice(1));
  var editing = false;
  var deleting = false;
  var completed = false; // the omnibox holds an inline completion, selected
  var rows = [];
  var sel = -1;
  var typeTimer = null;
  var pendingTimer = null;
  var progressTimer = null;
  var dragId = null;
  var overlay = null; // null, "sugg" or "panel"
  var popToken = 0;
  var pending = null; // {id, url, text, at}
  var lastHeight = 0;
  var closePress = null; // {id, middle}
  var failedIcons = Object.create(null);

  function noop() {}

  function call(op, args) {
    try {
      return Promise.resolve(
        window.__QM_INVOKE__('browser_chrome', { op: op, args: args === undefined ? null : args })
      );
    } catch (e) {
      return Promise.reject(String(e));
    }
  }
  // Failed ops are not shown: the next state tells what happened.
  function send(op, args) {
    return call(op, args).catch(noop);
  }

  function t(key) {
    return QMB.t(lang, key);
  }

  function icon(name) {
    var svg = document.createElementNS(SVG, 'svg');
    svg.setAttribute('class', 'i');
    svg.setAttribute('viewBox', '0 0 16 16');
    setIcon(svg, name);
    return svg;
  }
  function setIcon(svg, name) {
    svg.setAttribute('viewBox', '0 0 16 16');
    while (svg.firstChild) svg.removeChild(svg.firstChild);
    var path = document.createElementNS(SVG, 'path');
    path.setAttribute('d', ICONS[name] || ICONS.go);
    if (name === 'dots') path.setAttribute('stroke-width', '2.4');
    svg.appendChild(path);
  }

  function el(tag, cls, text) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined && text !== null) e.textContent = text;
    return e;
  }

  function tip(e, key) {
    var text = t(key);
    e.title = text;
    e.setAttribute('aria-label', text);
  }

  function isHttp(u) {
    return typeof u === 'string' && /^https?:/i.test(u);
  }
  function isFile(u) {
    return typeof u === 'string' && /^file:/i.test(u);
  }
  function hostOf(u) {
    if (!isHttp(u)) return '';
    return QMB.display(u).host;
  }

  // The site icon of an https address (the page policy loads no other images from outside).
  // With a stand-in, the stand-in shows until the icon has loaded; without one, nothing does.
  function favicon(u, standIn) {
    var origin = null;
    try {
      var parsed = new URL(u);
      if (parsed.protocol === 'https:') origin = parsed.origin;
    } catch (e) {
      origin = null;
    }
    if (!origin || failedIcons[origin]) return standIn || null;
    var img = el('img', 'fav');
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
  }

  function activeTab() {
    var tabs = S.tabs || [];
    for (var i = 0; i < tabs.length; i++) if (tabs[i].id === S.active) return tabs[i];
    return null;
  }
  function tabById(id) {
    var tabs = S.tabs || [];
    for (var i = 0; i < tabs.length; i++) if (tabs[i].id === id) return tabs[i];
    return null;
  }
  function pageLabel(name) {
    return t(name === 'newtab' ? 'newTab' : name);
  }
  function tabLabel(tab) {
    var name = QMB.internalName(tab.url);
    if (name) return pageLabel(name);
    return tab.title || hostOf(tab.url) || tab.url || '';
  }

  // ---- rendering ----

  function render() {
    lang = (S.settings && S.settings.language) || 'en';
    document.documentElement.lang = lang;
    renderTabs();
    renderToolbar();
    renderBookmarks();
    renderInfo();
    requestAnimationFrame(reportHeight);
  }

  function renderTabs() {
    while (tabsEl.firstChild) tabsEl.removeChild(tabsEl.firstChild);
    (S.tabs || []).forEach(function (tab) {
      var internal = QMB.internalName(tab.url);
      var label = tabLabel(tab);
      var e = el('div', 'tab');
      e.setAttribute('role', 'tab');
      e.dataset.id = tab.id;
      e.draggable = true;
      e.title = label;
      if (tab.id === S.active) e.classList.add('active');
      if (tab.pinned) e.classList.add('pinned');
      e.setAttribute('aria-selected', tab.id === S.active ? 'true' : 'false');
      var ic = null;
      if (tab.loading && !internal) ic = el('span', 'spin');
      else if (internal) {
        ic = el('img', 'fav');
        ic.alt = '';
        ic.src = 'mark.svg';
      } else ic = favicon(tab.url);
      if (ic) e.appendChild(ic);
      e.appendChild(el('span', 'label', label));
      var x = el('button', 'x');
      x.type = 'button';
      x.appendChild(icon('x'));
      tip(x, 'closeTab');
      e.appendChild(x);
      tabsEl.appendChild(e);
    });
  }

  function pendingValid(tab) {
    if (!pending) return false;
    if (!tab || tab.id !== pending.id || tab.url !== pending.url || Date.now() - pending.at >= PENDING_MS) {
      pending = null;
      return false;
    }
    return true;
  }

  function renderToolbar() {
    var tab = activeTab();
    var u = tab ? tab.url || '' : '';
    var d = QMB.display(u);
    if (!editing) url.value = pendingValid(tab) ? pending.text : d.text;
    url.placeholder = t('search');
    url.setAttribute('aria-label', t('search'));

    var lock = $('lock');
    lock.classList.remove('secure', 'insecure');
    if (d.internal) {
      setIcon($('lockIcon'), 'search');
      lock.removeAttribute('title');
      lock.removeAttribute('aria-label');
    } else if (d.secure) {
      setIcon($('lockIcon'), 'lock');
      lock.classList.add('secure');
      tip(lock, 'secure');
    } else {
      setIcon($('lockIcon'), 'warn');
      if (d.http) lock.classList.add('insecure');
      tip(lock, 'insecure');
    }

    var loading = !!(tab && tab.loading);
    setIcon($('reloadIcon'), loading ? 'stop' : 'reload');
    tip($('reload'), loading ? 'stop' : 'reload');

    var star = $('star');
    star.hidden = !!d.internal || isFile(u) || !u;
    star.classList.toggle('on', S.bookmarked === true);
    tip(star, S.bookmarked === true ? 'bookmarked' : 'bookmark');

    var off = S.level === 'off';
    var n = tab ? (Number(tab.ads) || 0) + (Number(tab.trackers) || 0) : 0;
    $('count').textContent = off || n <= 0 ? '' : n > 99 ? '99+' : String(n);
    var shield = $('shield');
    shield.classList.toggle('off', off);
    shield.hidden = !!d.internal || isFile(u);
    tip(shield, 'shields');

    var docs = $('editdocs');
    docs.hidden = !isDocFile(u);
    docs.textContent = t('openInDocs');

    $('dl').hidden = !(Number(S.downloads_active) > 0);
    tip($('back'), 'back');
    tip($('fwd'), 'forward');
    tip($('newtab'), 'newTab');
    tip($('tabsearch'), 'tabSearch');
    tip($('menu'), 'menuSettings');
    tip($('dl'), 'downloads');

    var badge = $('privbadge');
    badge.hidden = !privateWindow;
    $('privtext').textContent = t('private');
    badge.title = t('privateNote');

    findq.placeholder = t('find');
    tip($('findprev'), 'back');
    tip($('findnext'), 'forward');
    tip($('findclose'), 'close');
  }

  function isDocFile(u) {
    if (!isFile(u)) return false;
    var path = u.replace(/[?#].*$/, '');
    try {
      path = decodeURIComponent(path);
    } catch (e) {
      // a broken escape stays as it is
    }
    return DOC_EXTS.test(path);
  }

  function renderBookmarks() {
    var bm = $('bmbar');
    while (bm.firstChild) bm.removeChild(bm.firstChild);
    var children = S.bar && Array.isArray(S.bar.children) ? S.bar.children : [];
    bm.hidden = !(S.settings && S.settings.bookmarks_bar === true) || children.length === 0;
    if (bm.hidden) return;
    children.forEach(function (node) {
      var b = el('button', 'bm');
      b.type = 'button';
      b.title = node.url || node.title || '';
      if (node.url) {
        var f = favicon(node.url);
        if (f) b.appendChild(f);
      } else {
        b.appendChild(icon('folder'));
      }
      b.appendChild(el('span', null, node.title || node.url || ''));
      b.addEventListener('click', function (e) {
        if (!node.url) return openFolder(node, b);
        if (e.ctrlKey || e.metaKey) send('new_tab', { url: node.url });
        else send('navigate', { input: node.url });
      });
      bm.appendChild(b);
    });
  }

  function renderInfo() {
    var tab = activeTab();
    var prompt = tab && tab.prompt && typeof tab.prompt === 'object' ? tab.prompt : null;
    $('infobar').hidden = !prompt;
    if (!prompt) return;
    var site = typeof prompt.site === 'string' ? prompt.site : '';
    var kind = typeof prompt.kind === 'string' ? prompt.kind : '';
    if (kind === 'drm') {
      $('infotext').textContent = t('drmText');
      $('infoallow').textContent = t('openSafari');
      $('infoblock').textContent = t('dismiss');
    } else {
      $('infotext').textContent = site + ' ' + t('wantsTo') + ' ' + t(kind);
      $('infoallow').textContent = t('allow');
      $('infoblock').textContent = t('block');
    }
  }

  function answerPrompt(allow) {
    var tab = activeTab();
    var prompt = tab && tab.prompt;
    if (!prompt) return;
    send('perm_answer', { site: prompt.site, kind: prompt.kind, allow: allow });
  }

  // The tab views go right below the bar: tell the native side whenever its height changes,
  // but never while a pop-up holds the whole window.
  function reportHeight() {
    var h = Math.ceil(bar.getBoundingClientRect().height);
    if (!h || h === lastHeight || overlay) return;
    lastHeight = h;
    send('layout', { h: h });
  }

  // ---- pop-ups ----

  function openPopup(kind, show) {
    var token = ++popToken;
    if (overlay) hidePopups();
    overlay = kind;
    catcher.hidden = false;
    var go = function () {
      if (token === popToken && overlay === kind) show();
    };
    call('overlay', { open: true }).then(go, go);
  }

  function hidePopups() {
    sugg.hidden = true;
    panel.hidden = true;
    panel.className = 'pop';
    while (panel.firstChild) panel.removeChild(panel.firstChild);
  }

  function closePopup() {
    if (!overlay) return;
    var wasSugg = overlay === 'sugg';
    overlay = null;
    popToken++;
    catcher.hidden = true;
    hidePopups();
    while (sugg.firstChild) sugg.removeChild(sugg.firstChild);
    rows = [];
    sel = -1;
    send('overlay', { open: false });
    lastHeight = 0;
    reportHeight();
    return wasSugg;
  }

  function placePanel(anchor, alignRight) {
    var r = anchor.getBoundingClientRect();
    var w = panel.offsetWidth;
    var left = alignRight ? r.right - w : r.left;
    left = Math.min(left, window.innerWidth - 6 - w);
    panel.style.left = Math.max(6, left) + 'px';
    panel.style.top = r.bottom + 4 + 'px';
  }

  function showPanel(cls, build, anchor, alignRight, at) {
    openPopup('panel', function () {
      panel.className = 'pop ' + cls;
      build(panel);
      panel.hidden = false;
      if (at) {
        var w = panel.offsetWidth;
        var h = panel.offsetHeight;
        panel.style.left = Math.max(6, Math.min(at.x, window.innerWidth - 6 - w)) + 'px';
        panel.style.top = Math.max(6, Math.min(at.y, window.innerHeight - 6 - h)) + 'px';
      } else {
        placePanel(anchor, alignRight);
      }
    });
  }

  function menuRow(text, hint, action) {
    var r = el('div', 'row');
    r.setAttribute('role', 'menuitem');
    r.appendChild(el('span', 'text', text));
    if (hint) r.appendChild(el('span', 'hint', hint));
    r.addEventListener('click', function () {
      closePopup();
      action();
    });
    return r;
  }

  function modKey() {
    return /^mac/.test(S.platform || '') ? '⌘' : 'Ctrl+';
  }

  function openMenu() {
    var mod = modKey();
    showPanel(
      'menu',
      function (p) {
        p.appendChild(menuRow(t('newTab'), mod + 'T', function () { send('new_tab'); }));
        p.appendChild(menuRow(t('menuNewWindow'), mod + 'N', function () { send('new_window', { private: false }); }));
        p.appendChild(menuRow(t('menuPrivate'), mod + '⇧N', function () { send('new_window', { private: true }); }));
        p.appendChild(el('div', 'sep'));
        p.appendChild(menuRow(t('menuHistory'), mod + 'Y', function () { send('open_page', { page: 'history' }); }));
        p.appendChild(menuRow(t('menuBookmarks'), '', function () { send('open_page', { page: 'bookmarks' }); }));
        p.appendChild(menuRow(t('menuDownloads'), '', function () { send('open_page', { page: 'downloads' }); }));
        if (S.closed === true) {
          p.appendChild(menuRow(t('menuReopen'), mod + '⇧T', function () { send('reopen'); }));
        }
        p.appendChild(el('div', 'sep'));
        p.appendChild(menuRow(t('menuFind'), mod + 'F', openFind));
        var zoom = el('div', 'row');
        zoom.appendChild(el('span', 'text', t('menuZoom')));
        var z = el('span', 'zoom');
        [['−', -0.1], ['100%', 0], ['+', 0.1]].forEach(function (b) {
          var btn = el('button', null, b[0]);
          btn.type = 'button';
          btn.addEventListener('click', function () {
            send('zoom', { delta: b[1] });
          });
          z.appendChild(btn);
        });
        zoom.appendChild(z);
        p.appendChild(zoom);
        p.appendChild(menuRow(t('menuPrint'), mod + 'P', function () { send('print'); }));
        p.appendChild(menuRow(t('menuFullscreen'), '', function () { send('fullscreen'); }));
        p.appendChild(menuRow(t('menuSource'), '', function () { send('view_source'); }));
        p.appendChild(menuRow(t('menuDevtools'), '', function () { send('devtools'); }));
        p.appendChild(el('div', 'sep'));
        p.appendChild(menuRow(t('menuSettings'), mod + ',', function () { send('open_page', { page: 'settings' }); }));
      },
      $('menu'),
      true
    );
  }

  function openTabMenu(tab, x, y) {
    showPanel(
      'tabmenu',
      function (p) {
        var id = tab.id;
        p.appendChild(menuRow(t(tab.pinned ? 'unpin' : 'pin'), '', function () { send('pin', { id: id }); }));
        p.appendChild(menuRow(t('reload'), '', function () { send('reload', { id: id }); }));
        p.appendChild(
          menuRow(t('menuNewWindow'), '', function () {
            // The tab moves to a new window of its own kind; it closes here only once that
            // window was asked for, so a failure loses nothing.
            call('new_window', { private: privateWindow, url: tab.url }).then(function () {
              send('close_tab', { id: id });
            }, noop);
          })
        );
        p.appendChild(menuRow(t('closeTab'), '', function () { send('close_tab', { id: id }); }));
        if ((S.tabs || []).length > 1) {
          p.appendChild(menuRow(t('closeOthers'), '', function () { send('close_others', { id: id }); }));
        }
      },
      null,
      false,
      { x: x, y: y }
    );
  }

  function openFolder(folder, anchor) {
    showPanel(
      'folder',
      function (p) {
        var children = Array.isArray(folder.children) ? folder.children : [];
        if (!children.length) p.appendChild(el('div', 'row', '—'));
        children.forEach(function (node) {
          if (node.url) {
            var r = menuRow(node.title || node.url, '', function () {
              send('navigate', { input: node.url });
            });
            r.title = node.url;
            r.insertBefore(favicon(node.url, icon('site')), r.firstChild);
            p.appendChild(r);
          } else {
            var sub = menuRow((node.title || '') + ' ›', '', function () {
              setTimeout(function () {
                openFolder(node, anchor);
              }, 50);
            });
            sub.insertBefore(icon('folder'), sub.firstChild);
            p.appendChild(sub);
          }
        });
      },
      anchor,
      false
    );
  }

  function openTabSearch() {
    showPanel(
      'tabsearch',
      function (p) {
        var input = el('input', 'filter');
        input.type = 'text';
        input.placeholder = t('tabSearch');
        input.spellcheck = false;
        var list = el('div');
        p.appendChild(input);
        p.appendChild(list);
        var matches = [];
        var fill = function () {
          var q = input.value.toLowerCase();
          matches = (S.tabs || []).filter(function (tab) {
            return (tab.title || '').toLowerCase().indexOf(q) >= 0 || (tab.url || '').toLowerCase().indexOf(q) >= 0;
          });
          while (list.firstChild) list.removeChild(list.firstChild);
          matches.forEach(function (tab) {
            var internal = QMB.internalName(tab.url);
            var text = tab.title || (internal ? pageLabel(internal) : QMB.pretty(tab.url));
            var host = internal ? '' : QMB.display(tab.url).host;
            list.appendChild(menuRow(text, host, function () { send('activate', { id: tab.id }); }));
          });
        };
        input.addEventListener('input', fill);
        input.addEventListener('keydown', function (e) {
          if (e.key === 'Enter' && matches.length) {
            var id = matches[0].id;
            closePopup();
            send('activate', { id: id });
          }
        });
        fill();
        setTimeout(function () {
          input.focus();
        }, 30);
      },
      $('tabsearch'),
      true
    );
  }

  function switchButton(on, label, action) {
    var b = el('button', 'switch' + (on ? ' on' : ''));
    b.type = 'button';
    b.setAttribute('role', 'switch');
    b.setAttribute('aria-checked', on ? 'true' : 'false');
    b.setAttribute('aria-label', label);
    b.addEventListener('click', action);
    return b;
  }

  function selectBox(options, value, label, action) {
    var s = el('select');
    s.setAttribute('aria-label', label);
    options.forEach(function (o) {
      var opt = el('option', null, o[1]);
      opt.value = o[0];
      s.appendChild(opt);
    });
    s.value = value;
    s.addEventListener('change', function () {
      action(s.value);
    });
    return s;
  }

  function openShields(anchor) {
    call('shields_info', { site: S.site || '', id: S.active || '' }).then(function (info) {
      if (!info || typeof info !== 'object') return;
      showPanel('shields', function (p) { buildShields(p, info); }, anchor, true);
    }, noop);
  }

  function buildShields(p, info) {
    var site = typeof info.site === 'string' ? info.site : '';
    var level = typeof info.level === 'string' ? info.level : 'standard';
    var on = level !== 'off';
    var change = function (changes) {
      var args = { site: site };
      for (var k in changes) args[k] = changes[k];
      call('site_set', args).then(closePopup, noop);
    };
    var head = el('div', 'sh-head');
    head.appendChild(el('span', 'sh-site', site));
    head.appendChild(switchButton(on, t('shields'), function () { change({ shields: on ? 'off' : '' }); }));
    p.appendChild(head);
    p.appendChild(el('div', 'sh-status', t(on ? 'shieldsUp' : 'shieldsDown')));
    var counts = el('div', 'sh-counts');
    [['ads', 'adsBlocked'], ['trackers', 'trackersBlocked']].forEach(function (c) {
      var box = el('div', 'sh-count');
      box.appendChild(el('b', null, String(Number(info[c[0]]) || 0)));
      box.appendChild(el('span', null, t(c[1])));
      counts.appendChild(box);
    });
    p.appendChild(counts);
    var row = function (key, control) {
      var r = el('div', 'sh-row');
      r.appendChild(el('span', null, t(key)));
      r.appendChild(control);
      p.appendChild(r);
    };
    row('adsTrackers', selectBox(
      [['standard', t('standard')], ['aggressive', t('aggressive')], ['off', t('off')]],
      level, t('adsTrackers'), function (v) { change({ shields: v }); }));
    row('cookies', selectBox(
      [['thirdparty', t('cookies3p')], ['all', t('cookiesAll')]],
      info.cookies === 'all' ? 'all' : 'thirdparty', t('cookies'), function (v) { change({ cookies: v }); }));
    var fp = info.fingerprinting === true;
    row('fingerprinting', switchButton(fp, t('fingerprinting'), function () { change({ fingerprinting: !fp }); }));
    var scripts = info.scripts_blocked === true;
    row('scripts', switchButton(scripts, t('scripts'), function () { change({ scripts_blocked: !scripts }); }));

    var report = el('div', 'sh-report');
    var link = el('button', 'sh-link', t('report'));
    link.type = 'button';
    link.addEventListener('click', function () {
      while (report.firstChild) report.removeChild(report.firstChild);
      var note = el('textarea');
      note.maxLength = 500;
      note.placeholder = t('reportNote');
      var go = el('button', 'send', t('send'));
      go.type = 'button';
      go.addEventListener('click', function () {
        call('report', { site: site, note: note.value.slice(0, 500) }).then(function () {
          while (report.firstChild) report.removeChild(report.firstChild);
          report.appendChild(el('span', null, t('sent')));
        }, noop);
      });
      report.appendChild(note);
      report.appendChild(go);
      note.focus();
    });
    report.appendChild(link);
    p.appendChild(report);
    p.appendChild(el('div', 'sh-note', t('statsLocal')));
  }

  // ---- omnibox ----

  function engineName() {
    var s = S.settings && S.settings.search;
    return Object.prototype.hasOwnProperty.call(ENGINES, s) ? ENGINES[s] : 'Quillmark';
  }

  function fireSuggest() {
    typeTimer = null;
    var q = url.value;
    if (!q.trim()) {
      if (overlay === 'sugg') closePopup();
      return;
    }
    var shown = function (answer) {
      showSuggestions(q, answer);
    };
    call('suggest', { q: q }).then(shown, function () {
      shown(null);
    });
  }

  function showSuggestions(q, answer) {
    // A late answer for text the user has moved on from is dropped.
    if (!editing || url.value.indexOf(q) !== 0) return;
    var items = answer && Array.isArray(answer.items) ? answer.items : [];
    var first = QMB.looksLikeUrl(q)
      ? { kind: 'go', title: q, url: q }
      : { kind: 'search', title: q + ' — ' + t('searchWith') + ' ' + engineName(), url: q };
    rows = QMB.dedupe([first].concat(items));
    sel = -1;
    complete(q, answer && answer.inline);
    if (overlay === 'sugg') drawSuggestions();
    else openPopup('sugg', drawSuggestions);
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
      var r = el('div', 'row' + (i === sel ? ' sel' : ''));
      r.setAttribute('role', 'option');
      var kind = typeof item.kind === 'string' ? item.kind : 'go';
      var glyph = icon(GLYPHS[kind] || 'go');
      var siteIcon = kind === 'site' || kind === 'history' || kind === 'bookmark';
      r.appendChild(siteIcon ? favicon(item.url, glyph) : glyph);
      r.appendChild(el('span', 'text', typeof item.title === 'string' && item.title ? item.title : item.url));
      if (kind !== 'search' && kind !== 'go') {
        var sub = typeof item.sub === 'string' && item.sub ? item.sub : stripUrl(item.url);
        r.appendChild(el('span', 'sub', sub));
      }
      r.addEventListener('mousedown', function (e) {
        e.preventDefault();
        go(item.url, e.ctrlKey || e.metaKey);
      });
      sugg.appendChild(r);
    });
    placeSuggestions();
    sugg.hidden = false;
  }

  function placeSuggestions() {
    var r = $('omni').getBoundingClientRect();
    sugg.style.left = r.left + 'px';
    sugg.style.top = r.bottom + 4 + 'px';
    sugg.style.width = r.width + 'px';
  }

  function go(input, newTab) {
    if (typeof input !== 'string' || !input.trim()) return;
    if (overlay) closePopup();
    if (newTab) {
      send('new_tab', { url: input });
    } else {
      var tab = activeTab();
      pending = { id: S.active, url: tab ? tab.url : '', text: input, at: Date.now() };
      clearTimeout(pendingTimer);
      pendingTimer = setTimeout(function () {
        pendingTimer = null;
        if (!editing) renderToolbar();
      }, PENDING_MS);
      send('navigate', { input: input });
    }
    editing = false;
    url.blur();
    renderToolbar();
  }

  function endEditing() {
    editing = false;
    clearTimeout(typeTimer);
    typeTimer = null;
    renderToolbar();
  }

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
    if (overlay === 'sugg') return;
    endEditing();
  });
  url.addEventListener('input', function (e) {
    editing = true;
    completed = false;
    deleting = typeof e.inputType === 'string' && e.inputType.indexOf('delete') === 0;
    clearTimeout(typeTimer);
    typeTimer = setTimeout(fireSuggest, SUGGEST_MS);
  });
  url.addEventListener('keydown', function (e) {
    var open = overlay === 'sugg' && rows.length > 0;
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
      if (overlay === 'sugg') closePopup();
      endEditing();
      url.select();
    } else if ((e.key === 'Tab' || e.key === 'ArrowRight') && completed) {
      if (url.selectionEnd === url.value.length && url.selectionStart < url.selectionEnd) {
        e.preventDefault();
        url.setSelectionRange(url.value.length, url.value.length);
      }
      completed = false;
    }
  });

  // ---- find bar ----

  function openFind() {
    findbar.hidden = false;
    findq.focus();
    findq.select();
    reportHeight();
  }
  function closeFind() {
    if (findbar.hidden) return;
    findbar.hidden = true;
    $('findn').textContent = '';
    send('find_clear');
    reportHeight();
  }
  function find(back) {
    if (findq.value) send('find', { q: findq.value, back: !!back });
  }
  findq.addEventListener('input', function () {
    $('findn').textContent = '';
    find(false);
  });
  findq.addEventListener('keydown', function (e) {
    if (e.key === 'Enter') {
      e.preventDefault();
      find(e.shiftKey);
    } else if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      closeFind();
    }
  });
  $('findprev').addEventListener('click', function () { find(true); });
  $('findnext').addEventListener('click', function () { find(false); });
  $('findclose').addEventListener('click', closeFind);

  // ---- tabs: activation, closing by mouse, menu, dragging ----

  function tabElement(id) {
    var all = tabsEl.querySelectorAll('.tab');
    for (var i = 0; i < all.length; i++) if (all[i].dataset.id === id) return all[i];
    return null;
  }

  tabsEl.addEventListener('mousedown', function (e) {
    var tab = e.target.closest('.tab');
    if (!tab || e.button !== 0 || e.target.closest('.x')) return;
    send('activate', { id: tab.dataset.id });
  });
  tabsEl.addEventListener('contextmenu', function (e) {
    var tabEl = e.target.closest('.tab');
    var tab = tabEl && tabById(tabEl.dataset.id);
    if (!tab) return;
    e.preventDefault();
    openTabMenu(tab, e.clientX, e.clientY);
  });

  // On the document in the capture phase, so that a re-render between press and release
  // (a state push replaces every tab element) does not lose the close.
  document.addEventListener(
    'mousedown',
    function (e) {
      closePress = null;
      var tab = e.target.closest && e.target.closest('.tab');
      if (!tab || !tabsEl.contains(tab)) return;
      if (e.button === 0 && e.target.closest('.x')) closePress = { id: tab.dataset.id, middle: false };
      else if (e.button === 1) {
        e.preventDefault();
        closePress = { id: tab.dataset.id, middle: true };
      }
    },
    true
  );
  document.addEventListener(
    'mouseup',
    function (e) {
      var press = closePress;
      closePress = null;
      if (!press || e.button !== (press.middle ? 1 : 0)) return;
      var tab = e.target.closest && e.target.closest('.tab');
      if (!tab || tab.dataset.id !== press.id) return;
      if (!press.middle && !e.target.closest('.x')) return;
      send('close_tab', { id: press.id });
    },
    true
  );

  window.__qmTestClose = function (id, how, tries) {
    var middle = how === 'middle';
    var target = function () {
      var tab = tabElement(id);
      return tab && (middle ? tab : tab.querySelector('.x'));
    };
    var press = target();
    if (!press) {
      // A tab opened a moment ago is drawn with the next state: look again for a second.
      var n = tries || 0;
      if (n < 20) setTimeout(function () { window.__qmTestClose(id, how, n + 1); }, 50);
      return false;
    }
    var init = { bubbles: true, cancelable: true, button: middle ? 1 : 0, buttons: middle ? 4 : 1 };
    press.dispatchEvent(new MouseEvent('mousedown', init));
    renderTabs();
    var release = target();
    if (!release) return false;
    init.buttons = 0;
    release.dispatchEvent(new MouseEvent('mouseup', init));
    return true;
  };

  function clearDrop() {
    tabsEl.classList.remove('dropend');
    var marked = tabsEl.querySelectorAll('.drop');
    for (var i = 0; i < marked.length; i++) marked[i].classList.remove('drop');
  }
  strip.addEventListener('dragstart', function (e) {
    var tab = e.target.closest && e.target.closest('.tab');
    if (!tab) return;
    dragId = tab.dataset.id;
    e.dataTransfer.effectAllowed = 'move';
    e.dataTransfer.setData('text/plain', dragId);
  });
  strip.addEventListener('dragover', function (e) {
    if (!dragId) return;
    e.preventDefault();
    e.dataTransfer.dropEffect = 'move';
    clearDrop();
    var tab = e.target.closest('.tab');
    if (tab) {
      if (tab.dataset.id !== dragId) tab.classList.add('drop');
    } else if (!tabsEl.contains(e.target)) {
      tabsEl.classList.add('dropend');
    }
  });
  strip.addEventListener('dragleave', function (e) {
    if (!strip.contains(e.relatedTarget)) clearDrop();
  });
  strip.addEventListener('drop', function (e) {
    if (!dragId) return;
    e.preventDefault();
    var id = dragId;
    dragId = null;
    clearDrop();
    var tab = e.target.closest('.tab');
    if (tab) {
      if (tab.dataset.id === id) return;
      var index = Array.prototype.indexOf.call(tabsEl.children, tab);
      send('move', { id: id, to: index });
    } else if (!tabsEl.contains(e.target)) {
      send('move', { id: id, to: 999 });
    }
  });
  strip.addEventListener('dragend', function () {
    dragId = null;
    clearDrop();
  });

  // The free strip: one press drags the window, a double click toggles full screen.
  $('dragfill').addEventListener('mousedown', function (e) {
    if (e.button === 0 && e.detail === 1) send('drag');
  });
  $('dragfill').addEventListener('dblclick', function () {
    send('fullscreen');
  });

  // ---- toolbar buttons ----

  function toggleBookmark() {
    var tab = activeTab();
    if (tab && isHttp(tab.url)) send('bookmark_toggle', { url: tab.url, title: tab.title || '' });
  }

  $('newtab').addEventListener('click', function () { send('new_tab'); });
  $('tabsearch').addEventListener('click', openTabSearch);
  $('back').addEventListener('click', function () { send('back'); });
  $('fwd').addEventListener('click', function () { send('forward'); });
  $('reload').addEventListener('click', function () {
    var tab = activeTab();
    send(tab && tab.loading ? 'stop' : 'reload');
  });
  $('star').addEventListener('click', toggleBookmark);
  $('shield').addEventListener('click', function () { openShields($('shield')); });
  $('lock').addEventListener('click', function () {
    var tab = activeTab();
    if (tab && isHttp(tab.url) && !QMB.internalName(tab.url)) openShields($('shield').hidden ? $('lock') : $('shield'));
  });
  $('editdocs').addEventListener('click', function () { send('open_in_docs', {}); });
  $('dl').addEventListener('click', function () { send('open_page', { page: 'downloads' }); });
  $('menu').addEventListener('click', openMenu);
  $('infoallow').addEventListener('click', function () { answerPrompt(true); });
  $('infoblock').addEventListener('click', function () { answerPrompt(false); });

  catcher.addEventListener('mousedown', function (e) {
    e.preventDefault();
    if (closePopup()) {
      url.blur();
      endEditing();
    }
  });
  document.addEventListener('keydown', function (e) {
    if (e.key === 'Escape' && overlay) {
      if (closePopup()) endEditing();
    }
  });
  window.addEventListener('resize', function () {
    if (overlay === 'sugg') placeSuggestions();
    else reportHeight();
  });

  // ---- progress ----

  function hideProgress() {
    clearTimeout(progressTimer);
    progressTimer = null;
    progressEl.hidden = true;
    progressEl.style.width = '0';
  }

  function progress(id, p) {
    if (id !== S.active || typeof p !== 'number' || p !== p) return;
    clearTimeout(progressTimer);
    progressTimer = null;
    progressEl.hidden = false;
    if (p >= 1) {
      progressEl.style.width = '100%';
      progressTimer = setTimeout(hideProgress, HIDE_PROGRESS_MS);
    } else {
      progressEl.style.width = Math.max(8, Math.round(p * 100)) + '%';
    }
  }

  // ---- start ----

  var icons = document.querySelectorAll('svg[data-i]');
  for (var i = 0; i < icons.length; i++) setIcon(icons[i], icons[i].getAttribute('data-i'));
  document.body.classList.toggle('private', privateWindow);

  window.__B = {
    state: function (s) {
      if (!s || typeof s !== 'object') return;
      // The load line belongs to the tab that was active.
      if (s.active !== S.active) hideProgress();
      S = s;
      if (!Array.isArray(S.tabs)) S.tabs = [];
      if (!S.settings || typeof S.settings !== 'object') S.settings = {};
      if (typeof s.private === 'boolean') privateWindow = s.private;
      var platform = typeof s.platform === 'string' ? s.platform : '';
      document.body.classList.toggle('private', privateWindow);
      document.body.classList.toggle('win', platform.indexOf('win') === 0);
      document.body.classList.toggle('linux', platform.indexOf('linux') >= 0);
      render();
    },
    progress: progress,
    focusOmnibox: function () {
      url.focus();
      url.select();
    },
    openFind: openFind,
    findNext: function () {
      find(false);
    },
    findResult: function (n) {
      n = Number(n) || 0;
      $('findn').textContent = n ? n + ' ' + t('matches') : t('noMatches');
    },
    toggleBookmark: toggleBookmark,
    openTabSearch: openTabSearch,
  };

  render();
  call('init').then(function (s) {
    window.__B.state(s);
  }, noop);
})();
