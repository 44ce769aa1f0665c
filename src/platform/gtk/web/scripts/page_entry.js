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
    // An answer before the end of a body sent as it arrives: the rest is not wanted.
    if (p.reader) p.reader.cancel().catch(function () {});
    if (!d.ok) { p.reject(String(d.error)); return; }
    var v;
    try { v = parse(d.value); } catch (x) { p.reject('invalid reply'); return; }
    p.resolve(v);
  });
  function isBytes(v) {
    return v instanceof ArrayBuffer || ArrayBuffer.isView(v);
  }
  var Resp = window.Response, Req = window.Request;
  // A response's body goes on as it arrives, in parts of PART bytes, so that neither this page
  // nor the bridge ever holds it whole. The parts go through a channel of their own, which only
  // the bridge listens to, and each part's bytes move with it rather than being copied. A part
  // is handed on once the next byte (or the end) shows whether it is the last.
  var PART = 1048576;
  function pump(reader, port) {
    var buf = new Uint8Array(PART), fill = 0;
    function part(end) {
      var body = fill === PART ? buf.buffer : buf.buffer.slice(0, fill);
      port.postMessage({ body: body, end: end }, [body]);
      buf = new Uint8Array(PART);
      fill = 0;
    }
    function next(r) {
      if (r.done) { part(true); return; }
      var chunk = r.value instanceof Uint8Array ? r.value : new Uint8Array(0);
      for (var at = 0; at < chunk.length;) {
        if (fill === PART) part(false);
        var n = Math.min(PART - fill, chunk.length - at);
        buf.set(chunk.subarray(at, at + n), fill);
        fill += n;
        at += n;
      }
      return reader.read().then(next);
    }
    reader.read().then(next).catch(function () { port.postMessage({ abort: true }); });
  }
  function invoke(command, payload, headers, take) {
    return new Promise(function (resolve, reject) {
      var id = ++seq;
      var msg = { __qm: 'call', id: id, cmd: String(command) };
      var h = {};
      if (headers) for (var k in headers) h[String(k)] = String(headers[k]);
      if (Resp && payload instanceof Resp) {
        if (!payload.body || payload.bodyUsed) { reject('invalid body'); return; }
        var declared = Number(payload.headers.get('content-length'));
        msg.stream = true;
        if (payload.headers.has('content-length') && declared >= 0) msg.length = declared;
        msg.headers = stringify(h);
        var reader = payload.body.getReader();
        var channel = new MessageChannel();
        pending.set(id, { resolve: resolve, reject: reject, reader: reader });
        post(msg, '*', [channel.port2]);
        pump(reader, channel.port1);
        return;
      }
      if (Req && payload instanceof Req) {
        // The bridge fetches it: only its address, method and request headers go over, so a
        // request body could not go along.
        var bodiless = payload.method === 'POST' && payload.body === null;
        if (payload.method !== 'GET' && !bodiless) { reject('invalid body'); return; }
        var sent = {};
        payload.headers.forEach(function (v, k) { sent[k] = v; });
        msg.fetch = { url: payload.url, method: payload.method, headers: sent };
        msg.headers = stringify(h);
        var t = {};
        if (take) for (var n in take) t[String(n)] = String(take[n]);
        msg.take = t;
        pending.set(id, { resolve: resolve, reject: reject });
        post(msg, '*');
        return;
      }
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