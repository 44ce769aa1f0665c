// The first page of every document view: shows how the document is on its way (to the
// service, to the local host, or while the offline editing pack is prepared).
(function () {
  'use strict';
  var PRODUCT = 'Quillmark Docs';
  var LOCAL_PAGE = /^http:\/\/127\.0\.0\.1:[0-9]+\/desktop\/doc$/;
  var MB = 1048576;

  var cfg = window.__QUILLMARK_DOCWAIT__;
  if (!cfg || typeof cfg !== 'object') cfg = {};
  var name = typeof cfg.name === 'string' ? cfg.name : '';
  var local = cfg.local === true;
  var route = typeof cfg.route === 'string' ? cfg.route : 'server';

  var status = document.getElementById('status');
  var heading = document.getElementById('heading');
  var message = document.getElementById('message');
  var retry = document.getElementById('retry');

  function validLocal(url) {
    return typeof url === 'string' && LOCAL_PAGE.test(url);
  }
  function say(text) { message.textContent = text; }
  function connecting() { say('Connecting to Quillmark\u2026'); }

  function installText(install) {
    switch (install.state) {
      case 'downloading': {
        var total = Number(install.total) || 0;
        var done = Number(install.done) || 0;
        if (total <= 0) return 'Downloading the Offline Editing Pack\u2026';
        return 'Downloading the Offline Editing Pack: ' + Math.round(done / MB) + ' of ' +
            Math.round(total / MB) + ' MB (' + Math.floor(done * 100 / total) + '%)';
      }
      case 'verifying':
        return 'Checking the Offline Editing Pack\u2026';
      case 'error':
        return (typeof install.message === 'string' && install.message ? install.message :
            'The Offline Editing Pack could not be installed.') +
            ' Use File > Offline Editing Pack to try again.';
      case 'missing':
        return 'Choose how to edit this file\u2026';
      default:
        return null;
    }
  }

  if (name) {
    document.title = name + ' \u2014 ' + PRODUCT;
    heading.textContent = 'Opening ' + name;
  }

  window.__qmEngine = function (msg) {
    if (!msg || typeof msg !== 'object') return;
    if (msg.route === 'local') {
      if (validLocal(msg.url)) location.replace(msg.url);
      return;
    }
    if (msg.route === 'server') {
      status.hidden = true;
      connecting();
      return;
    }
    if (msg.route === 'offline') {
      status.textContent = local ?
          'Editing needs an internet connection; your file is safe on disk.' :
          'Editing needs an internet connection; your document is safe in Quillmark.';
      status.hidden = false;
      say(local && msg.pack === false ?
          'To edit files on this computer without a connection, install the Offline Editing ' +
              'Pack (File > Offline Editing Pack) next time you are online. Retrying automatically\u2026' :
          'Quillmark is not reachable right now. Retrying automatically\u2026');
      return;
    }
    var st = msg.status;
    if (st && typeof st === 'object' && st.install && typeof st.install === 'object') {
      var text = installText(st.install);
      if (text !== null) say(text);
    }
  };

  retry.addEventListener('click', connecting);

  if (route === 'local' && validLocal(cfg.local_url)) {
    location.replace(cfg.local_url);
  } else if (route === 'wait') {
    say('Preparing offline editing\u2026');
  } else {
    connecting();
  }
})();
