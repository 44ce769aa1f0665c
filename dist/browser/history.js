// The history page: the visits matching the search, removing them, clearing a time range.
(function () {
  'use strict';
  var $ = function (id) { return document.getElementById(id); };
  var seq = 0;

  function row(visit) {
    var url = P.str(visit.url);
    var r = P.el('div', 'row visit');
    r.tabIndex = 0;
    var src = P.fav(url);
    if (src) {
      var img = P.el('img', 'fav');
      img.alt = '';
      img.hidden = true;
      img.addEventListener('load', function () { img.hidden = false; });
      img.src = src;
      r.appendChild(img);
    }
    var text = P.el('div', 'grow');
    text.appendChild(P.el('span', 'ellipsis', P.str(visit.title) || url));
    text.appendChild(P.el('span', 'ellipsis muted small', url));
    r.appendChild(text);
    r.appendChild(P.el('span', 'when muted small', P.when(Number(visit.last) || 0)));
    var remove = P.el('button', 'btn small', P.t('remove'));
    remove.type = 'button';
    remove.addEventListener('click', function (e) {
      e.stopPropagation();
      P.call('history_delete', { url: url }).then(load, function () {});
    });
    r.appendChild(remove);
    var open = function (e) { P.open(url, e.ctrlKey || e.metaKey).catch(function () {}); };
    r.addEventListener('click', open);
    r.addEventListener('keydown', function (e) { if (e.key === 'Enter' && e.target === r) open(e); });
    return r;
  }

  // Answers may come back out of order while the user types: only the newest one is shown.
  function load() {
    var mine = ++seq;
    return P.call('history', { q: $('q').value, limit: 500 }).then(function (list) {
      if (mine !== seq) return;
      var box = $('list');
      while (box.firstChild) box.removeChild(box.firstChild);
      list = Array.isArray(list) ? list : [];
      if (!list.length) box.appendChild(P.el('div', 'empty', P.t('noHistory')));
      list.forEach(function (v) { if (v && typeof v === 'object') box.appendChild(row(v)); });
    }, function () {});
  }

  $('q').addEventListener('input', load);
  $('clear').addEventListener('click', function () {
    var range = Number($('range').value) || 0;
    P.call('history_clear', { since: range ? Date.now() - range : 0 }).then(load, function () {});
  });

  P.init().catch(function () {}).then(load);
})();
