(function () {
  'use strict';
  var handler = window.webkit.messageHandlers['__BRIDGE_HANDLER__'];
  var limit = __MAX_BODY__;
  var callUrl = '__CALL_URL__';
  var send = fetch.bind(window);
  var tag = Object.prototype.toString;
  function answer(id, ok, value, error) {
    window.postMessage({ __qm: 'reply', id: id, ok: ok, value: value, error: error }, '*');
  }
  var link = window.webkit.messageHandlers['__LINK_HANDLER__'];
  document.addEventListener('click', function (e) {
    if (!e.isTrusted || window.top !== window) return;
    var a = e.target && e.target.closest ? e.target.closest('a[href], area[href]') : null;
    if (!a || typeof a.href !== 'string') return;
    var base = document.querySelector('base[target]');
    var t = (a.getAttribute('target') || (base ? base.getAttribute('target') : '') || '').toLowerCase();
    // A named target may be a frame; _blank and the like open a new window instead.
    if (t && t !== '_self' && t !== '_top' && t !== '_parent') return;
    link.postMessage(a.href);
  }, true);
  // The bytes go as the bodies of requests the native side reads off its UI thread, a part at a
  // time: the engine takes each body in on that thread. The native side checks each request's
  // origin against the page's, as it does a message's. `take(k)` gives part k ({body, end}) once
  // it is there; `ready` is called again when another part has come.
  var PART = 1048576;
  function hex(bytes) {
    return Array.prototype.map.call(bytes, function (b) { return (b + 256).toString(16).slice(1); }).join('');
  }
  var AHEAD = 4;
  function sendParts(id, cmd, headers, length, take) {
    var call = hex(crypto.getRandomValues(new Uint8Array(16)));
    var next = 0, open = false, flying = 0, stopped = false, done = false;
    function finish(ok, value, error) {
      if (done) return;
      done = stopped = true;
      answer(id, ok, value, error);
    }
    function post(k, body, tail) {
      var url = callUrl + '?call=' + call + '&part=' + k + tail;
      if (k === 0) {
        url += '&cmd=' + encodeURIComponent(cmd) + '&headers=' + encodeURIComponent(headers) +
            (length >= 0 ? '&length=' + length : '');
      }
      flying++;
      send(url, { method: 'POST', body: body, mode: 'cors', credentials: 'omit', cache: 'no-store' })
          .then(function (r) { return r.json(); })
          .then(function (r) {
            flying--;
            // The call is open once its first part is in: the rest may overtake each other.
            if (r.more === true) { open = true; ready(); return; }
            finish(!!r.ok, String(r.value), String(r.error));
          })
          .catch(function () { finish(false, '', 'bridge error'); });
    }
    function ready() {
      while (!stopped && flying < (open ? AHEAD + 1 : 1)) {
        var p = take(next);
        if (!p) return;
        stopped = !!(p.end || p.abort);
        // Broken off before the call was opened: the native side never heard of it.
        if (p.abort && next === 0) { finish(false, '', 'the page stopped sending the body'); return; }
        // The last part, or the abort, is answered with the command's answer.
        post(next, p.abort ? new Uint8Array(0) : p.body, p.abort ? '&abort=1' : p.end ? '&end=1' : '');
        next++;
      }
    }
    ready();
    return { ready: ready, done: function () { return done; } };
  }
  function sendBody(id, cmd, headers, body) {
    var parts = Math.max(1, Math.ceil(body.byteLength / PART));
    sendParts(id, cmd, headers, body.byteLength, function (k) {
      return { body: body.slice(k * PART, (k + 1) * PART), end: k === parts - 1 };
    });
  }
  // The parts of a response body, as the page posts them on the call's own channel.
  function sendStream(id, cmd, headers, length, port) {
    var parts = [];
    var sender = sendParts(id, cmd, headers, length, function (k) {
      if (k >= parts.length) return null;
      var p = parts[k];
      parts[k] = null;  // sent: let it go
      return p;
    });
    port.onmessage = function (e) {
      var d = e.data;
      var p = d && d.abort !== true && tag.call(d.body) === '[object ArrayBuffer]' ?
          { body: d.body, end: d.end === true } : { abort: true };
      // Answered already (refused, or too large): the rest is not kept.
      if (p.end || p.abort || sender.done()) port.close();
      if (sender.done()) return;
      parts.push(p);
      sender.ready();
    };
  }
  // An object's members as strings: what the page handed over may hold anything.
  function strings(o) {
    var out = {};
    if (o && typeof o === 'object') Object.keys(o).forEach(function (k) { out[String(k)] = String(o[k]); });
    return out;
  }
  // The answer's body of a GET of the page's own origin, or of a POST that sends no body. Over
  // http(s) the native side fetches it itself, with the cookies of the page's session, so that
  // no byte of it passes through this process.
  // The bridge fetches the rest (the program's own schemes) and sends it as it arrives: the
  // engine's pieces are cut into parts without a copy, and no byte crosses over from the page,
  // which would cost another copy of each. A response header named in `take` sets the call
  // header it is listed under. An answer that is no success ends the call with "fetch failed:
  // HTTP <status>" and the answer's error code, a request that fails with "fetch failed".
  function sendFetched(id, cmd, headers, source, take) {
    var url = null;
    try { url = new URL(String(source.url), location.href); } catch (x) {}
    var method = source.method === undefined ? 'GET' : String(source.method);
    if (!url || url.origin !== location.origin || (method !== 'GET' && method !== 'POST')) {
      answer(id, false, '', 'invalid body');
      return;
    }
    if (url.protocol === 'https:' || url.protocol === 'http:') {
      var msg = { cmd: cmd, origin: location.origin, fetch: url.href, method: method,
                  headers: JSON.stringify(headers),
                  request: JSON.stringify(strings(source.headers)), take: JSON.stringify(strings(take)) };
      handler.postMessage(msg).then(function (r) {
        answer(id, !!r.ok, String(r.value), String(r.error));
      }, function () { answer(id, false, '', 'bridge error'); });
      return;
    }
    var init = { method: method, headers: source.headers, credentials: 'same-origin', cache: 'no-store' };
    send(url.href, init).then(function (res) {
      if (!res.ok) {
        return res.json().catch(function () { return null; }).then(function (j) {
          var code = j && typeof j.error === 'string' ? ' ' + j.error : '';
          answer(id, false, '', 'fetch failed: HTTP ' + res.status + code);
        });
      }
      Object.keys(take).forEach(function (name) {
        var v = res.headers.get(String(take[name]));
        if (v) headers[name] = v;
      });
      var declared = res.headers.has('content-length') ? Number(res.headers.get('content-length')) : NaN;
      var length = declared >= 0 ? Math.floor(declared) : -1;
      var reader = res.body ? res.body.getReader() : null;
      if (length > limit) {
        if (reader) reader.cancel().catch(function () {});
        answer(id, false, '', 'too large');
        return;
      }
      var parts = [], held = null;
      var sender = sendParts(id, cmd, JSON.stringify(headers), length, function (k) {
        if (k >= parts.length) return null;
        var p = parts[k];
        parts[k] = null;  // sent: let it go
        return p;
      });
      // A part goes once the next byte (or the end) shows whether it is the last.
      function next(r) {
        // Answered already (refused, or too large): the rest is not read.
        if (sender.done()) return reader.cancel();
        if (r.done) {
          if (held) held.end = true;
          parts.push(held || { body: new Uint8Array(0), end: true });
        } else {
          var piece = r.value instanceof Uint8Array ? r.value : new Uint8Array(0);
          for (var at = 0; at < piece.length; at += PART) {
            if (held) parts.push(held);
            held = { body: piece.subarray(at, at + PART), end: false };
          }
        }
        sender.ready();
        return r.done ? null : reader.read().then(next);
      }
      if (!reader) return next({ done: true });
      return reader.read().then(next).catch(function () {
        parts.push({ abort: true });
        sender.ready();
      });
    }, function () { answer(id, false, '', 'fetch failed'); });
  }
  window.addEventListener('message', function (e) {
    // Only calls the top document posts to itself: never an iframe's, an opener's or a popup's.
    if (e.source !== window || window.top !== window) return;
    var d = e.data;
    if (!d || typeof d !== 'object' || d.__qm !== 'call' || typeof d.id !== 'number') return;
    var msg = { cmd: String(d.cmd), origin: location.origin };
    if (d.stream === true) {
      var port = e.ports && e.ports[0];
      if (!port) { answer(d.id, false, '', 'invalid body'); return; }
      var length = typeof d.length === 'number' && d.length >= 0 ? Math.floor(d.length) : -1;
      if (length > limit) { port.close(); answer(d.id, false, '', 'too large'); return; }
      sendStream(d.id, msg.cmd, typeof d.headers === 'string' ? d.headers : '{}', length, port);
      return;
    }
    if (d.fetch !== undefined) {
      var source = d.fetch && typeof d.fetch === 'object' ? d.fetch : {};
      var headers = null;
      try { headers = JSON.parse(typeof d.headers === 'string' ? d.headers : '{}'); } catch (x) {}
      if (!headers || typeof headers !== 'object') { answer(d.id, false, '', 'invalid body'); return; }
      sendFetched(d.id, msg.cmd, headers, source, d.take && typeof d.take === 'object' ? d.take : {});
      return;
    }
    if (d.body !== undefined) {
      if (tag.call(d.body) !== '[object ArrayBuffer]') { answer(d.id, false, '', 'invalid body'); return; }
      if (d.body.byteLength > limit) { answer(d.id, false, '', 'too large'); return; }
      sendBody(d.id, msg.cmd, typeof d.headers === 'string' ? d.headers : '{}', d.body);
      return;
    } else {
      msg.args = typeof d.args === 'string' ? d.args : '{}';
      // Base64 of the largest raw body, and a little more.
      if (msg.args.length > Math.ceil(limit / 3) * 4 + 4096) { answer(d.id, false, '', 'too large'); return; }
      if (typeof d.headers === 'string') msg.headers = d.headers;
    }
    handler.postMessage(msg).then(function (r) {
      answer(d.id, !!r.ok, String(r.value), String(r.error));
    }, function (err) {
      answer(d.id, false, '', 'bridge error');
    });
  });
})();