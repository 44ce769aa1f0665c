// The bookmarks page: the tree by folder, adding, editing, moving by drag and drop, removing.
(function () {
  'use strict';
  var $ = function (id) { return document.getElementById(id); };
  var ROOTS = { bar: 'bookmarksBar', other: 'otherBookmarks' };
  var dragged = null;
  var seq = 0;
  var noop = function () {};

  function isRoot(id) { return id === 'bar' || id === 'other'; }
  function folderName(node) {
    return Object.prototype.hasOwnProperty.call(ROOTS, node.id) ? P.t(ROOTS[node.id]) : P.str(node.title);
  }
  function kids(node) { return Array.isArray(node.children) ? node.children : []; }

  function fillFolders(roots) {
    var select = $('folder');
    var keep = select.value;
    while (select.firstChild) select.removeChild(select.firstChild);
    var walk = function (node, depth) {
      if (!node || node.url) return;
      var o = P.el('option', null, '\u00a0\u00a0\u00a0'.repeat(depth) + folderName(node));
      o.value = P.str(node.id);
      select.appendChild(o);
      kids(node).forEach(function (c) { walk(c, depth + 1); });
    };
    roots.forEach(function (r) { walk(r, 0); });
    if (keep) select.value = keep;
    if (select.selectedIndex < 0) select.selectedIndex = 0;
  }

  function move(args) { P.call('bookmark_move', args).then(load, noop); }

  function node(n, parent, index) {
    var id = P.str(n.id);
    var folder = !n.url;
    var r = P.el('div', 'row node ' + (folder ? 'folder' : 'mark'));
    var text = P.el('div', 'grow');
    text.appendChild(P.el('span', 'ellipsis title', folder ? '▸ ' + folderName(n) : P.str(n.title) || P.str(n.url)));
    if (!folder) text.appendChild(P.el('span', 'ellipsis muted small', P.str(n.url)));
    r.appendChild(text);
    if (!isRoot(id)) {
      var edit = P.el('button', 'btn small edit', '✎');
      edit.type = 'button';
      edit.title = P.t('name');
      edit.addEventListener('click', function (e) {
        e.stopPropagation();
        var title = prompt(P.t('name'), P.str(n.title));
        if (title === null) return;
        var url = '';
        if (!folder) url = prompt(P.t('address'), P.str(n.url)) || '';
        P.call('bookmark_edit', { id: id, title: title, url: url }).then(load, noop);
      });
      var remove = P.el('button', 'btn small', P.t('remove'));
      remove.type = 'button';
      remove.addEventListener('click', function (e) {
        e.stopPropagation();
        P.call('bookmark_remove', { id: id }).then(load, noop);
      });
      r.appendChild(edit);
      r.appendChild(remove);
      r.draggable = true;
      r.addEventListener('dragstart', function (e) {
        dragged = id;
        e.dataTransfer.effectAllowed = 'move';
        e.dataTransfer.setData('text/plain', id);
      });
      r.addEventListener('dragend', function () { dragged = null; });
    }
    if (!folder) {
      r.addEventListener('click', function (e) {
        P.open(P.str(n.url), e.ctrlKey || e.metaKey).catch(noop);
      });
    }
    r.addEventListener('dragover', function (e) {
      if (!dragged) return;
      e.preventDefault();
      r.classList.add('over');
    });
    r.addEventListener('dragleave', function () { r.classList.remove('over'); });
    r.addEventListener('drop', function (e) {
      e.preventDefault();
      r.classList.remove('over');
      var what = dragged;
      dragged = null;
      if (!what || what === id) return;
      if (folder) move({ id: what, folder: id });
      else move({ id: what, folder: P.str(parent.id), index: index });
    });
    var box = document.createDocumentFragment();
    box.appendChild(r);
    if (folder && kids(n).length) {
      var inner = P.el('div', 'kids');
      kids(n).forEach(function (c, i) { if (c && typeof c === 'object') inner.appendChild(node(c, n, i)); });
      box.appendChild(inner);
    }
    return box;
  }

  function load() {
    var mine = ++seq;
    return P.call('bookmarks').then(function (roots) {
      if (mine !== seq) return;
      roots = Array.isArray(roots) ? roots.filter(function (r) { return r && typeof r === 'object'; }) : [];
      fillFolders(roots);
      var tree = $('tree');
      while (tree.firstChild) tree.removeChild(tree.firstChild);
      roots.forEach(function (r, i) { tree.appendChild(node(r, null, i)); });
    }, noop);
  }

  $('add').addEventListener('click', function () {
    var url = $('addr').value.trim();
    if (!url) return;
    if (!/^https?:\/\//i.test(url)) url = 'https://' + url;
    P.call('bookmark_add', { folder: $('folder').value, title: $('name').value.trim(), url: url }).then(function () {
      $('name').value = '';
      $('addr').value = '';
      return load();
    }, noop);
  });
  $('addfolder').addEventListener('click', function () {
    var name = prompt(P.t('addFolder'), '');
    if (name === null || !name.trim()) return;
    P.call('bookmark_add', { folder: $('folder').value, title: name.trim() }).then(load, noop);
  });

  P.init().catch(noop).then(load);
})();
