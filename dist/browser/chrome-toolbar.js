// The chrome's toolbar and the bars below it: the buttons around the omnibox, the bookmarks
// bar, the info bar's questions and the load line.
(function (C) {
  'use strict';

  if (!C) return;

  var HIDE_PROGRESS_MS = 250;
  var DOC_EXTS = /\.(pdf|docx?|xlsx?|pptx?|odt|ods|odp)$/i;

  var $ = C.$;
  var t = C.t;
  var tip = C.tip;
  var send = C.send;
  var progressEl = $('progress');
  var progressTimer = null;
  var downloadsRunning = 0;
  // A download ended since this window last showed the downloads page: a quick one would
  // otherwise leave no sign that it finished.
  var downloadsUnseen = false;

  function isDocFile(u) {
    if (!C.isFile(u)) return false;
    var path = u.replace(/[?#].*$/, '');
    try {
      path = decodeURIComponent(path);
    } catch (e) {
      // a broken escape stays as it is
    }
    return DOC_EXTS.test(path);
  }

  C.renderToolbar = function () {
    var tab = C.activeTab();
    var u = tab ? tab.url || '' : '';
    var d = QMB.display(u);
    C.renderOmnibox(tab, d);

    var lock = $('lock');
    lock.classList.remove('secure', 'insecure');
    if (d.internal) {
      C.setIcon($('lockIcon'), 'search');
      lock.removeAttribute('title');
      lock.removeAttribute('aria-label');
    } else if (d.secure && !(tab && tab.failed)) {
      // A failed load shows the engine's error line, which no certificate vouches for.
      C.setIcon($('lockIcon'), 'lock');
      lock.classList.add('secure');
      tip(lock, 'secure');
    } else {
      C.setIcon($('lockIcon'), 'warn');
      if (d.http) lock.classList.add('insecure');
      tip(lock, 'insecure');
    }

    var loading = !!(tab && tab.loading);
    C.setIcon($('reloadIcon'), loading ? 'stop' : 'reload');
    tip($('reload'), loading ? 'stop' : 'reload');

    var star = $('star');
    star.hidden = !!d.internal || C.isFile(u) || !u;
    star.classList.toggle('on', C.S.bookmarked === true);
    tip(star, C.S.bookmarked === true ? 'bookmarked' : 'bookmark');

    var off = C.S.level === 'off';
    var n = tab ? (Number(tab.ads) || 0) + (Number(tab.trackers) || 0) : 0;
    $('count').textContent = off || n <= 0 ? '' : n > 99 ? '99+' : String(n);
    var shield = $('shield');
    shield.classList.toggle('off', off);
    shield.hidden = !!d.internal || C.isFile(u);
    tip(shield, 'shields');

    var docs = $('editdocs');
    docs.hidden = !isDocFile(u);
    docs.textContent = t('openInDocs');

    renderDownloads(tab);
    tip($('back'), 'back');
    tip($('fwd'), 'forward');
    tip($('newtab'), 'newTab');
    tip($('tabsearch'), 'tabSearch');
    tip($('menu'), 'menu');

    var badge = $('privbadge');
    badge.hidden = !C.privateWindow;
    $('privtext').textContent = t('private');
    badge.title = t('privateNote');

    C.renderFind();
  };

  // The downloads button: with its spinner while downloads run, then lit until the downloads
  // page has been the active tab.
  function renderDownloads(tab) {
    var running = Math.max(0, Number(C.S.downloads_active) || 0);
    if (running < downloadsRunning) downloadsUnseen = true;
    downloadsRunning = running;
    if (tab && QMB.internalName(tab.url) === 'downloads') downloadsUnseen = false;
    var dl = $('dl');
    dl.hidden = !running && !downloadsUnseen;
    dl.classList.toggle('done', !running);
    tip(dl, 'downloads');
  }

  C.renderBookmarks = function () {
    var bm = $('bmbar');
    while (bm.firstChild) bm.removeChild(bm.firstChild);
    var children = C.S.bar && Array.isArray(C.S.bar.children) ? C.S.bar.children : [];
    bm.hidden = !(C.S.settings && C.S.settings.bookmarks_bar === true) || children.length === 0;
    if (bm.hidden) return;
    children.forEach(function (node) {
      var b = C.el('button', 'bm');
      b.type = 'button';
      C.title(b, 'bm:' + node.id, node.url || node.title || '');
      if (node.url) {
        var f = C.favicon(node.url);
        if (f) b.appendChild(f);
      } else {
        b.appendChild(C.icon('folder'));
      }
      b.appendChild(C.el('span', null, node.title || node.url || ''));
      b.addEventListener('click', function (e) {
        if (!node.url) return C.openFolder(node, b);
        if (e.ctrlKey || e.metaKey) send('new_tab', { url: node.url });
        else send('navigate', { input: node.url });
      });
      bm.appendChild(b);
    });
  };

  C.renderInfo = function () {
    var tab = C.activeTab();
    var prompt = tab && tab.prompt && typeof tab.prompt === 'object' ? tab.prompt : null;
    $('infobar').hidden = !prompt;
    if (!prompt) return;
    var site = typeof prompt.site === 'string' ? prompt.site : '';
    var kind = typeof prompt.kind === 'string' ? prompt.kind : '';
    if (kind === 'drm') {
      $('infotext').textContent = t('drmText');
      $('infoallow').textContent = t('openSafari');
      $('infoblock').textContent = t('dismiss');
    } else {
      $('infotext').textContent = site + ' ' + t('wantsTo') + ' ' + t(kind);
      $('infoallow').textContent = t('allow');
      $('infoblock').textContent = t('block');
    }
  };

  function answerPrompt(allow) {
    var tab = C.activeTab();
    var prompt = tab && tab.prompt;
    if (!prompt) return;
    send('perm_answer', { site: prompt.site, kind: prompt.kind, allow: allow });
  }

  C.toggleBookmark = function () {
    var tab = C.activeTab();
    if (tab && C.isHttp(tab.url)) send('bookmark_toggle', { url: tab.url, title: tab.title || '' });
  };

  C.hideProgress = function () {
    clearTimeout(progressTimer);
    progressTimer = null;
    progressEl.hidden = true;
    progressEl.style.width = '0';
  };

  C.progress = function (id, p) {
    if (id !== C.S.active || typeof p !== 'number' || p !== p) return;
    clearTimeout(progressTimer);
    progressTimer = null;
    progressEl.hidden = false;
    if (p >= 1) {
      progressEl.style.width = '100%';
      progressTimer = setTimeout(C.hideProgress, HIDE_PROGRESS_MS);
    } else {
      progressEl.style.width = Math.max(8, Math.round(p * 100)) + '%';
    }
  };

  $('back').addEventListener('click', function () { send('back'); });
  $('fwd').addEventListener('click', function () { send('forward'); });
  $('reload').addEventListener('click', function () {
    var tab = C.activeTab();
    if (tab && tab.loading) send('stop');
    else send('reload');
  });
  $('star').addEventListener('click', function () { C.toggleBookmark(); });
  $('editdocs').addEventListener('click', function () { send('open_in_docs', {}); });
  $('dl').addEventListener('click', function () { send('open_page', { page: 'downloads' }); });
  $('infoallow').addEventListener('click', function () { answerPrompt(true); });
  $('infoblock').addEventListener('click', function () { answerPrompt(false); });
})(QMC);
