// Shared script of the stand-in's pages. Pages reach the desktop program only through its
// command entry point, window.__QM_INVOKE__(command, args), which answers with a promise.
(function () {
  'use strict';
  function invoke(command, args) {
    if (typeof window.__QM_INVOKE__ !== 'function') return Promise.reject('not in the desktop program');
    return Promise.resolve(window.__QM_INVOKE__(command, args || {}));
  }

  function show(el, ok, value) {
    el.dataset.state = ok ? 'ok' : 'error';
    el.textContent = ok ? JSON.stringify(value) : 'error: ' + String(value);
  }

  var info = document.getElementById('desktop-info');
  if (info) {
    invoke('desktop_info', {}).then(
      function (v) { show(info, true, v); },
      function (e) { show(info, false, e); }
    );
  }

  // Buttons name a command and its JSON arguments; the answer goes to #result.
  document.addEventListener('click', function (ev) {
    var b = ev.target.closest ? ev.target.closest('[data-command]') : null;
    if (!b) return;
    var out = document.getElementById('result');
    var args;
    try {
      args = JSON.parse(b.getAttribute('data-args') || '{}');
    } catch (e) {
      args = {};
    }
    invoke(b.getAttribute('data-command'), args).then(
      function (v) { if (out) show(out, true, v); },
      function (e) { if (out) show(out, false, e); }
    );
  });

  var notice = document.getElementById('make-notice');
  if (notice) {
    notice.addEventListener('click', function () {
      var n = new Notification('Test notice', { body: 'From the stand-in service', tag: 'mail' });
      n.onclick = function () {
        document.getElementById('result').textContent = 'notice clicked';
      };
    });
  }

  var form = document.getElementById('expense');
  if (form) {
    form.addEventListener('submit', function (ev) {
      ev.preventDefault();
      document.getElementById('result').textContent = 'saved';
    });
  }
})();
