// Start page of the main window: waits until the service answers, then loads the start route.
// The quoted host placeholder below is the service host build setting, written in when the file
// is compiled into the program.
(function () {
  'use strict';
  var SERVICE_ORIGIN = 'https://' + '__SERVICE_HOST__';
  var HOME = '/next/home';
  var PROBE_PATH = '/desktop/latest.json';
  var PROBE_TIMEOUT_MS = 8000;
  var RETRY_MS = 5000;
  var ROUTE_SHAPE =
    /^\/next(?:\/[A-Za-z0-9._~\-\/%]*)?(?:\?[A-Za-z0-9._~\-=&%:@+]*)?(?:#[A-Za-z0-9_\-]*)?$/;

  function startRoute(value) {
    var route = typeof value === 'string' ? value : HOME;
    return route.indexOf('..') < 0 && ROUTE_SHAPE.test(route) ? route : HOME;
  }

  if (typeof module === 'object' && module.exports) {
    module.exports = { startRoute: startRoute };
    return;
  }

  var route = startRoute(window.__QUILLMARK_START__);
  var connecting = document.getElementById('connecting');
  var offline = document.getElementById('offline');
  var probing = false;
  var retryTimer = null;

  function show(panel) {
    connecting.hidden = panel !== connecting;
    offline.hidden = panel !== offline;
  }

  function probe() {
    if (probing) return;
    probing = true;
    var controller = new AbortController();
    var abortTimer = setTimeout(function () {
      controller.abort();
    }, PROBE_TIMEOUT_MS);
    fetch(SERVICE_ORIGIN + PROBE_PATH, {
      mode: 'no-cors',
      cache: 'no-store',
      signal: controller.signal,
    }).then(
      function () {
        // Any answer, even an error status, means the service can be reached.
        clearTimeout(abortTimer);
        clearTimeout(retryTimer);
        location.replace(SERVICE_ORIGIN + route);
      },
      function () {
        clearTimeout(abortTimer);
        probing = false;
        show(offline);
        clearTimeout(retryTimer);
        retryTimer = setTimeout(probe, RETRY_MS);
      }
    );
  }

  function retryNow() {
    show(connecting);
    probe();
  }

  document.getElementById('retry').addEventListener('click', retryNow);
  window.addEventListener('online', retryNow);
  show(connecting);
  probe();
})();
