// Starts the browser chrome once every area has loaded (chrome-base.js and the area files
// before it): draws the first state, ties the pop-ups to the keyboard and the window, and
// hands the native side window.__B.
(function (C) {
  'use strict';

  if (!C) return;

  function render() {
    C.lang = (C.S.settings && C.S.settings.language) || 'en';
    document.documentElement.lang = C.lang;
    C.renderTabs();
    C.renderToolbar();
    C.renderBookmarks();
    C.renderInfo();
    requestAnimationFrame(C.reportHeight);
  }

  C.$('catcher').addEventListener('mousedown', function (e) {
    e.preventDefault();
    if (C.closePopup()) {
      C.$('url').blur();
      C.endEditing();
    }
  });
  document.addEventListener('keydown', function (e) {
    if (e.key === 'Escape' && C.overlay) {
      if (C.closePopup()) C.endEditing();
    }
  });
  window.addEventListener('resize', function () {
    if (C.overlay === 'sugg') C.placeSuggestions();
    else C.reportHeight();
  });

  var icons = document.querySelectorAll('svg[data-i]');
  for (var i = 0; i < icons.length; i++) C.setIcon(icons[i], icons[i].getAttribute('data-i'));
  document.body.classList.toggle('private', C.privateWindow);

  window.__B = {
    state: function (s) {
      if (!s || typeof s !== 'object') return;
      // The load line belongs to the tab that was active.
      if (s.active !== C.S.active) C.hideProgress();
      C.S = s;
      if (!Array.isArray(s.tabs)) s.tabs = [];
      if (!s.settings || typeof s.settings !== 'object') s.settings = {};
      if (typeof s.private === 'boolean') C.privateWindow = s.private;
      var platform = typeof s.platform === 'string' ? s.platform : '';
      document.body.classList.toggle('private', C.privateWindow);
      document.body.classList.toggle('win', platform.indexOf('win') === 0);
      document.body.classList.toggle('linux', platform.indexOf('linux') >= 0);
      render();
    },
    progress: C.progress,
    focusOmnibox: C.focusOmnibox,
    openFind: C.openFind,
    findNext: function () {
      C.find(false);
    },
    findResult: C.findResult,
    toggleBookmark: C.toggleBookmark,
    openTabSearch: C.openTabSearch,
  };

  render();
  C.call('init').then(function (s) {
    window.__B.state(s);
  }, C.noop);
})(QMC);
