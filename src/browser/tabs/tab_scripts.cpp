/*
 * Holds the JavaScript that goes into tab pages and assembles the list for one page load. One
 * script alters what canvas, audio and WebGL calls give back, a short one switches that off, and
 * two reporters tell of failed requests and of protected media use. The reporters get their key
 * through with_key and post JSON to the qmshields handler in the shapes parse_keyed_page_report
 * accepts. tab_page_scripts sets the order, which matters because the off switch has to be in
 * place before the noise script looks for it.
 */
#include "browser/tabs/tab_scripts.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace qm::browser {

namespace {

// Reads window.__qmFp on every hooked call: exactly false switches the noise off.
constexpr std::string_view kFingerprintNoise = R"JS((function () {
  if (window.__qmFpInstalled === true) return;
  window.__qmFpInstalled = true;
  if (window.__qmFp !== false) {
    try {
      Object.defineProperty(window, "__qmFp", {value: true, writable: false, configurable: false});
    } catch (e) {}
  }
  var seed = 0;
  try {
    var host = String(location.hostname);
    for (var i = 0; i < host.length; i++) seed = (seed * 31 + host.charCodeAt(i)) | 0;
  } catch (e) {}
  seed = seed ^ Math.floor(Math.random() * 2147483647);
  function draw() {
    seed = (seed * 1103515245 + 12345) & 2147483647;
    return seed / 2147483647;
  }
  function on() { return window.__qmFp !== false; }
  function noise(data) {
    for (var i = 0; i < data.length; i += 4) if (draw() < 0.02) data[i] = data[i] ^ 1;
  }
  try {
    var ctx2d = CanvasRenderingContext2D.prototype;
    var getImageData = ctx2d.getImageData;
    ctx2d.getImageData = function () {
      var result = getImageData.apply(this, arguments);
      if (on()) noise(result.data);
      return result;
    };
    var canvasProto = HTMLCanvasElement.prototype;
    // Only canvases that already have a 2D context are read: asking a fresh canvas for one
    // would keep it from ever getting a WebGL context.
    var with2d = new WeakSet();
    var getContext = canvasProto.getContext;
    canvasProto.getContext = function (kind) {
      var context = getContext.apply(this, arguments);
      if (context && String(kind) === "2d") with2d.add(this);
      return context;
    };
    function noisedCopy(canvas) {
      var w = canvas.width, h = canvas.height;
      if (!on() || !w || !h || w * h >= 4000000 || !with2d.has(canvas)) return null;
      var source = getContext.call(canvas, "2d");
      if (!source) return null;
      var pixels = getImageData.call(source, 0, 0, w, h);
      noise(pixels.data);
      var copy = document.createElement("canvas");
      copy.width = w;
      copy.height = h;
      getContext.call(copy, "2d").putImageData(pixels, 0, 0);
      return copy;
    }
    ["toDataURL", "toBlob"].forEach(function (name) {
      var builtin = canvasProto[name];
      canvasProto[name] = function () {
        var copy = null;
        try { copy = noisedCopy(this); } catch (e) {}
        return builtin.apply(copy || this, arguments);
      };
    });
  } catch (e) {}
  try {
    var audioProto = AudioBuffer.prototype;
    var getChannelData = audioProto.getChannelData;
    audioProto.getChannelData = function () {
      var data = getChannelData.apply(this, arguments);
      if (on() && !data.__qm) {
        for (var i = 0; i < data.length; i += 100) data[i] += (draw() - 0.5) * 1e-7;
        try { data.__qm = true; } catch (e) {}
      }
      return data;
    };
  } catch (e) {}
  try {
    [window.WebGLRenderingContext, window.WebGL2RenderingContext].forEach(function (kind) {
      if (!kind) return;
      var getParameter = kind.prototype.getParameter;
      kind.prototype.getParameter = function (p) {
        if (on()) {
          if (p === 37445) return "Apple Inc.";
          if (p === 37446) return "Apple GPU";
        }
        return getParameter.apply(this, arguments);
      };
    });
  } catch (e) {}
})();)JS";

// The two reporters get the key of the page load as `key`, written in for each top document, and
// send it with every report.
constexpr std::string_view kKeyMark = "__QM_REPORT_KEY__";

// Reports an address once per document: `seen` drops repeats, so a picture that fails five times
// is sent once. The error and load listeners capture, because these events do not bubble up from
// the elements. In blankFrame, a frame from another site that did load gives no contentDocument
// and is not reported, while one still at about:blank is. A failed fetch is rethrown, so the page
// sees the same rejection. Addresses are cut to 2000 characters because the parser refuses longer
// texts outright.
constexpr std::string_view kRequestCounter = R"JS((function (key) {
  if (window.__qmCount) return;
  window.__qmCount = true;
  if (window.top !== window) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var shields = handlers && handlers.qmshields;
  if (!shields) return;
  var seen = new Set();
  function cut(text) { return text.length > 2000 ? text.slice(0, 2000) : text; }
  function absolute(u) {
    try { return new URL(String(u), location.href).href; } catch (e) { return String(u); }
  }
  function report(u, type) {
    if (!u) return;
    u = String(u);
    if (seen.has(u) || /^(data|blob|about):/i.test(u)) return;
    seen.add(u);
    try {
      shields.postMessage(JSON.stringify({u: cut(u), t: type, p: cut(String(location.href)), k: key}));
    } catch (e) {}
  }
  var types = {script: "script", img: "image", iframe: "sub_frame", link: "stylesheet"};
  window.addEventListener("error", function (event) {
    var el = event.target;
    if (!el || el === window || !el.tagName) return;
    report(el.currentSrc || el.src || el.href, types[el.tagName.toLowerCase()] || "other");
  }, true);
  // A frame the lists block fires neither error nor load: it keeps the empty document it began
  // with, which the page's own load finds.
  function blankFrame(el) {
    if (!el || el.tagName !== "IFRAME" || !/^https?:/i.test(el.src)) return;
    var doc = null;
    try { doc = el.contentDocument; } catch (e) {}
    if (doc && doc.URL === "about:blank") report(el.src, "sub_frame");
  }
  window.addEventListener("load", function (event) {
    if (event.target !== document) return blankFrame(event.target);
    Array.prototype.forEach.call(document.getElementsByTagName("iframe"), blankFrame);
  }, true);
  var fetch = window.fetch;
  if (fetch) {
    window.fetch = function (input) {
      var u = input && typeof input === "object" && "url" in input ? input.url : input;
      return fetch.apply(this, arguments).catch(function (error) {
        report(absolute(u), "xmlhttprequest");
        throw error;
      });
    };
  }
  var xhr = window.XMLHttpRequest && XMLHttpRequest.prototype;
  var open = xhr && xhr.open;
  if (open) {
    xhr.open = function (method, u) {
      var target = absolute(u);
      this.addEventListener("error", function () { report(target, "xmlhttprequest"); });
      return open.apply(this, arguments);
    };
  }
  var beacon = navigator.sendBeacon;
  if (beacon) {
    navigator.sendBeacon = function (u) {
      var sent = beacon.apply(navigator, arguments);
      if (sent === false) report(absolute(u), "ping");
      return sent;
    };
  }
})(__QM_REPORT_KEY__);)JS";

// Each wrapper calls the builtin and hands its result or error on, so players behave as before.
// The message listeners run once, so a session that exchanges many messages does not send a
// challenge report for each. `cut` turns null and undefined into an empty text, since the parser
// wants all three members as strings: a refused request whose error is named NotSupportedError
// arrives as event "denied", the key system asked for and that name as detail.
constexpr std::string_view kDrmWatcher = R"JS((function (key) {
  if (window.__qmDrm) return;
  window.__qmDrm = true;
  if (window.top !== window) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var shields = handlers && handlers.qmshields;
  if (!shields) return;
  function cut(text, n) {
    text = text == null ? "" : String(text);
    return text.length > n ? text.slice(0, n) : text;
  }
  function post(event, keySystem, detail) {
    try {
      shields.postMessage(
          JSON.stringify({drm: event, ks: cut(keySystem, 64), d: cut(detail, 120), k: key}));
    } catch (e) {}
  }
  var nav = window.navigator;
  var request = nav && nav.requestMediaKeySystemAccess;
  if (request) {
    nav.requestMediaKeySystemAccess = function (keySystem) {
      return request.apply(nav, arguments).then(function (access) {
        post("access", keySystem, "");
        return access;
      }, function (error) {
        post("denied", keySystem, error && error.name);
        throw error;
      });
    };
  }
  var session = window.MediaKeySession && MediaKeySession.prototype;
  var generate = session && session.generateRequest;
  if (generate) {
    session.generateRequest = function () {
      this.addEventListener("message", function () { post("challenge", "", ""); }, {once: true});
      return generate.apply(this, arguments).catch(function (error) {
        post("fail", "", error && error.name);
        throw error;
      });
    };
  }
  var legacy = window.WebKitMediaKeys && WebKitMediaKeys.prototype;
  var create = legacy && legacy.createSession;
  if (create) {
    legacy.createSession = function () {
      var s = create.apply(this, arguments);
      try {
        s.addEventListener("webkitkeymessage", function () {
          post("challenge", "fps-legacy", "");
        }, {once: true});
        s.addEventListener("webkitkeyerror", function () { post("fail", "fps-legacy", ""); });
      } catch (e) {}
      return s;
    };
  }
})(__QM_REPORT_KEY__);)JS";

// Fixes __qmFp at false for the life of the document: neither the page nor the noise script can
// redefine it. Run after the noise script it would do nothing, since the property would already be
// fixed at true and the error from defineProperty is swallowed.
constexpr std::string_view kFingerprintingOff = R"JS((function () {
  try {
    Object.defineProperty(window, "__qmFp", {value: false, writable: false, configurable: false});
  } catch (e) {}
})();)JS";

}  // namespace

// The noise seed mixes a hash of the host name with a random number, so it changes from load to
// load. About 2 in 100 pixels get the lowest bit of their red value flipped, 200 becoming 201 and
// 201 becoming 200, and every hundredth audio sample moves by at most 0.00000005. The `__qm` mark
// keeps a second read of the same audio array from shifting it again. toDataURL and toBlob export
// a noised copy, leaving the page's canvas as drawn; canvases of 4000000 pixels or more are
// exported unchanged.
std::string_view fingerprint_noise_script() {
  return kFingerprintNoise;
}
namespace {

// `script` has to contain kKeyMark: without it find() gives npos and replace() throws
// std::out_of_range. Only the first mark is replaced, and each reporter holds one, in its closing
// call.
std::string with_key(std::string_view script, std::string_view key) {
  std::string out(script);
  // A key is made of hexadecimal digits; anything else reports with none.
  const bool plain = std::all_of(
      key.begin(), key.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
  // The key lands inside a JavaScript string literal, where a quote or backslash would change the
  // code, hence the digit test. Key "ab12" makes the script end in ("ab12"), while "a-b" gives
  // (""), and the parser then reads an empty key. The length is not checked here, but the parser
  // refuses messages whose key is over 64 characters.
  out.replace(out.find(kKeyMark), kKeyMark.size(), "\"" + std::string(plain ? key : "") + "\"");
  return out;
}

}  // namespace

// Running the script again in the same document returns at its first line, so the key of the first
// run stays in use there.
std::string request_counter_script(std::string_view report_key) {
  return with_key(kRequestCounter, report_key);
}
std::string drm_watcher_script(std::string_view report_key) {
  return with_key(kDrmWatcher, report_key);
}
std::string_view fingerprinting_off_script() {
  return kFingerprintingOff;
}

// `fingerprinting` true means the noise is active. The noise script is added either way and only
// the off switch depends on the flag, so the list holds three scripts or four.
std::vector<platform::PageScript> tab_page_scripts(bool fingerprinting,
                                                   std::string_view report_key) {
  std::vector<platform::PageScript> out;
  // Has to stay ahead of the noise script, which sets __qmFp to true unless it finds it false.
  if (!fingerprinting) out.push_back({std::string(kFingerprintingOff), true});
  out.push_back({std::string(kFingerprintNoise), true});
  // Top frame only: a frame of another site never learns the key.
  out.push_back({request_counter_script(report_key), false});
  out.push_back({drm_watcher_script(report_key), false});
  return out;
}

}  // namespace qm::browser
