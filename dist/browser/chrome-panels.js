// The chrome's panels: placing a panel under its button or at the mouse, the main menu, the tab
// menu, bookmark folders and tab search.
(function (C) {
  'use strict';

  if (!C) return;

  var panel = C.$('panel');
  var el = C.el;
  var t = C.t;
  var send = C.send;

  function placePanel(anchor, alignRight) {
    var r = anchor.getBoundingClientRect();
    var w = panel.offsetWidth;
    var left = alignRight ? r.right - w : r.left;
    left = Math.min(left, window.innerWidth - 6 - w);
    panel.style.left = Math.max(6, left) + 'px';
    panel.style.top = r.bottom + 4 + 'px';
  }

  // A panel under anchor, or at the point at (anchor then only the element it belongs to).
  C.showPanel = function (cls, build, anchor, alignRight, at) {
    C.openPopup('panel', function () {
      panel.className = 'pop ' + cls;
      build(panel);
      panel.hidden = false;
      if (at) {
        var w = panel.offsetWidth;
        var h = panel.offsetHeight;
        panel.style.left = Math.max(6, Math.min(at.x, window.innerWidth - 6 - w)) + 'px';
        panel.style.top = Math.max(6, Math.min(at.y, window.innerHeight - 6 - h)) + 'px';
      } else {
        placePanel(anchor, alignRight);
      }
    }, anchor);
  };

  function menuRow(text, hint, action) {
    var r = el('div', 'row');
    r.setAttribute('role', 'menuitem');
    r.appendChild(el('span', 'text', text));
    if (hint) r.appendChild(el('span', 'hint', hint));
    r.addEventListener('click', function () {
      C.closePopup();
      action();
    });
    return r;
  }

  function modKey() {
    return /^mac/.test(C.S.platform || '') ? '⌘' : 'Ctrl+';
  }

  C.openMenu = function () {
    var mod = modKey();
    C.showPanel(
      'menu',
      function (p) {
        p.appendChild(menuRow(t('newTab'), mod + 'T', function () { send('new_tab'); }));
        p.appendChild(menuRow(t('menuNewWindow'), mod + 'N', function () { send('new_window', { private: false }); }));
        p.appendChild(menuRow(t('menuPrivate'), mod + '⇧N', function () { send('new_window', { private: true }); }));
        p.appendChild(el('div', 'sep'));
        p.appendChild(menuRow(t('menuHistory'), mod + 'Y', function () { send('open_page', { page: 'history' }); }));
        p.appendChild(menuRow(t('menuBookmarks'), '', function () { send('open_page', { page: 'bookmarks' }); }));
        p.appendChild(menuRow(t('menuDownloads'), '', function () { send('open_page', { page: 'downloads' }); }));
        if (C.S.closed === true) {
          p.appendChild(menuRow(t('menuReopen'), mod + '⇧T', function () { send('reopen'); }));
        }
        p.appendChild(el('div', 'sep'));
        p.appendChild(menuRow(t('menuFind'), mod + 'F', C.openFind));
        var zoom = el('div', 'row');
        zoom.appendChild(el('span', 'text', t('menuZoom')));
        var z = el('span', 'zoom');
        [['−', -0.1], ['100%', 0], ['+', 0.1]].forEach(function (b) {
          var btn = el('button', null, b[0]);
          btn.type = 'button';
          btn.addEventListener('click', function () {
            send('zoom', { delta: b[1] });
          });
          z.appendChild(btn);
        });
        zoom.appendChild(z);
        p.appendChild(zoom);
        p.appendChild(menuRow(t('menuPrint'), mod + 'P', function () { send('print'); }));
        p.appendChild(menuRow(t('menuFullscreen'), '', function () { send('fullscreen'); }));
        p.appendChild(menuRow(t('menuSource'), '', function () { send('view_source'); }));
        p.appendChild(menuRow(t('menuDevtools'), '', function () { send('devtools'); }));
        p.appendChild(el('div', 'sep'));
        // No key opens the settings, so the row shows none.
        p.appendChild(menuRow(t('menuSettings'), '', function () { send('open_page', { page: 'settings' }); }));
      },
      C.$('menu'),
      true
    );
  };

  C.openTabMenu = function (tab, x, y, tabEl) {
    C.showPanel(
      'tabmenu',
      function (p) {
        var id = tab.id;
        p.appendChild(menuRow(t(tab.pinned ? 'unpin' : 'pin'), '', function () { send('pin', { id: id }); }));
        p.appendChild(menuRow(t('reload'), '', function () { send('reload', { id: id }); }));
        p.appendChild(
          menuRow(t('menuNewWindow'), '', function () {
            // The tab moves to a new window of its own kind; it closes here only once that
            // window was asked for, so a failure loses nothing.
            C.call('new_window', { private: C.privateWindow, url: tab.url }).then(function () {
              send('close_tab', { id: id });
            }, C.noop);
          })
        );
        p.appendChild(menuRow(t('closeTab'), '', function () { send('close_tab', { id: id }); }));
        if ((C.S.tabs || []).length > 1) {
          p.appendChild(menuRow(t('closeOthers'), '', function () { send('close_others', { id: id }); }));
        }
      },
      tabEl,
      false,
      { x: x, y: y }
    );
  };

  C.openFolder = function (folder, anchor) {
    C.showPanel(
      'folder',
      function (p) {
        var children = Array.isArray(folder.children) ? folder.children : [];
        if (!children.length) p.appendChild(el('div', 'row', '—'));
        children.forEach(function (node) {
          if (node.url) {
            var r = menuRow(node.title || node.url, '', function () {
              send('navigate', { input: node.url });
            });
            r.title = node.url;
            r.insertBefore(C.favicon(node.url, C.icon('site')), r.firstChild);
            p.appendChild(r);
          } else {
            var sub = menuRow((node.title || '') + ' ›', '', function () {
              setTimeout(function () {
                C.openFolder(node, anchor);
              }, 50);
            });
            sub.insertBefore(C.icon('folder'), sub.firstChild);
            p.appendChild(sub);
          }
        });
      },
      anchor,
      false
    );
  };

  C.openTabSearch = function () {
    C.showPanel(
      'tabsearch',
      function (p) {
        var input = el('input', 'filter');
        input.type = 'text';
        input.placeholder = t('tabSearch');
        input.spellcheck = false;
        var list = el('div');
        p.appendChild(input);
        p.appendChild(list);
        var matches = [];
        var fill = function () {
          var q = input.value.toLowerCase();
          matches = (C.S.tabs || []).filter(function (tab) {
            return (tab.title || '').toLowerCase().indexOf(q) >= 0 || (tab.url || '').toLowerCase().indexOf(q) >= 0;
          });
          while (list.firstChild) list.removeChild(list.firstChild);
          matches.forEach(function (tab) {
            var internal = QMB.internalName(tab.url);
            var text = tab.title || (internal ? C.pageLabel(internal) : QMB.pretty(tab.url));
            var host = internal ? '' : QMB.display(tab.url).host;
            list.appendChild(menuRow(text, host, function () { send('activate', { id: tab.id }); }));
          });
        };
        input.addEventListener('input', fill);
        input.addEventListener('keydown', function (e) {
          if (e.key === 'Enter' && matches.length) {
            var id = matches[0].id;
            C.closePopup();
            send('activate', { id: id });
          } else if (e.key === 'Escape') {
            // The search is left: the keyboard goes back to the page.
            e.stopPropagation();
            C.closePopup();
            send('focus_tab');
          }
        });
        fill();
        setTimeout(function () {
          input.focus();
        }, 30);
      },
      C.$('tabsearch'),
      true
    );
  };

  C.$('menu').addEventListener('click', function () { C.openMenu(); });
})(QMC);
