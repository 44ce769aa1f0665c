// The document window's script: on the document host page it links the document to a service
// file, opens the service's editor in a frame (WOPI host page protocol) and follows it. All disk
// access is native; the page sees no path.
(function () {
  'use strict';
  var H = '__HANDLE__';
  var PLATFORM = '__PLATFORM__';
  var LOCAL_ORIGIN = '__LOCAL_ORIGIN__';
  var SERVICE_ORIGIN = 'https://' + '__SERVICE_HOST__';
  var PAGE_PATH = '/desktop/doc';
  var EDITOR_PATHS = ['/docs/', '/browser/'];
  var PRODUCT = 'Quillmark Docs';
  var SLICE = 32768;

  var own = location.origin;
  var LOCAL = own === LOCAL_ORIGIN && LOCAL_ORIGIN.indexOf('http://127.0.0.1:') === 0;
  if (!((own === SERVICE_ORIGIN || LOCAL) && location.pathname === PAGE_PATH)) return;
  if (Object.prototype.hasOwnProperty.call(window, '__ZORVDOC__')) return;
  var invoke = window.__QM_INVOKE__;
  if (typeof invoke !== 'function') return;
  var MAC = PLATFORM === 'macos';

  // The assistant panel's script is spliced in here; without it there is no panel.
  var makeAssistant = null;
  /*__ASSISTANT__*/

  var TEXTS = {
    offlineLocal: 'Editing needs an internet connection; your file is safe on disk.',
    offlineCloud: 'Editing needs an internet connection; your document is safe in Quillmark.',
    offlineEngine: 'The offline editor stopped. Your file is safe on disk.',
    offlineStart: 'Editing needs an internet connection.',
    network: 'Quillmark could not be reached just now (the request did not complete). Check your ' +
        'connection or VPN, then try again.',
    unavailableLocal: 'The offline editor could not start. Try again, or choose File > Offline ' +
        'Editing Pack.',
    unavailable: 'The document service is starting up or unavailable. Try again in a minute.',
    signin: 'Sign in to Quillmark to edit documents.',
    other: 'Something went wrong. Try again.',
    address: 'The editor address was not accepted.',
    hint: 'Editing works offline. Sign in to Quillmark for AI and cloud features.',
    waiting: '1 change waiting to sync'
  };
  var CODE_TEXTS = {
    password_protected: 'This file is password-protected.',
    not_an_office_file: 'This file is damaged or is not an office document.',
    too_large: 'This file is larger than 50 MB, the most Quillmark Docs can open.',
    payload_too_large: 'This file is larger than 50 MB, the most Quillmark Docs can open.',
    quota_exceeded: 'Your Quillmark office storage is full. Delete some files in Office and try again.',
    too_many_files: 'Your Quillmark office storage is full. Delete some files in Office and try again.',
    encrypted: 'This file is end-to-end encrypted and cannot be opened in the editor.',
    rate_limited: 'Too many conversions in the last hour. Try again later.',
    convert_failed: 'The document could not be converted to that format.',
    not_found: 'This document no longer exists.'
  };

  var st = {
    info: null, fileId: null, vaultId: null, name: '', ext: '', canWrite: true, version: 0,
    diskVersion: 0, modified: false, loaded: false, online: navigator.onLine !== false,
    attempt: 0, frame: null, saveWaiters: []
  };
  var ui = {};
  var booting = false;
  var session = null;
  var hintDismissed = false;
  var bar = null; // the kind of what the bar shows: 'offline', 'error', 'info' or null
  var unsent = false; // a save waits for the service to answer again
  var assistant = null;
  var editorListeners = [];

  function call(cmd, args) { return invoke(cmd, args === undefined ? {} : args); }
  function ignore() {}
  function localKind() { return !!st.info && (st.info.kind === 'local' || st.info.kind === 'new'); }

  // ---- screen

  function el(tag, cls, text) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    return e;
  }

  var CSS =
      ':root{--bg:#fff;--fg:#1f2328;--muted:#57606a;--card:#f6f8fa;--accent:#c8102e;' +
      '--off-bg:#fff4d6;--off-fg:#4d3800;--err-bg:#ffebe9;--err-fg:#82071e;--info-bg:#ddf4ff;' +
      '--info-fg:#0a3069;color-scheme:light dark}' +
      '@media (prefers-color-scheme:dark){:root{--bg:#1e1e1e;--fg:#e6e6e6;--muted:#9da5ae;' +
      '--card:#2a2a2a;--off-bg:#3d3214;--off-fg:#f5e3b0;--err-bg:#4c1a1e;--err-fg:#ffd8d3;' +
      '--info-bg:#0c2d4a;--info-fg:#cae8ff}}' +
      'html,body{height:100%;margin:0}body{background:var(--bg);color:var(--fg);' +
      'font:14px/1.5 system-ui,-apple-system,"Segoe UI",sans-serif}' +
      '#qm{display:flex;flex-direction:column;height:100%}' +
      '#qm-bar{display:flex;gap:12px;align-items:center;justify-content:center;padding:6px 16px}' +
      '#qm-bar[hidden],#qm-cover[hidden],#qm-toast[hidden]{display:none}' +
      '#qm-bar.offline{background:var(--off-bg);color:var(--off-fg)}' +
      '#qm-bar.error{background:var(--err-bg);color:var(--err-fg)}' +
      '#qm-bar.info{background:var(--info-bg);color:var(--info-fg)}' +
      '#qm-stage{position:relative;flex:1}#qm-stage iframe{position:absolute;inset:0;width:100%;' +
      'height:100%;border:0}' +
      '#qm-cover{position:absolute;inset:0;display:flex;align-items:center;justify-content:center;' +
      'background:var(--bg)}' +
      '#qm-card{max-width:460px;padding:24px;text-align:center;display:flex;flex-direction:column;' +
      'gap:12px;align-items:center}#qm-card h1{margin:0;font-size:17px;font-weight:600}' +
      '#qm-card p{margin:0;color:var(--muted)}' +
      '.qm-spin{width:28px;height:28px;box-sizing:border-box;border:3px solid transparent;' +
      'border-top-color:var(--accent);border-right-color:var(--accent);border-radius:50%;' +
      'animation:qmspin .9s linear infinite}@keyframes qmspin{to{transform:rotate(360deg)}}' +
      '.qm-row{display:flex;gap:8px}button{font:inherit;font-weight:600;padding:6px 16px;' +
      'border-radius:6px;border:1px solid var(--muted);background:transparent;color:inherit;' +
      'cursor:pointer}button.primary{background:var(--accent);border-color:var(--accent);color:#fff}' +
      '#qm-toast{position:fixed;left:50%;bottom:24px;transform:translateX(-50%);padding:8px 16px;' +
      'border-radius:6px;background:var(--fg);color:var(--bg)}';

  function buildScreen() {
    var style = el('style');
    style.textContent = CSS;
    document.head.appendChild(style);
    document.body.textContent = '';
    var root = el('div');
    root.id = 'qm';
    ui.bar = el('div');
    ui.bar.id = 'qm-bar';
    ui.bar.hidden = true;
    ui.barText = el('span');
    ui.bar.appendChild(ui.barText);
    ui.stage = el('div');
    ui.stage.id = 'qm-stage';
    ui.cover = el('div');
    ui.cover.id = 'qm-cover';
    ui.card = el('div');
    ui.card.id = 'qm-card';
    ui.cover.appendChild(ui.card);
    ui.stage.appendChild(ui.cover);
    ui.toast = el('div');
    ui.toast.id = 'qm-toast';
    ui.toast.hidden = true;
    ui.toast.setAttribute('role', 'status');
    root.appendChild(ui.bar);
    root.appendChild(ui.stage);
    root.appendChild(ui.toast);
    document.body.appendChild(root);
    document.title = PRODUCT;
  }

  function showBar(kind, text, button, onClick) {
    bar = kind;
    ui.bar.className = kind;
    ui.barText.textContent = text;
    while (ui.bar.childNodes.length > 1) ui.bar.removeChild(ui.bar.lastChild);
    if (button) {
      var b = el('button', '', button);
      b.type = 'button';
      b.addEventListener('click', onClick);
      ui.bar.appendChild(b);
    }
    ui.bar.hidden = false;
  }
  function hideBar() {
    bar = null;
    ui.bar.hidden = true;
  }

  var toastTimer = 0;
  function toast(text) {
    ui.toast.textContent = text;
    ui.toast.hidden = false;
    clearTimeout(toastTimer);
    toastTimer = setTimeout(function () { ui.toast.hidden = true; }, 2600);
  }

  function cover(opts) {
    ui.card.textContent = '';
    if (opts.spinner) ui.card.appendChild(el('div', 'qm-spin'));
    ui.card.appendChild(el('h1', '', opts.title));
    if (opts.text) ui.card.appendChild(el('p', '', opts.text));
    if (opts.buttons && opts.buttons.length) {
      var row = el('div', 'qm-row');
      opts.buttons.forEach(function (b, i) {
        var button = el('button', i === 0 ? 'primary' : '', b[0]);
        button.type = 'button';
        button.addEventListener('click', b[1]);
        row.appendChild(button);
      });
      ui.card.appendChild(row);
    }
    ui.cover.hidden = false;
  }

  function setTitle(name) {
    document.title = name ? name + ' \u2014 ' + PRODUCT : PRODUCT;
  }

  // ---- connectivity

  function offlineText() {
    if (LOCAL) return TEXTS.offlineEngine;
    return localKind() ? TEXTS.offlineLocal : TEXTS.offlineCloud;
  }
  // The service's own pages only: the local engine needs no network.
  function serviceSilent() { return !LOCAL && !st.online; }
  function offlineBarText() {
    return unsent ? offlineText() + ' (' + TEXTS.waiting + ')' : offlineText();
  }
  function setOnline(online) {
    if (LOCAL || online === st.online) return;
    st.online = online;
    call('doc_state', { handle: H, online: online }).catch(ignore);
    if (!online) {
      if (st.saveWaiters.length) setUnsent(true);
      showBar('offline', offlineBarText());
    } else {
      if (bar === 'offline') hideBar();
      if (!st.loaded) {
        boot();
        return;
      }
      // The saves the silent service did not take go again.
      st.saveWaiters.slice().forEach(sendSave);
      syncNow().catch(ignore);
    }
  }
  function setUnsent(on) {
    if (on === unsent) return;
    unsent = on;
    call('doc_state', { handle: H, save_waiting: on }).catch(ignore);
    if (bar === 'offline') showBar('offline', offlineBarText());
  }

  // ---- requests to the page's own origin

  function failure(code, status, message) {
    var e = new Error(message || code || 'request failed');
    e.code = code || null;
    e.status = status || 0;
    return e;
  }
  function request(method, path, opts) {
    opts = opts || {};
    var headers = { accept: 'application/json' };
    if (opts.body !== undefined) headers['content-type'] = 'application/octet-stream';
    if (LOCAL) headers['x-doc-handle'] = H;
    return fetch(own + path, {
      method: method, credentials: 'same-origin', cache: 'no-store', headers: headers,
      body: opts.body, keepalive: !!opts.keepalive
    }).then(function (res) {
      if (!LOCAL) setOnline(true);
      if (!res.ok) {
        return res.json().catch(function () { return {}; }).then(function (j) {
          var code = j && typeof j.error === 'string' ? j.error : null;
          throw failure(code, res.status, code || ('HTTP ' + res.status));
        });
      }
      return res.json();
    }, function () {
      if (navigator.onLine === false) {
        setOnline(false);
        throw failure('offline');
      }
      throw failure('network');
    });
  }

  // A command that takes the bytes of a file of the page's own origin, with the call headers
  // `headers`: the native side fetches them (a GET, or a POST that sends nothing) and hands them
  // on as they arrive, with the version the answer names (else the x-doc-version given), so
  // that this page never holds them. Failures read as request()'s do.
  function sendFile(cmd, path, headers, method) {
    var asked = { accept: '*/*' };
    if (LOCAL) asked['x-doc-handle'] = H;
    return sendRequest(cmd, new Request(own + path, { method: method || 'GET', headers: asked }),
        headers, { 'x-doc-version': 'x-wopi-itemversion' });
  }
  // The same for a request of the page's own origin as given; `take` maps call headers to the
  // answer headers that set them.
  var FETCH_FAILED = /^fetch failed(?:: HTTP (\d+)(?: (\S+))?)?$/;
  function sendRequest(cmd, req, headers, take) {
    headers['x-doc-handle'] = H;
    return invoke(cmd, req, headers, take).then(function (r) {
      if (!LOCAL) setOnline(true);
      return r;
    }, function (e) {
      var m = FETCH_FAILED.exec(String(e));
      if (m && !m[1]) {
        if (navigator.onLine === false) {
          setOnline(false);
          throw failure('offline');
        }
        throw failure('network');
      }
      if (!LOCAL) setOnline(true);
      if (!m) throw e;
      var code = m[2] || null;
      throw failure(code, Number(m[1]), code || ('HTTP ' + m[1]));
    });
  }

  function errorText(e) {
    if (e && e.status === 401) return TEXTS.signin;
    var code = e && e.code;
    if (code === 'offline') return offlineText();
    if (code === 'network') return TEXTS.network;
    if (code === 'office_unavailable') return LOCAL ? TEXTS.unavailableLocal : TEXTS.unavailable;
    if (code && CODE_TEXTS[code]) return CODE_TEXTS[code];
    return (e && e.message) || TEXTS.other;
  }

  // ---- bytes

  function toBase64(buffer) {
    var bytes = new Uint8Array(buffer);
    var parts = [];
    for (var i = 0; i < bytes.length; i += SLICE) {
      parts.push(String.fromCharCode.apply(null, bytes.subarray(i, i + SLICE)));
    }
    return btoa(parts.join(''));
  }
  function fromBase64(text) {
    var bin = atob(text);
    var out = new Uint8Array(bin.length);
    for (var i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
    return out.buffer;
  }
  function sha256Hex(buffer) {
    return crypto.subtle.digest('SHA-256', buffer).then(function (d) {
      return Array.prototype.map.call(new Uint8Array(d), function (b) {
        return (b < 16 ? '0' : '') + b.toString(16);
      }).join('');
    });
  }

  // ---- session

  function applySession(s) {
    session = s && typeof s === 'object' ? s : null;
    if (!LOCAL || !session) return;
    var out = session.signed_in === false && !session.offline_grace_until;
    if (out && !hintDismissed && bar === null) {
      showBar('info', TEXTS.hint, 'Dismiss', function () {
        hintDismissed = true;
        hideBar();
      });
    } else if (!out && bar === 'info') {
      hideBar();
    }
  }
  function askSession() {
    return call('doc_session', { handle: H }).then(applySession, ignore);
  }

  // ---- the editor

  function editorAddress(text) {
    var url;
    try { url = new URL(text, own); } catch (e) { return null; }
    if (url.origin !== own) return null;
    for (var i = 0; i < EDITOR_PATHS.length; i++) {
      if (url.pathname.indexOf(EDITOR_PATHS[i]) === 0) return url.href;
    }
    return null;
  }

  function mountEditor(address, token, ttl) {
    if (st.frame) st.frame.remove();
    var name = 'qm-editor-' + st.attempt;
    var frame = el('iframe');
    frame.name = name;
    frame.title = 'Document editor';
    frame.allow = 'clipboard-read; clipboard-write; fullscreen';
    frame.setAttribute('allowfullscreen', '');
    ui.stage.insertBefore(frame, ui.cover);
    st.frame = frame;
    var form = el('form');
    form.method = 'POST';
    form.action = address;
    form.target = name;
    form.hidden = true;
    [['access_token', token], ['access_token_ttl', ttl]].forEach(function (f) {
      var input = el('input');
      input.type = 'hidden';
      input.name = f[0];
      input.value = String(f[1]);
      form.appendChild(input);
    });
    document.body.appendChild(form);
    form.submit();
    form.remove();
  }

  function postToEditor(id, values) {
    if (!st.frame || !st.frame.contentWindow) return;
    st.frame.contentWindow.postMessage(
        JSON.stringify({ MessageId: id, SendTime: Date.now(), Values: values || {} }), own);
  }

  function onEditorMessage(e) {
    if (!st.frame || e.source !== st.frame.contentWindow || e.origin !== own) return;
    var msg = e.data;
    if (typeof msg === 'string') {
      try { msg = JSON.parse(msg); } catch (x) { return; }
    }
    if (!msg || typeof msg !== 'object' || typeof msg.MessageId !== 'string') return;
    var v = msg.Values && typeof msg.Values === 'object' ? msg.Values : {};
    editorListeners.forEach(function (fn) { fn(msg); });
    switch (msg.MessageId) {
      case 'App_LoadingStatus':
        if (v.Status === 'Frame_Ready') {
          postToEditor('Host_PostmessageReady');
        } else if (v.Status === 'Document_Loaded') {
          st.loaded = true;
          ui.cover.hidden = true;
          hookFrameKeys();
          if (assistant) postToEditor('Insert_Button', ASSISTANT_BUTTON);
          cacheCopy();
          call('doc_state', { handle: H, loaded: true }).catch(ignore);
          startSafetyNet();
          st.frame.focus();
        } else if (v.Status === 'Failed') {
          cover({
            title: 'Could not open the document', text: 'The editor could not load this file.',
            buttons: [['Try again', retry]]
          });
        }
        break;
      case 'Doc_ModifiedStatus':
        if (!!v.Modified !== st.modified) {
          st.modified = !!v.Modified;
          // A local document stays unsaved until the saved version has reached its file (or
          // the native side knows of it): closing it earlier would lose the edits.
          if (st.modified || !localKind()) reportModified();
          else startBurst(8000, reportModified);
        }
        break;
      case 'Action_Save_Resp':
        st.saveWaiters.splice(0).forEach(function (w) { w(v); });
        startBurst(15000);
        break;
      case 'Download_As':
        onDownloadAs(v);
        break;
      case 'UI_Close':
        call('doc_command', { handle: H, action: 'close' }).catch(ignore);
        break;
      case 'Clicked_Button':
        if (v.Id === 'qm-assistant' && assistant) assistant.toggle();
        break;
    }
  }

  // ---- the assistant

  var SPARKLE = '<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" ' +
      'fill="none" stroke="#c8102e" stroke-width="1.8" stroke-linecap="round" ' +
      'stroke-linejoin="round"><path d="M12 3l1.9 5.1L19 10l-5.1 1.9L12 17l-1.9-5.1L5 10l5.1-1.9z"/>' +
      '<path d="M19 15l.8 2.2L22 18l-2.2.8L19 21l-.8-2.2L16 18l2.2-.8z"/></svg>';
  var ASSISTANT_BUTTON = {
    id: 'qm-assistant', imgurl: 'data:image/svg+xml;base64,' + btoa(SPARKLE),
    hint: 'Quillmark Assistant', mobile: false, label: 'Assistant', postmessage: true
  };

  // The service's document AI: on service pages with the page's own cookies, on local pages
  // through the native side, which holds them.
  function ai(path, body) {
    var given = body !== undefined && body !== null;
    if (LOCAL) {
      return call('doc_ai', { handle: H, path: path, body: given ? body : null }).then(
          function (r) { return r; },
          function (e) {
            return { __status: 0, error: 'offline', message: String(e && e.message || e) };
          });
    }
    var headers = { accept: 'application/json' };
    if (given) headers['content-type'] = 'application/json';
    return fetch(own + '/v1/docs-ai/' + path, {
      method: given ? 'POST' : 'GET', credentials: 'same-origin', cache: 'no-store',
      headers: headers, body: given ? JSON.stringify(body) : undefined
    }).then(function (res) {
      return res.text().then(function (text) {
        var value;
        try { value = JSON.parse(text); } catch (x) { value = {}; }
        if (value && typeof value === 'object' && !Array.isArray(value)) value.__status = res.status;
        return value;
      });
    }, function () {
      return { __status: 0, error: 'offline' };
    });
  }

  function startAssistant() {
    if (typeof makeAssistant !== 'function') return;
    assistant = makeAssistant({
      stage: ui.stage, local: LOCAL, mac: MAC,
      ext: function () { return st.ext; }, name: function () { return st.name; },
      post: postToEditor,
      onMessage: function (fn) { editorListeners.push(fn); },
      ai: ai, toast: toast,
      openVantro: function () {
        call('doc_command', { handle: H, action: 'open_vantro' }).catch(ignore);
      }
    });
  }

  // ---- opening

  function openFile() {
    var info = st.info;
    if (info.kind === 'vault') {
      st.vaultId = info.id;
      return request('POST', '/v1/office/vault/' + encodeURIComponent(info.id) + '/open');
    }
    var linked;
    if (info.kind === 'office') {
      linked = Promise.resolve(info.id);
    } else if (info.server_id) {
      linked = Promise.resolve(info.server_id);
    } else if (st.fileId) {
      // "Try again" opens what this window registered: one registration per document.
      linked = Promise.resolve(st.fileId);
    } else {
      var bytes = info.kind === 'local' ?
          call('doc_read_local', { handle: H }).then(fromBase64) :
          Promise.resolve(new ArrayBuffer(0));
      linked = bytes.then(function (buffer) {
        return sha256Hex(buffer).then(function (hex) {
          return request('PUT', '/v1/office/files/local-link?name=' +
              encodeURIComponent(st.name) + '&sha256=' + hex, { body: buffer });
        });
      }).then(function (link) {
        st.diskVersion = Number(link.version) || 0;
        return call('doc_linked', { handle: H, id: link.id, version: st.diskVersion })
            .then(function () { return link.id; });
      });
    }
    return linked.then(function (id) {
      st.fileId = id;
      return request('POST', '/v1/office/files/' + encodeURIComponent(id) + '/open')
        .catch(function (e) {
          // A registration that is gone is made again by the next attempt.
          if (e && e.status === 404) st.fileId = null;
          throw e;
        });
    });
  }

  function afterOpen(open) {
    if (open.can_write === false) st.canWrite = false;
    var file = open.file && typeof open.file === 'object' ? open.file : {};
    if (typeof file.version === 'number') st.version = file.version;
    if (!st.diskVersion) st.diskVersion = Number(st.info.disk_version) || 0;
    if (localKind() && !st.diskVersion) st.diskVersion = st.version;
    var address = typeof open.action_url === 'string' ? editorAddress(open.action_url) : null;
    if (!address) throw new Error(TEXTS.address);
    mountEditor(address, open.access_token || '', open.access_token_ttl || 0);
    var serviceName = null;
    if (!localKind() && typeof file.name === 'string' && file.name) {
      serviceName = file.name;
      st.name = file.name;
      var dotted = file.name.lastIndexOf('.');
      st.ext = String(typeof file.ext === 'string' && file.ext ? file.ext :
          dotted > 0 ? file.name.slice(dotted + 1) : '').toLowerCase();
      setTitle(st.name);
    }
    call('doc_state', {
      handle: H, can_write: st.canWrite, version: st.version, name: serviceName
    }).catch(ignore);
  }

  function boot(retried) {
    if (booting) return;
    booting = true;
    st.attempt += 1;
    cover({ spinner: true, title: st.name ? 'Opening ' + st.name : 'Opening document' });
    var first = LOCAL ? Promise.resolve() : askSession();
    first.then(function () {
      if (st.info) return st.info;
      return call('doc_info', { handle: H }).then(function (info) {
        st.info = info;
        st.name = info.name || '';
        st.ext = info.ext || '';
        return info;
      });
    }).then(function (info) {
      setTitle(st.name);
      st.canWrite = info.can_write !== false;
      return openFile();
    }).then(afterOpen).then(function () {
      booting = false;
    }, function (e) {
      booting = false;
      if (e && e.status === 401 && !retried) {
        askSession().then(function () {
          setTimeout(function () { boot(true); }, 1500);
        });
        return;
      }
      var signin = e && e.status === 401;
      var buttons = [];
      if (signin) {
        buttons.push(['Open Quillmark', function () {
          call('doc_show_main', { handle: H }).catch(ignore);
        }]);
      }
      buttons.push(['Try again', retry]);
      buttons.push(['Close', function () {
        call('doc_command', { handle: H, action: 'close' }).catch(ignore);
      }]);
      cover({
        title: signin ? 'Sign in to edit' : 'Could not open the document',
        // A native command refuses with its code ("too_large"), which has its sentence too.
        text: typeof e === 'string' ? CODE_TEXTS[e] || e : errorText(e), buttons: buttons
      });
    });
  }

  function retry() {
    askSession().then(function () { boot(); });
  }

  function release() {
    if (!localKind() || !st.fileId) return Promise.resolve();
    var gone = request('DELETE', fileBase(), { keepalive: true }).catch(ignore);
    return Promise.race([gone, new Promise(function (r) { setTimeout(r, 1500); })]);
  }

  // ---- saving

  var OK_STATUSES = ['written', 'current', 'cloud', 'none', 'skipped', 'no_target'];
  var writing = null; // the running write-back
  var writeAgain = false;
  var burst = { until: 0, timer: null, version: 0, done: [] };
  var safetyNet = null;
  var pendingExport = null; // {req, fmt, timer}: the editor's own export under way
  // Formats asked of the editor and not answered yet, oldest first: the editor answers in the
  // order it was asked, and a cancelled export's file may still come.
  var askedExports = [];

  function fileBase() { return '/v1/office/files/' + encodeURIComponent(st.fileId); }

  // The service file's version; a changed one is stored, reported and cached.
  function metadata() {
    return request('GET', fileBase()).then(function (m) {
      var v = Number(m && m.version) || 0;
      if (v && v !== st.version) {
        st.version = v;
        call('doc_state', { handle: H, version: v }).catch(ignore);
        cacheCopy();
      }
      return v;
    });
  }

  // The sealed offline copy of a service file, kept at the version the editor shows; one
  // download at a time, and a version that moved meanwhile is fetched after it.
  var cached = { version: null, running: false };
  function cacheCopy() {
    if (LOCAL || !st.info || st.info.kind !== 'office' || !st.fileId) return;
    if (cached.running || st.version === cached.version) return;
    var wanted = st.version;
    cached.running = true;
    sendFile('doc_cache', fileBase() + '/download', { 'x-doc-version': String(wanted) }).then(function () {
      cached.version = wanted;
    }).catch(ignore).then(function () {
      cached.running = false;
      if (st.version !== wanted) cacheCopy();
    });
  }

  function writeBackOnce() {
    return metadata().then(function (v) {
      if (v <= st.diskVersion) return { status: 'current' };
      return sendFile('doc_write_back', fileBase() + '/download', { 'x-doc-version': String(v) }).then(function (r) {
        if (r && typeof r.disk_version === 'number') st.diskVersion = r.disk_version;
        return r;
      });
    });
  }

  // One write-back at a time; a request during a run repeats it once more.
  function syncNow() {
    if (!localKind() || !st.fileId) return Promise.resolve({ status: 'none' });
    if (writing) {
      writeAgain = true;
      return writing;
    }
    writing = writeBackOnce().then(function (r) {
      writing = null;
      if (!writeAgain) return r;
      writeAgain = false;
      return syncNow();
    }, function (e) {
      writing = null;
      writeAgain = false;
      throw e;
    });
    return writing;
  }

  function reportModified() {
    call('doc_state', { handle: H, modified: st.modified }).catch(ignore);
  }
  function stopBurst() {
    clearInterval(burst.timer);
    burst.timer = null;
    burst.done.splice(0).forEach(function (fn) { fn(); });
  }
  // Write back every 700 ms for a while, until something was written, or the version moved and
  // that version has been written back too (the version an editor save makes moves it).
  function startBurst(ms, then) {
    if (!localKind()) return;
    if (then) burst.done.push(then);
    var end = Date.now() + ms;
    if (burst.timer) {
      burst.until = Math.max(burst.until, end);
      return;
    }
    burst.until = end;
    burst.version = st.version;
    burst.timer = setInterval(function () {
      if (Date.now() > burst.until) {
        stopBurst();
        return;
      }
      var moved = st.version !== burst.version;
      syncNow().then(function (r) {
        if (moved || !r || r.status !== 'current') stopBurst();
      }, ignore);
    }, 700);
  }
  function startSafetyNet() {
    if (safetyNet) return;
    safetyNet = setInterval(function () {
      if (st.loaded && st.online && localKind() && !writing) syncNow().catch(ignore);
    }, 15000);
  }

  // Polls the metadata every 600 ms until the version rises above `before`, at most `limit` ms.
  function waitForVersion(before, limit) {
    if (!st.fileId) return Promise.resolve();
    var end = Date.now() + limit;
    return new Promise(function (resolve) {
      function again() {
        if (Date.now() >= end) resolve();
        else setTimeout(tick, 600);
      }
      function tick() {
        metadata().then(function (v) {
          if (v > before) resolve();
          else again();
        }, again);
      }
      tick();
    });
  }

  // Asks the editor to save. While the service does not answer, the save waits (neither failed
  // nor saved) and goes again once it answers.
  function sendSave(waiter) {
    clearTimeout(waiter.timer);
    if (serviceSilent()) {
      setUnsent(true);
      return;
    }
    waiter.timer = setTimeout(function () {
      if (serviceSilent()) {
        setUnsent(true);
        return;
      }
      var i = st.saveWaiters.indexOf(waiter);
      if (i >= 0) st.saveWaiters.splice(i, 1);
      if (!st.saveWaiters.length) setUnsent(false);
      waiter.fail(failure(st.online ? 'office_unavailable' : 'offline'));
    }, 60000);
    postToEditor('Action_Save', waiter.values);
  }
  function saveInEditor() {
    if (!st.loaded || !st.canWrite) return Promise.resolve();
    var before = st.version;
    var wasModified = st.modified;
    return new Promise(function (resolve, reject) {
      var waiter = function (v) {
        clearTimeout(waiter.timer);
        if (!st.saveWaiters.length) setUnsent(false);
        if (v && v.success === false) {
          reject(new Error(typeof v.result === 'string' && v.result ? v.result :
              'The editor could not save the document.'));
        } else {
          resolve();
        }
      };
      waiter.fail = reject;
      waiter.values = {
        DontTerminateEdit: true, DontSaveIfUnmodified: !wasModified && !localKind(), Notify: true
      };
      st.saveWaiters.push(waiter);
      sendSave(waiter);
    }).then(function () { return waitForVersion(before, wasModified ? 20000 : 3000); });
  }

  function save(req) {
    saveInEditor().then(function () {
      return localKind() ? syncNow() : { status: 'cloud' };
    }).then(function (r) {
      var status = r && r.status;
      if (!r || OK_STATUSES.indexOf(status) >= 0) return { ok: true, error: null };
      if (status === 'conflict') return { ok: false, error: 'conflict' };
      return { ok: false, error: (r && r.error) || 'The file could not be written to disk.' };
    }, function (e) {
      return { ok: false, error: errorText(e) };
    }).then(function (o) {
      call('doc_saved', { handle: H, req: req, ok: o.ok, error: o.error }).catch(ignore);
    });
  }

  function exportHeaders(req, version) {
    return { 'x-doc-handle': H, 'x-doc-req': String(req), 'x-doc-version': String(version || 0) };
  }
  function exportFailed(req, text) {
    call('doc_export_failed', { handle: H, req: req, error: text }).catch(ignore);
  }

  function exportAs(req, f) {
    if (LOCAL && f !== st.ext && st.loaded) {
      // The local editor converts itself and hands the file over with Download_As.
      if (pendingExport) {
        clearTimeout(pendingExport.timer);
        exportFailed(pendingExport.req, 'Cancelled.');
      }
      var pending = { req: req, fmt: f };
      pending.timer = setTimeout(function () {
        if (pendingExport !== pending) return;
        pendingExport = null;
        // Given up on: a file the editor sends after all is its own Download again.
        var at = askedExports.indexOf(pending);
        if (at >= 0) askedExports.splice(at, 1);
        exportFailed(req, 'The editor did not finish the export.');
      }, 120000);
      pendingExport = pending;
      askedExports.push(pending);
      postToEditor('Action_Export', { Format: f });
      return;
    }
    var vault = st.info && st.info.kind === 'vault';
    var first = st.canWrite && (st.modified || localKind()) ? saveInEditor().catch(ignore) :
        Promise.resolve();
    first.then(function () {
      if (f === st.ext) {
        return sendFile('doc_export_data', vault ? '/v1/vault/' + encodeURIComponent(st.vaultId) +
            '/download' : fileBase() + '/download', exportHeaders(req, st.version));
      }
      var base = vault ? '/v1/office/vault/' + encodeURIComponent(st.vaultId) : fileBase();
      return sendFile('doc_export_data', base + '/convert?to=' + encodeURIComponent(f),
          exportHeaders(req, st.version), 'POST');
    }).catch(function (e) {
      exportFailed(req, errorText(e));
    });
  }

  // The export a file from the editor answers: the oldest asked whose format the address names
  // (by its "fmt" or "format" parameter or its extension), else the oldest; older ones were never
  // answered. None when nothing was asked.
  function answeredExport(url) {
    if (!askedExports.length) return null;
    var named = url.searchParams.get('fmt') || url.searchParams.get('format');
    if (!named) {
      var dot = url.pathname.lastIndexOf('.');
      if (dot > url.pathname.lastIndexOf('/')) named = url.pathname.slice(dot + 1);
    }
    named = named ? named.toLowerCase() : null;
    var at = 0;
    if (named) {
      at = -1;
      for (var i = 0; i < askedExports.length; i++) {
        if (askedExports[i].fmt === named) {
          at = i;
          break;
        }
      }
      if (at < 0) return null;
    }
    return askedExports.splice(0, at + 1)[at];
  }

  function onDownloadAs(v) {
    var url;
    try {
      url = new URL(String(v.URL || ''), own);
    } catch (x) {
      return;
    }
    if (url.origin !== own || url.pathname.indexOf('/docs/') !== 0) return;
    var answered = answeredExport(url);
    if (answered && answered !== pendingExport) return; // a cancelled export's late file
    if (!pendingExport) {
      // The editor's own Print or Download As.
      call('doc_command', { handle: H, action: v.Type === 'print' ? 'print' : 'save_copy' })
          .catch(ignore);
      return;
    }
    var pending = pendingExport;
    pendingExport = null;
    clearTimeout(pending.timer);
    sendRequest('doc_export_data', new Request(url.href), exportHeaders(pending.req, st.version), {})
        .catch(function (e) {
          // The editor made the file: an answer that is no success is a failed conversion.
          exportFailed(pending.req, errorText(e && e.status ? failure('convert_failed', e.status) : e));
        });
  }

  // ---- keys

  function keyAction(e) {
    if (e.key === 'F11' && !MAC && !e.ctrlKey && !e.altKey && !e.shiftKey && !e.metaKey) {
      return 'fullscreen';
    }
    var mod = MAC ? e.metaKey && !e.ctrlKey : e.ctrlKey;
    if (!mod || e.altKey) return null;
    var k = String(e.key || '').toLowerCase();
    if (k === 's') return e.shiftKey ? 'save_as' : 'save';
    if (e.shiftKey) return null;
    return { p: 'print', o: 'open', n: 'new', w: 'close' }[k] || null;
  }
  function onKey(e) {
    var action = keyAction(e);
    if (!action) return;
    e.preventDefault();
    e.stopPropagation();
    if (e.repeat) return;
    call('doc_command', { handle: H, action: action }).catch(ignore);
  }
  function hookFrameKeys() {
    try {
      var doc = st.frame.contentWindow.document;
      doc.addEventListener('keydown', onKey, true);
    } catch (x) {
      // A frame of another origin: its keys stay its own.
    }
  }

  // ---- page calls

  var UNO = /^\.uno:[A-Za-z]+$/;
  var ops = {
    save: function (c) { save(c.req); },
    export: function (c) { exportAs(c.req, String(c.fmt || '')); },
    sync: function () { syncNow().catch(ignore); },
    notice: function (c) {
      if (c.level === 'error') {
        var action = typeof c.action === 'string' ? c.action : 'retry_write';
        showBar('error', String(c.text || ''), typeof c.button === 'string' ? c.button : null,
            function () { call('doc_command', { handle: H, action: action }).catch(ignore); });
      } else if (c.level === 'clear') {
        if (bar === 'error') hideBar();
      } else if (c.text) {
        toast(String(c.text));
      }
    },
    retitle: function (c) {
      if (typeof c.name === 'string') {
        st.name = c.name;
        setTitle(c.name);
      }
      if (typeof c.disk_version === 'number') st.diskVersion = c.disk_version;
      if (st.info && typeof c.kind === 'string') st.info.kind = c.kind;
    },
    reload: function (c) {
      release().then(function () {
        st.info = null;
        st.fileId = null;
        st.loaded = false;
        st.modified = false;
        st.version = 0;
        st.diskVersion = 0;
        hideBar();
        boot();
        if (typeof c.text === 'string' && c.text) toast(c.text);
      });
    },
    release: function () {
      release().then(function () {
        call('doc_command', { handle: H, action: 'released' }).catch(ignore);
      });
    },
    uno: function (c) {
      if (typeof c.command === 'string' && UNO.test(c.command)) {
        postToEditor('Send_UNO_Command', { Command: c.command });
      }
    },
    assistant: function () { if (assistant) assistant.toggle(); },
    session: function (c) { applySession(c.session); },
    // The window's probe of the service: the offline bar and the waiting saves follow it.
    online: function (c) { if (typeof c.online === 'boolean') setOnline(c.online); }
  };

  Object.defineProperty(window, '__ZORVDOC__', {
    value: Object.freeze({
      cmd: function (c) {
        if (!c || typeof c !== 'object' || typeof c.op !== 'string') return;
        if (Object.prototype.hasOwnProperty.call(ops, c.op)) ops[c.op](c);
      }
    }),
    writable: false, configurable: false, enumerable: false
  });

  function start() {
    buildScreen();
    startAssistant();
    window.addEventListener('message', onEditorMessage);
    window.addEventListener('keydown', onKey, true);
    window.addEventListener('offline', function () { setOnline(false); });
    window.addEventListener('online', function () { setOnline(true); });
    if (LOCAL) askSession();
    if (!LOCAL && !st.online) showBar('offline', TEXTS.offlineStart);
    boot();
  }

  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', start, { once: true });
  } else {
    start();
  }
})();
