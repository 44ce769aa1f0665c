/*
 * Builds the two JavaScript halves of the call bridge between a page and the program. The page
 * half turns each call into a window message tagged 'call'; the other half hands it to the native
 * message handler and posts back a message tagged 'reply'. The id in both messages is what pairs
 * an answer with its waiting promise, so the field names in the two scripts must change together.
 */
#include "platform/gtk/bridge_script.h"

#include "platform/command_channel.h"

namespace qm::platform::gtk {

// The early return keeps the first installed function and its pending map when the script runs
// twice in one window. postMessage and the JSON functions are captured at the start, so later
// replacements by the page don't affect the bridge. A byte view sends only its own range: offset 4
// and length 8 copy bytes 4 to 11. An undefined payload becomes {}, while one that stringify
// cannot turn into text, such as a function, rejects before anything is posted.
std::string page_entry_script() {
  return std::string(R"JS((function () {
  'use strict';
  var name = ')JS") +
         kInvokeEntryPoint + R"JS(';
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
      if (isBytes(payload)) {
        msg.body = payload instanceof ArrayBuffer ? payload :
            payload.buffer.slice(payload.byteOffset, payload.byteOffset + payload.byteLength);
        var h = {};
        if (headers) for (var k in headers) h[String(k)] = String(headers[k]);
        msg.headers = stringify(h);
      } else {
        try { msg.args = stringify(payload === undefined ? {} : payload); }
        catch (x) { reject('invalid args'); return; }
        if (typeof msg.args !== 'string') { reject('invalid args'); return; }
      }
      pending.set(id, { resolve: resolve, reject: reject });
      post(msg, '*');
    });
  }
  Object.defineProperty(window, name, { value: invoke, writable: false, configurable: false });
})();)JS";
}

// Raw bodies travel as text: x-user-defined decoding maps each byte to exactly one character (0x41
// to U+0041, 0x80 to U+F780), so the receiver can recover the bytes. A body of exactly the limit
// passes; one byte more is answered with 'too large'. A failed handler promise is answered too, so
// the page's promise does not stay pending. The click listener runs in the capture phase, before
// the page's own handlers on the link, and reports the address without cancelling the click.
std::string bridge_world_script() {
  return std::string(R"JS((function () {
  'use strict';
  var handler = window.webkit.messageHandlers[')JS") +
         kBridgeHandler + R"JS('];
  var limit = )JS" +
         std::to_string(kMaxRawBody) + R"JS(;
  var decoder = new TextDecoder('x-user-defined');
  var tag = Object.prototype.toString;
  function answer(id, ok, value, error) {
    window.postMessage({ __qm: 'reply', id: id, ok: ok, value: value, error: error }, '*');
  }
  var link = window.webkit.messageHandlers[')JS" +
         std::string(kLinkHandler) + R"JS('];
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
  window.addEventListener('message', function (e) {
    // Only calls the top document posts to itself: never an iframe's, an opener's or a popup's.
    if (e.source !== window || window.top !== window) return;
    var d = e.data;
    if (!d || typeof d !== 'object' || d.__qm !== 'call' || typeof d.id !== 'number') return;
    var msg = { cmd: String(d.cmd), origin: location.origin };
    if (d.body !== undefined) {
      if (tag.call(d.body) !== '[object ArrayBuffer]') { answer(d.id, false, '', 'invalid body'); return; }
      if (d.body.byteLength > limit) { answer(d.id, false, '', 'too large'); return; }
      msg.raw = true;
      msg.body = decoder.decode(new Uint8Array(d.body));
      msg.headers = typeof d.headers === 'string' ? d.headers : '{}';
    } else {
      msg.args = typeof d.args === 'string' ? d.args : '{}';
    }
    handler.postMessage(msg).then(function (r) {
      answer(d.id, !!r.ok, String(r.value), String(r.error));
    }, function (err) {
      answer(d.id, false, '', 'bridge error');
    });
  });
})();)JS";
}

}  // namespace qm::platform::gtk
