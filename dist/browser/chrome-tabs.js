// The chrome's tab strip: the tabs, activating and closing them by mouse, their menu, dragging
// them into a new order, and the free strip that moves the window.
(function (C) {
  'use strict';

  if (!C) return;

  var tabsEl = C.$('tabs');
  var strip = C.$('tabstrip');
  var dragId = null;
  var closePress = null; // {id, middle}

  C.renderTabs = function () {
    while (tabsEl.firstChild) tabsEl.removeChild(tabsEl.firstChild);
    (C.S.tabs || []).forEach(function (tab) {
      var internal = QMB.internalName(tab.url);
      var label = C.tabLabel(tab);
      var e = C.el('div', 'tab');
      e.setAttribute('role', 'tab');
      e.dataset.id = tab.id;
      e.draggable = true;
      C.title(e, 'tab:' + tab.id, label);
      if (tab.id === C.S.active) e.classList.add('active');
      if (tab.pinned) e.classList.add('pinned');
      e.setAttribute('aria-selected', tab.id === C.S.active ? 'true' : 'false');
      var ic = null;
      if (tab.loading && !internal) ic = C.el('span', 'spin');
      else if (internal) {
        ic = C.el('img', 'fav');
        ic.alt = '';
        ic.src = 'mark.svg';
      } else ic = C.favicon(tab.url);
      if (ic) e.appendChild(ic);
      e.appendChild(C.el('span', 'label', label));
      var x = C.el('button', 'x');
      x.type = 'button';
      x.appendChild(C.icon('x'));
      C.tip(x, 'closeTab');
      e.appendChild(x);
      tabsEl.appendChild(e);
    });
  };

  function tabElement(id) {
    var all = tabsEl.querySelectorAll('.tab');
    for (var i = 0; i < all.length; i++) if (all[i].dataset.id === id) return all[i];
    return null;
  }

  tabsEl.addEventListener('mousedown', function (e) {
    var tab = e.target.closest('.tab');
    if (!tab || e.button !== 0 || e.target.closest('.x')) return;
    C.send('activate', { id: tab.dataset.id });
  });
  tabsEl.addEventListener('contextmenu', function (e) {
    var tabEl = e.target.closest('.tab');
    var tab = tabEl && C.tabById(tabEl.dataset.id);
    if (!tab) return;
    e.preventDefault();
    C.openTabMenu(tab, e.clientX, e.clientY, tabEl);
  });

  // On the document in the capture phase, so that a re-render between press and release
  // (a state push replaces every tab element) does not lose the close.
  document.addEventListener(
    'mousedown',
    function (e) {
      closePress = null;
      var tab = e.target.closest && e.target.closest('.tab');
      if (!tab || !tabsEl.contains(tab)) return;
      if (e.button === 0 && e.target.closest('.x')) closePress = { id: tab.dataset.id, middle: false };
      else if (e.button === 1) {
        e.preventDefault();
        closePress = { id: tab.dataset.id, middle: true };
      }
    },
    true
  );
  document.addEventListener(
    'mouseup',
    function (e) {
      var press = closePress;
      closePress = null;
      if (!press || e.button !== (press.middle ? 1 : 0)) return;
      var tab = e.target.closest && e.target.closest('.tab');
      if (!tab || tab.dataset.id !== press.id) return;
      if (!press.middle && !e.target.closest('.x')) return;
      C.send('close_tab', { id: press.id });
    },
    true
  );

  window.__qmTestClose = function (id, how, tries) {
    var middle = how === 'middle';
    var target = function () {
      var tab = tabElement(id);
      return tab && (middle ? tab : tab.querySelector('.x'));
    };
    var press = target();
    if (!press) {
      // A tab opened a moment ago is drawn with the next state, which a busy machine delays:
      // look again for ten seconds.
      var n = tries || 0;
      if (n < 200) setTimeout(function () { window.__qmTestClose(id, how, n + 1); }, 50);
      return false;
    }
    var init = { bubbles: true, cancelable: true, button: middle ? 1 : 0, buttons: middle ? 4 : 1 };
    press.dispatchEvent(new MouseEvent('mousedown', init));
    C.renderTabs();
    var release = target();
    if (!release) return false;
    init.buttons = 0;
    release.dispatchEvent(new MouseEvent('mouseup', init));
    return true;
  };

  function clearDrop() {
    tabsEl.classList.remove('dropend');
    var marked = tabsEl.querySelectorAll('.drop');
    for (var i = 0; i < marked.length; i++) marked[i].classList.remove('drop');
  }
  strip.addEventListener('dragstart', function (e) {
    var tab = e.target.closest && e.target.closest('.tab');
    if (!tab) return;
    dragId = tab.dataset.id;
    e.dataTransfer.effectAllowed = 'move';
    e.dataTransfer.setData('text/plain', dragId);
  });
  strip.addEventListener('dragover', function (e) {
    if (!dragId) return;
    e.preventDefault();
    e.dataTransfer.dropEffect = 'move';
    clearDrop();
    var tab = e.target.closest('.tab');
    if (tab) {
      if (tab.dataset.id !== dragId) tab.classList.add('drop');
    } else if (!tabsEl.contains(e.target)) {
      tabsEl.classList.add('dropend');
    }
  });
  strip.addEventListener('dragleave', function (e) {
    if (!strip.contains(e.relatedTarget)) clearDrop();
  });
  strip.addEventListener('drop', function (e) {
    if (!dragId) return;
    e.preventDefault();
    var id = dragId;
    dragId = null;
    clearDrop();
    var tab = e.target.closest('.tab');
    if (tab) {
      if (tab.dataset.id === id) return;
      var index = Array.prototype.indexOf.call(tabsEl.children, tab);
      C.send('move', { id: id, to: index });
    } else if (!tabsEl.contains(e.target)) {
      C.send('move', { id: id, to: 999 });
    }
  });
  strip.addEventListener('dragend', function () {
    dragId = null;
    clearDrop();
  });

  // The free strip: one press drags the window, a double click toggles full screen.
  C.$('dragfill').addEventListener('mousedown', function (e) {
    if (e.button === 0 && e.detail === 1) C.send('drag');
  });
  C.$('dragfill').addEventListener('dblclick', function () {
    C.send('fullscreen');
  });
  C.$('newtab').addEventListener('click', function () { C.send('new_tab'); });
  C.$('tabsearch').addEventListener('click', function () { C.openTabSearch(); });
})(QMC);
