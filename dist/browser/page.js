// Shared by the browser's internal pages: `P`, their one way to the native side (browser_page
// ops), the page language and small helpers. The quoted host placeholder below is the service
// host build setting, written in when the file is compiled into the program.
(function () {
  'use strict';

  var LANG_MARK = /(?:^|;)qmlang=(en|ne|hi)(?=;|$)/;
  var LOCALES = { ne: 'ne-NP', hi: 'hi-IN' };

  // A private window keeps its language choice in the tab's window.name only.
  function marker() {
    var m = LANG_MARK.exec(typeof window.name === 'string' ? window.name : '');
    return m ? m[1] : null;
  }

  function fillTexts() {
    document.documentElement.lang = P.lang;
    var nodes = document.querySelectorAll('[data-t]');
    for (var i = 0; i < nodes.length; i++) nodes[i].textContent = P.t(nodes[i].getAttribute('data-t'));
    nodes = document.querySelectorAll('[data-ph]');
    for (var j = 0; j < nodes.length; j++) nodes[j].placeholder = P.t(nodes[j].getAttribute('data-ph'));
  }

  var P = {
    lang: 'en',
    settings: null,
    service: 'https://' + '__SERVICE_HOST__',

    call: function (op, args) {
      var invoke = window.__QM_INVOKE__;
      if (typeof invoke !== 'function') return Promise.reject('no ipc');
      try {
        return Promise.resolve(invoke('browser_page', { op: op, args: args === undefined ? null : args }));
      } catch (e) {
        return Promise.reject(String(e));
      }
    },

    t: function (key) {
      return QMB.t(P.lang, key);
    },

    el: function (tag, cls, text) {
      var e = document.createElement(tag);
      if (cls) e.className = cls;
      if (text !== null && text !== undefined) e.textContent = text;
      return e;
    },

    // Only https icons: the page policy loads no other images from outside.
    fav: function (u) {
      try {
        var parsed = new URL(u);
        return parsed.protocol === 'https:' ? parsed.origin + '/favicon.ico' : '';
      } catch (e) {
        return '';
      }
    },

    init: function () {
      return P.call('settings').then(
        function (answer) {
          P.settings = answer;
          var s = (answer && answer.settings) || {};
          P.lang = typeof s.language === 'string' && s.language ? s.language : 'en';
          if (answer && answer.private === true && marker()) P.lang = marker();
          fillTexts();
          return answer;
        },
        function (err) {
          fillTexts();
          throw err;
        }
      );
    },

    // Switches the language and reloads; a private window keeps the choice in this tab only.
    setLang: function (code) {
      return P.call('set_lang', { lang: code }).then(function (answer) {
        if (answer && answer.stored === false) window.name = 'qmlang=' + code;
        location.reload();
      });
    },

    langSwitch: function (box) {
      while (box.firstChild) box.removeChild(box.firstChild);
      box.setAttribute('role', 'group');
      box.setAttribute('aria-label', 'Language');
      [['en', 'EN'], ['ne', 'ने'], ['hi', 'हि']].forEach(function (l) {
        var b = P.el('button', l[0] === P.lang ? 'on' : null, l[1]);
        b.type = 'button';
        b.lang = l[0];
        b.setAttribute('aria-pressed', l[0] === P.lang ? 'true' : 'false');
        b.addEventListener('click', function () {
          if (l[0] !== P.lang) P.setLang(l[0]).catch(function () {});
        });
        box.appendChild(b);
      });
    },

    open: function (url, newtab) {
      return P.call('open', { url: url, newtab: !!newtab });
    },

    when: function (ms) {
      return new Date(ms).toLocaleString(
        Object.prototype.hasOwnProperty.call(LOCALES, P.lang) ? LOCALES[P.lang] : undefined
      );
    },

    // Text of a value from outside that should be text: strings and numbers, else nothing.
    str: function (v) {
      return typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '';
    },
  };

  window.P = P;
  window.__page = window.__page || {};
})();
