// The offline editing pack window: shows the pack's state and the engine mode, and sends the
// user's choices as engine actions. The native side pushes each new status through
// window.__qmPack; the page also asks for it again 700 ms after each answer.
(function () {
  'use strict';
  var invoke = window.__QM_INVOKE__;
  if (typeof invoke !== 'function') return;

  var MB = 1048576;
  var $ = function (id) { return document.getElementById(id); };

  function mb(bytes) { return Math.round(bytes / MB) + ' MB'; }
  function num(v) { return typeof v === 'number' && isFinite(v) && v >= 0 ? v : 0; }

  // What the status box shows for a status: state line and its colour, detail line, the bar
  // (null: hidden, else its percentage) and the visible buttons.
  function view(status) {
    var install = status.install || {};
    switch (install.state) {
      case 'installed': {
        var detail = 'Version ' + status.version;
        if (num(status.installed_bytes) !== 0) detail += ' \u00b7 ' + mb(status.installed_bytes) + ' on disk';
        if (status.running === 'ready') detail += ' \u00b7 running';
        else if (status.running === 'starting') detail += ' \u00b7 starting';
        return { state: 'Installed', tone: 'ok', detail: detail, bar: null, buttons: ['remove'] };
      }
      case 'downloading': {
        var done = num(install.done), total = num(install.total);
        if (total > 0) {
          var pct = Math.floor(100 * done / total);
          return { state: 'Downloading\u2026', tone: '', bar: pct, buttons: ['cancel'],
            detail: mb(done) + ' of ' + mb(total) + ' (' + pct + '%)' };
        }
        return { state: 'Downloading\u2026', tone: '', detail: 'Starting the download\u2026', bar: 0,
          buttons: ['cancel'] };
      }
      case 'verifying':
        return { state: 'Checking the download\u2026', tone: '', detail: '', bar: 100, buttons: [] };
      case 'error':
        return { state: 'Not installed', tone: 'bad', bar: null, buttons: ['install'],
          label: 'Try Again',
          detail: typeof install.message === 'string' && install.message ? install.message :
              'The download failed.' };
      case 'unsupported':
        return { state: 'Not available', tone: 'bad', bar: null, buttons: [],
          detail: typeof install.message === 'string' ? install.message : '' };
      default:
        return { state: 'Not installed', tone: '', bar: null, buttons: ['install'],
          label: 'Download Pack', detail: 'About 440 MB download, about 450 MB on disk.' };
    }
  }

  function render(status) {
    if (!status || typeof status !== 'object' || !status.install) return;
    var v = view(status);
    $('state').textContent = v.state;
    $('state').className = v.tone;
    $('detail').textContent = v.detail;
    $('bar').hidden = v.bar === null;
    $('fill').style.width = (v.bar === null ? 0 : Math.min(100, Math.max(0, v.bar))) + '%';
    ['install', 'cancel', 'remove'].forEach(function (b) {
      $(b).hidden = v.buttons.indexOf(b) < 0;
    });
    if (v.label) $('install').textContent = v.label;
    var unsupported = status.install.state === 'unsupported';
    $('mode-local').checked = status.mode === 'local';
    $('mode-server').checked = status.mode === 'server';
    $('mode-local').disabled = unsupported;
    $('local-label').className = unsupported ? 'disabled' : '';
  }

  var timer = null;
  function again() {
    clearTimeout(timer);
    timer = setTimeout(poll, 700);
  }
  function call(name, args) {
    var answer;
    try {
      answer = Promise.resolve(invoke(name, args));
    } catch (e) {
      answer = Promise.reject(e);
    }
    return answer.then(render, function () {}).then(again);
  }
  function poll() { return call('engine_status', {}); }
  function act(action) { return call('engine_action', { action: action }); }

  window.__qmPack = render;
  $('install').addEventListener('click', function () { act('install'); });
  $('cancel').addEventListener('click', function () { act('cancel'); });
  // The native side asks the user first, in a dialog of the program's own.
  $('remove').addEventListener('click', function () { act('ask_remove'); });
  $('mode-local').addEventListener('change', function () {
    if ($('mode-local').checked) act('use_local');
  });
  $('mode-server').addEventListener('change', function () {
    if ($('mode-server').checked) act('use_server');
  });
  $('close').addEventListener('click', function () { act('close'); });
  poll();
})();
