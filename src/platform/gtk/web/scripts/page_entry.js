(function () {
  'use strict';
  var name = '__ENTRY_POINT__';
  if (Object.prototype.hasOwnProperty.call(window, name)) return;
  var post = window.postMessage.bind(window);
  var parse = JSON.parse, stringify = JSON.stringify;
  var seq = 0, pending = new Map();
  window.addEventListener('message', function (e) {
    if (e.source !== window) return;
    var d = e.data;
    if (!d || typeof d !== 'object' || d.__qm !== 'reply' || !pending.has(d.id)) return;
    var p = pending.get(d.id);
    pending.delete(d.id);
    if (!d.ok) { p.reject(String(d.error)); return; }
    var v;
    try { v = parse(d.value); } catch (x) { p.reject('invalid reply'); return; }
    p.resolve(v);
  });
  function isBytes(v) {
    return v instanceof ArrayBuffer || ArrayBuffer.isView(v);
  }
  function invoke(command, payload, headers) {
    return new Promise(function (resolve, reject) {
      var id = ++seq;
      var msg = { __qm: 'call', id: id, cmd: String(command) };
      var h = {};
      if (headers) for (var k in headers) h[String(k)] = String(headers[k]);
      if (isBytes(payload)) {
        msg.body = payload instanceof ArrayBuffer ? payload :
            payload.buffer.slice(payload.byteOffset, payload.byteOffset + payload.byteLength);
        msg.headers = stringify(h);
      } else {
        // A body as JSON ({"data": Base64}) carries its request headers too.
        if (headers) msg.headers = stringify(h);
        try { msg.args = stringify(payload === undefined ? {} : payload); }
        catch (x) { reject('invalid args'); return; }
        if (typeof msg.args !== 'string') { reject('invalid args'); return; }
      }
      pending.set(id, { resolve: resolve, reject: reject });
      post(msg, '*');
    });
  }
  Object.defineProperty(window, name, { value: invoke, writable: false, configurable: false });
})();