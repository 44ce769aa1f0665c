// The downloads page: the list with each entry's state and its buttons, refreshed by the host.
(function () {
  'use strict';
  var seq = 0;
  // Why a download never began: refused, with nothing on disk to open or retry.
  var NOTES = { downloadBlocked: 1, downloadNoName: 1 };

  // send runs the button's op and answers its promise; with reload the list is drawn again after.
  function button(key, send, reload) {
    var b = P.el('button', 'btn small', P.t(key));
    b.type = 'button';
    b.addEventListener('click', function () {
      var done = send();
      if (reload) done.then(load, function () {});
      else done.catch(function () {});
    });
    return b;
  }

  function row(d) {
    var id = P.str(d.id);
    var url = P.str(d.url);
    var state = P.str(d.state);
    var status;
    if (state === 'progress') {
      status = P.t('downloading') + ' · ' + QMB.fmtBytes(d.bytes);
      if (Number(d.total) > 0) status += ' / ' + QMB.fmtBytes(d.total);
    } else if (state === 'done') {
      status = QMB.fmtBytes(d.bytes) + ' · ' + P.t('done');
    } else if (Object.prototype.hasOwnProperty.call(NOTES, P.str(d.note))) {
      status = P.t(P.str(d.note));
    } else {
      status = P.t('failed');
    }
    var r = P.el('div', 'row dl');
    var text = P.el('div', 'grow');
    text.appendChild(P.el('span', 'ellipsis', P.str(d.name)));
    text.appendChild(P.el('span', 'ellipsis muted small', status + ' · ' + url));
    if (state === 'progress') text.appendChild(P.el('div', 'bar'));
    r.appendChild(text);
    var actions = P.el('div', 'actions');
    if (state === 'done') {
      actions.appendChild(button('open', function () { return P.call('download_open', { id: id }); }, false));
      actions.appendChild(button('showInFinder', function () { return P.call('download_reveal', { id: id }); }, false));
    }
    if (state !== 'progress' && state !== 'done' && !d.note && /^https?:/i.test(url)) {
      actions.appendChild(button('retry', function () { return P.call('download_retry', { id: id }); }, true));
    }
    if (state !== 'progress') {
      actions.appendChild(button('remove', function () { return P.call('download_remove', { id: id }); }, true));
    }
    r.appendChild(actions);
    return r;
  }

  function load() {
    var mine = ++seq;
    return P.call('downloads').then(function (list) {
      if (mine !== seq) return;
      var box = document.getElementById('list');
      while (box.firstChild) box.removeChild(box.firstChild);
      list = Array.isArray(list) ? list : [];
      if (!list.length) box.appendChild(P.el('div', 'empty', P.t('noDownloads')));
      list.forEach(function (d) { if (d && typeof d === 'object') box.appendChild(row(d)); });
    }, function () {});
  }

  // The host calls this whenever a download changes.
  window.__page.refresh = load;
  P.init().catch(function () {}).then(load);
})();
