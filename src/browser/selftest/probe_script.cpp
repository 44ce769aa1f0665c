/*
 * Holds the JavaScript that measures a loaded page for the self-test. It starts a paused video
 * muted, looks for ad player class names every 250 ms, and finally posts one JSON string with its
 * findings under `probe`. The runner reads the probe table 16 s after asking for a probe, so the
 * script's 14 s delay has to stay below that.
 */
#include "browser/selftest/selftest_step_main.h"

namespace qm::browser::selftest {

// An ad marker seen in any sample keeps `ytAdSeen` true, even if the ad is gone by the time of the
// report. An ad slot counts as visible only when it is more than 20 pixels both wide and high, and
// nested matches count separately. `kb` is a lower bound, as browsers give a transfer size of 0
// for cached entries and for other origins that do not share their timing; 1,536 bytes are
// reported as 2. The sign-in test wants whole words, so "Sign into" does not match.
const std::string& probe_script() {
  // Reports after 14 s what the page loaded and shows; only where "qmshields" exists.
  static const std::string script = R"js((function () {
  var channel = window.webkit && window.webkit.messageHandlers &&
      window.webkit.messageHandlers.qmshields;
  if (!channel) return;
  var video = document.querySelector("video");
  if (video && video.paused) {
    try {
      video.muted = true;
      var started = video.play();
      if (started && started.catch) started.catch(function () {});
    } catch (e) {}
  }
  var adMarkers = ["ad-showing", "ad-interrupting", "ytp-ad-player-overlay", "video-ads"];
  var adSeen = false;
  var watch = setInterval(function () {
    for (var i = 0; i < adMarkers.length; i++) {
      if (document.getElementsByClassName(adMarkers[i]).length) adSeen = true;
    }
  }, 250);
  setTimeout(function () {
    clearInterval(watch);
    var entries = performance.getEntriesByType("resource");
    var bytes = 0, hosts = {};
    for (var i = 0; i < entries.length; i++) {
      bytes += entries[i].transferSize || 0;
      try { hosts[new URL(entries[i].name).hostname] = true; } catch (e) {}
    }
    var slots = document.querySelectorAll(
        'ins.adsbygoogle, div[id^="div-gpt-ad"], div[id^="google_ads"],' +
        ' iframe[src*="doubleclick.net"], iframe[src*="googlesyndication.com"],' +
        ' [class*="advertisement"], [id*="advertisement"], [class^="ad-"], [id^="ad-"],' +
        ' [class*="ads-"], [id*="ads-"]');
    var visible = 0;
    for (var j = 0; j < slots.length; j++) {
      var box = slots[j].getBoundingClientRect();
      if (box.height > 20 && box.width > 20) visible++;
    }
    var body = document.body ? document.body.innerText || "" : "";
    var fps = false;
    try {
      fps = !!(window.WebKitMediaKeys && WebKitMediaKeys.isTypeSupported &&
               WebKitMediaKeys.isTypeSupported("com.apple.fps.1_0", "video/mp4"));
    } catch (e) {}
    var v = document.querySelector("video");
    channel.postMessage(JSON.stringify({probe: {
      title: document.title,
      url: location.href,
      text: body.length,
      requests: entries.length,
      kb: Math.round(bytes / 1024),
      hosts: Object.keys(hosts).length,
      adSlotsVisible: visible,
      video: !!v,
      videoTime: v ? v.currentTime : null,
      videoPaused: v ? v.paused : null,
      ytAdSeen: adSeen,
      sharedCookie: document.cookie.indexOf("qm_selftest=shared") >= 0,
      signInShown: /(^|[^A-Za-z])Sign in([^A-Za-z]|$)/.test(body),
      avatar: !!document.querySelector('[class*="avatar"], [id*="avatar"], img[alt*="avatar" i]'),
      mse: "MediaSource" in window,
      eme: typeof navigator.requestMediaKeySystemAccess === "function",
      legacyFps: fps
    }}));
  }, 14000);
})();)js";
  // The string is built once, on the first call, and the reference stays valid until static
  // objects are destroyed at exit.
  return script;
}

}  // namespace qm::browser::selftest
