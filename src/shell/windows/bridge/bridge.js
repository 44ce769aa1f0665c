// Desktop bridge: injected into the top frame of every page of an app window, before the page's
// own scripts. The four quoted placeholders below are replaced natively before injection: the
// package version, the platform and the bridge window name (in that order), and the service host
// build setting.
(function () {
  'use strict';
  var w = window;
  var doc = document;
  // Runs once per page, even when injected twice.
  if ('__QUILLMARK_DESKTOP__' in w) return;

  var VERSION = '__VERSION__';
  var PLATFORM = '__PLATFORM__';
  var WINDOW = '__WINDOW__';
  var SERVICE_HOST = '__SERVICE_HOST__';
  var SERVICE_HOSTS = [SERVICE_HOST, 'www.' + SERVICE_HOST];

  // The one place that names the page-side command entry point.
  function invoke(command, args) {
    try {
      return Promise.resolve(w.__QM_INVOKE__(command, args));
    } catch (e) {
      return Promise.reject(e);
    }
  }
  // The bridge never shows an error: command failures are swallowed.
  function send(command, args) {
    invoke(command, args).catch(function () {});
  }

  function define(name, value) {
    Object.defineProperty(w, name, {
      value: value,
      configurable: false,
      enumerable: false,
      writable: false,
    });
  }

  define(
    '__QUILLMARK_DESKTOP__',
    Object.freeze({
      version: VERSION,
      platform: PLATFORM,
      window: WINDOW,
      features: Object.freeze([
        'notify-click',
        'mail-badge',
        'mailto',
        'print',
        'quick-expense',
        'zorvnumber',
        'downloads',
        'doc-windows',
        'browser',
      ]),
    })
  );

  function onService(loc) {
    return loc.protocol === 'https:' && SERVICE_HOSTS.indexOf(loc.hostname) >= 0;
  }

  // The nearest link around the click target, also inside the page's open shadow roots.
  function linkOf(ev) {
    var path = ev.composedPath ? ev.composedPath() : [ev.target];
    for (var i = 0; i < path.length; i++) {
      var n = path[i];
      if (n && n.nodeType === 1 && (n.localName === 'a' || n.localName === 'area') && n.hasAttribute('href')) {
        return n;
      }
    }
    return null;
  }

  // Links to other sites go to the system browser. Only windows whose pages may call
  // open_external do this; elsewhere (viewers) the native navigation policy handles them.
  if (WINDOW === 'main' || WINDOW === 'quick' || WINDOW === 'doc') {
    var onLinkClick = function (ev) {
      if (ev.defaultPrevented) return;
      if (ev.button !== 0 && ev.button !== 1) return;
      var link = linkOf(ev);
      if (!link || link.hasAttribute('download')) return;
      var url;
      try {
        url = new URL(link.getAttribute('href'), link.baseURI);
      } catch (e) {
        return;
      }
      var web = url.protocol === 'http:' || url.protocol === 'https:';
      var outside =
        (web && SERVICE_HOSTS.indexOf(url.hostname) < 0) ||
        url.protocol === 'mailto:' ||
        url.protocol === 'tel:';
      if (!outside) return;
      ev.preventDefault();
      ev.stopImmediatePropagation();
      // Engines that send both click and auxclick for one middle press open the link once.
      if (ev.button === 1) {
        var again = lastMiddle && lastMiddle.link === link && ev.timeStamp - lastMiddle.at < 500;
        lastMiddle = { link: link, at: ev.timeStamp };
        if (again) return;
      }
      send('open_external', { url: url.href });
    };
    var lastMiddle = null;
    doc.addEventListener('click', onLinkClick, true);
    // A middle press reaches pages as auxclick, not click.
    doc.addEventListener('auxclick', onLinkClick, true);
  }

  if (WINDOW === 'quick') {
    w.addEventListener('keydown', function (ev) {
      if (ev.key !== 'Escape') return;
      // Decide after every other listener has had its say.
      setTimeout(function () {
        if (!ev.defaultPrevented) send('hide_quick', {});
      }, 0);
    });
  }

  if (WINDOW !== 'main') return;

  function go(path) {
    if (typeof path !== 'string' || path.indexOf('/next/') !== 0) return;
    var ev = new CustomEvent('quillmark:navigate', { detail: path, cancelable: true });
    if (w.dispatchEvent(ev)) w.location.assign(w.location.origin + path);
  }

  // ---- Notifications: the page's notices become desktop notices.
  function cut(text, max) {
    var chars = Array.from(text);
    return chars.length > max ? chars.slice(0, max).join('') : text;
  }

  var MAX_LIVE = 200;
  var live = new Map();
  var hidden = new WeakMap();
  // Ids differ between page loads, so a click on a notice of an earlier page never reaches a
  // newer notice that happens to have the same counter.
  var idBase = (function () {
    var a = new Uint32Array(1);
    try {
      w.crypto.getRandomValues(a);
    } catch (e) {
      a[0] = Math.floor(Math.random() * 4294967296);
    }
    return a[0];
  })();
  var idSeq = 0;

  function textOr(value, fallback) {
    return value === undefined || value === null ? fallback : String(value);
  }

  // A throwing handler does not stop the others; its error still reaches the page's reporting.
  function report(e) {
    w.setTimeout(function () {
      throw e;
    }, 0);
  }

  function fireNotice(n, type, event) {
    var own = hidden.get(n);
    if (!own) return false;
    var ev = event || {
      type: type,
      target: n,
      currentTarget: n,
      defaultPrevented: false,
      preventDefault: function () {
        this.defaultPrevented = true;
      },
    };
    var handled = false;
    var slot = n['on' + type];
    if (typeof slot === 'function') {
      handled = true;
      try {
        slot.call(n, ev);
      } catch (e) {
        report(e);
      }
    }
    var list = (own.listeners[type] || []).slice();
    for (var i = 0; i < list.length; i++) {
      handled = true;
      try {
        if (typeof list[i] === 'function') list[i].call(n, ev);
        else if (list[i] && typeof list[i].handleEvent === 'function') list[i].handleEvent(ev);
      } catch (e) {
        report(e);
      }
    }
    return handled;
  }

  function Notification(title, options) {
    if (!new.target) throw new TypeError("Failed to construct 'Notification'");
    var o = options || {};
    idSeq += 1;
    var id = (idBase + idSeq) % 4294967296;
    hidden.set(this, { id: id, listeners: {} });
    this.title = String(title);
    this.body = textOr(o.body, '');
    this.tag = textOr(o.tag, '');
    this.data = o.data === undefined ? null : o.data;
    this.icon = textOr(o.icon, '');
    this.requireInteraction = !!o.requireInteraction;
    this.silent = !!o.silent;
    this.onclick = null;
    this.onshow = null;
    this.onclose = null;
    this.onerror = null;
    live.set(id, this);
    if (live.size > MAX_LIVE) live.delete(live.keys().next().value);
    var self = this;
    invoke('notify_native', {
      id: id,
      title: cut(this.title, 200),
      body: cut(this.body, 600),
      tag: this.tag ? cut(this.tag, 200) : null,
    }).then(
      function () {
        fireNotice(self, 'show');
      },
      function () {
        fireNotice(self, 'error');
      }
    );
  }
  Notification.prototype.addEventListener = function (type, fn) {
    var own = hidden.get(this);
    if (!own || !fn) return;
    var list = own.listeners[type] || (own.listeners[type] = []);
    if (list.indexOf(fn) < 0) list.push(fn);
  };
  Notification.prototype.removeEventListener = function (type, fn) {
    var own = hidden.get(this);
    var list = own && own.listeners[type];
    if (!list) return;
    var i = list.indexOf(fn);
    if (i >= 0) list.splice(i, 1);
  };
  Notification.prototype.dispatchEvent = function (event) {
    return event && typeof event.type === 'string' ? fireNotice(this, event.type, event) : false;
  };
  Notification.prototype.close = function () {
    var own = hidden.get(this);
    if (own && live.get(own.id) === this) {
      live.delete(own.id);
      fireNotice(this, 'close');
    }
  };
  Object.defineProperty(Notification, 'permission', { get: function () { return 'granted'; } });
  Object.defineProperty(Notification, 'maxActions', { get: function () { return 0; } });
  Notification.requestPermission = function (callback) {
    if (typeof callback === 'function') {
      try {
        callback('granted');
      } catch (e) {}
    }
    return Promise.resolve('granted');
  };
  try {
    Object.defineProperty(w, 'Notification', {
      value: Notification,
      configurable: true,
      enumerable: false,
      writable: true,
    });
  } catch (e) {
    w.Notification = Notification;
  }

  define(
    '__QUILLMARK_NOTIFY__',
    Object.freeze({
      clicked: function (id, fallback) {
        var n = live.get(id);
        if (n && fireNotice(n, 'click')) return;
        if (typeof fallback === 'string' && fallback) go(fallback);
      },
    })
  );

  if (PLATFORM === 'macos') {
    w.print = function () {
      send('print_page', {});
    };
  }

  // ---- Mail unread count: the mail part of the badge, and a notice when new mail comes.
  function apiGet(path) {
    return w.fetch(path, {
      credentials: 'same-origin',
      headers: { accept: 'application/json' },
      cache: 'no-store',
    });
  }

  function underPath(path, prefix) {
    return path === prefix || path.indexOf(prefix + '/') === 0;
  }

  var NO_POLL = ['signin', 'signup', 'login', 'register', 'download', 'quick'];
  var lastUnread = -1;
  var pollStopped = false;

  function pollAllowed() {
    if (pollStopped || !onService(w.location)) return false;
    var path = w.location.pathname;
    if (!underPath(path, '/next')) return false;
    var rest = path.slice('/next/'.length);
    for (var i = 0; i < NO_POLL.length; i++) {
      if (underPath(rest, NO_POLL[i])) return false;
    }
    return true;
  }

  function unreadOf(mailboxes) {
    for (var i = 0; i < mailboxes.length; i++) {
      var box = mailboxes[i];
      if (box && box.role === 'inbox') {
        var n = Math.floor(Number(box.unread_threads));
        return n > 0 ? Math.min(n, 4294967295) : 0;
      }
    }
    return 0;
  }

  function onUnread(count) {
    send('set_badge_part', { source: 'mail', count: count });
    var more = count - lastUnread;
    var away = !(doc.visibilityState === 'visible' && doc.hasFocus());
    if (lastUnread !== -1 && more > 0 && !underPath(w.location.pathname, '/next/mail') && away) {
      new Notification(more === 1 ? 'New email' : more + ' new emails', {
        body: 'Open Mail to read ' + (more === 1 ? 'it' : 'them') + '.',
        tag: 'mail-poll',
      });
    }
    lastUnread = count;
  }

  function pollMail() {
    if (!pollAllowed()) return;
    apiGet('/next/api/v1/mail/mailboxes')
      .then(function (r) {
        if (r.status === 401 || r.status === 403 || r.status === 404 || r.status === 503) {
          pollStopped = true;
          w.clearInterval(pollTimer);
          send('set_badge_part', { source: 'mail', count: 0 });
          return;
        }
        if (!r.ok) return;
        return r.json().then(function (body) {
          if (pollStopped || !body || !Array.isArray(body.mailboxes)) return;
          onUnread(unreadOf(body.mailboxes));
        });
      })
      .catch(function () {});
  }

  w.setTimeout(pollMail, 4000);
  var pollTimer = w.setInterval(pollMail, 60000);
  doc.addEventListener('visibilitychange', function () {
    if (doc.visibilityState === 'visible') pollMail();
  });

  // ---- Open-windows pill, in a closed shadow root so the page's styles do not reach it.
  var winState = { count: 0, windows: [] };
  var pill = null;
  var panelOpen = false;

  var PILL_CSS = [
    ':host{all:initial;position:fixed;bottom:12px;left:calc(var(--rail-w, 0px) + 12px);',
    'z-index:2147483000;font:13px/1.3 system-ui,sans-serif;color-scheme:light dark;',
    '--bg:#ffffff;--fg:#1d2a22;--muted:#5b6b61;--line:#d9dfdb;--hover:#eef2ef}',
    ':host([hidden]){display:none!important}',
    '@media (prefers-color-scheme: dark){:host{--bg:#1b241e;--fg:#e7eee9;--muted:#9fb0a5;',
    '--line:#2f3b33;--hover:#26322a}}',
    'button{font:inherit;color:inherit;cursor:pointer}',
    '.pill{display:flex;align-items:center;gap:6px;padding:6px 10px;border-radius:999px;',
    'border:1px solid var(--line);background:var(--bg);color:var(--fg);',
    'box-shadow:0 2px 8px rgba(0,0,0,.18)}',
    '.pill:hover{background:var(--hover)}',
    '.badge{min-width:18px;padding:0 5px;border-radius:9px;background:#1f7a4d;color:#fff;',
    'font-weight:600;text-align:center;box-sizing:border-box}',
    'svg{width:16px;height:16px;flex:none;fill:none;stroke:currentColor;stroke-width:1.6}',
    '.panel{position:absolute;bottom:calc(100% + 8px);left:0;width:300px;max-height:60vh;',
    'overflow-y:auto;box-sizing:border-box;padding:6px;border-radius:10px;',
    'border:1px solid var(--line);background:var(--bg);color:var(--fg);',
    'box-shadow:0 6px 24px rgba(0,0,0,.22)}',
    '.panel[hidden]{display:none}',
    '.head{padding:4px 8px 6px;font-weight:600}',
    '.row{display:flex;align-items:center;gap:8px;width:100%;padding:6px 8px;border:0;',
    'border-radius:6px;background:transparent;text-align:left}',
    '.row:hover{background:var(--hover)}',
    '.title{flex:1;min-width:0;overflow:hidden;white-space:nowrap;text-overflow:ellipsis}',
    '.state{color:var(--muted);font-size:12px}',
  ].join('');

  var ICONS = {
    windows: ['M2.5 3.5h8v6h-8z', 'M5.5 6.5h8v6h-8z'],
    doc: ['M4 1.5h5.5l3 3v10h-8.5z', 'M9.5 1.5v3h3', 'M6 8.5h4.5M6 11h4.5'],
    browser: ['M8 1.5a6.5 6.5 0 1 0 0 13a6.5 6.5 0 1 0 0-13z', 'M1.5 8h13', 'M8 1.5c-3 3.5-3 9.5 0 13c3-3.5 3-9.5 0-13'],
    private: ['M2 6.5c2-2 10-2 12 0', 'M3.5 6.5l1-3.5h7l1 3.5', 'M3 10.5a2 2 0 1 0 4 0a2 2 0 1 0-4 0', 'M9 10.5a2 2 0 1 0 4 0a2 2 0 1 0-4 0', 'M7 10.5h2'],
  };

  function icon(name) {
    var ns = 'http://www.w3.org/2000/svg';
    var svg = doc.createElementNS(ns, 'svg');
    svg.setAttribute('viewBox', '0 0 16 16');
    svg.setAttribute('aria-hidden', 'true');
    (ICONS[name] || ICONS.doc).forEach(function (d) {
      var p = doc.createElementNS(ns, 'path');
      p.setAttribute('d', d);
      svg.appendChild(p);
    });
    return svg;
  }

  function el(tag, cls, text) {
    var e = doc.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    return e;
  }

  function buildPill() {
    if (pill) return pill;
    if (!doc.body) return null;
    var host = doc.createElement('div');
    host.id = 'qm-open-windows';
    var root = host.attachShadow({ mode: 'closed' });
    if (root.adoptedStyleSheets !== undefined && typeof CSSStyleSheet === 'function') {
      var sheet = new CSSStyleSheet();
      sheet.replaceSync(PILL_CSS);
      root.adoptedStyleSheets = [sheet];
    } else {
      root.appendChild(el('style', '', PILL_CSS));
    }
    var panel = el('div', 'panel');
    panel.setAttribute('role', 'dialog');
    panel.hidden = true;
    var button = el('button', 'pill');
    button.type = 'button';
    button.setAttribute('aria-haspopup', 'dialog');
    button.setAttribute('aria-expanded', 'false');
    button.addEventListener('click', function () {
      setPanel(!panelOpen);
    });
    root.appendChild(panel);
    root.appendChild(button);
    doc.body.appendChild(host);
    pill = { host: host, button: button, panel: panel };
    return pill;
  }

  function setPanel(open) {
    panelOpen = !!open && winState.count > 0;
    if (!pill) return;
    pill.panel.hidden = !panelOpen;
    pill.button.setAttribute('aria-expanded', panelOpen ? 'true' : 'false');
  }

  function kindIcon(kind) {
    return kind === 'browser' || kind === 'private' ? kind : 'doc';
  }

  function draw() {
    var p = buildPill();
    if (!p) return;
    var count = winState.count;
    p.host.hidden = count === 0;
    p.button.textContent = '';
    p.button.appendChild(icon('windows'));
    p.button.appendChild(el('span', 'label', 'Windows'));
    p.button.appendChild(el('span', 'badge', String(count)));
    p.button.setAttribute('aria-label', 'Open windows: ' + count);
    p.panel.textContent = '';
    p.panel.appendChild(el('div', 'head', 'Open windows'));
    winState.windows.forEach(function (entry) {
      if (!entry || typeof entry !== 'object') return;
      var row = el('button', 'row');
      row.type = 'button';
      row.appendChild(icon(kindIcon(entry.kind)));
      row.appendChild(el('span', 'title', textOr(entry.title, '')));
      if (entry.minimized === true) row.appendChild(el('span', 'state', 'Minimised'));
      var id = textOr(entry.id, '');
      row.addEventListener('click', function () {
        setPanel(false);
        send('windows_focus', { id: id });
      });
      p.panel.appendChild(row);
    });
    setPanel(panelOpen);
  }

  function setWindows(state) {
    if (!state || typeof state !== 'object' || !Array.isArray(state.windows)) return;
    var count = Math.floor(Number(state.count));
    winState = {
      count: isFinite(count) && count >= 0 ? count : state.windows.length,
      windows: state.windows.slice(),
    };
    draw();
  }

  doc.addEventListener('keydown', function (ev) {
    if (ev.key === 'Escape' && panelOpen) setPanel(false);
  });
  doc.addEventListener(
    'mousedown',
    function (ev) {
      if (panelOpen && pill && ev.composedPath().indexOf(pill.host) < 0) setPanel(false);
    },
    true
  );

  define(
    '__QUILLMARK_WINDOWS__',
    Object.freeze({
      set: setWindows,
      toggle: function (open) {
        setPanel(open === undefined ? !panelOpen : !!open);
      },
    })
  );

  // ---- Requests from the shell.
  define(
    '__QUILLMARK_BRIDGE__',
    Object.freeze({
      zorvNumber: function () {
        apiGet('/next/api/v1/zorvnumber/me')
          .then(function (r) {
            return r.ok ? r.json() : null;
          })
          .then(function (body) {
            var display = '';
            if (body && body.display) display = String(body.display);
            else if (body && body.number !== undefined && body.number !== null) display = String(body.number);
            send('report_zorv_number', { display: display });
          })
          .catch(function () {
            send('report_zorv_number', { display: '' });
          });
      },
      go: go,
    })
  );

  function whenReady() {
    invoke('windows_list', {}).then(setWindows, function () {});
  }
  if (doc.readyState === 'loading') doc.addEventListener('DOMContentLoaded', whenReady);
  else whenReady();
})();
