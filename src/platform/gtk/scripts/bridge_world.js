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
  // The bytes go as the body of a request the native side reads off its UI thread; the native
  // side checks the request's origin against the page's, as it does the message's.
  function sendBody(id, cmd, headers, body) {
    var url = callUrl + '?cmd=' + encodeURIComponent(cmd) + '&headers=' +
        encodeURIComponent(headers) + '&length=' + body.byteLength;
    send(url, { method: 'POST', body: body, mode: 'cors', credentials: 'omit', cache: 'no-store' })
        .then(function (r) { return r.json(); })
        .then(function (r) {
          answer(id, !!r.ok, String(r.value), String(r.error));
        }, function () {
          answer(id, false, '', 'bridge error');
        });
  }
  window.addEventListener('message', function (e) {
    // Only calls the top document posts to itself: never an iframe's, an opener's or a popup's.
    if (e.source !== window || window.top !== window) return;
    var d = e.data;
    if (!d || typeof d !== 'object' || d.__qm !== 'call' || typeof d.id !== 'number') return;
    var msg = { cmd: String(d.cmd), origin: location.origin };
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