// The tab bar of a tabbed document window: draws the tabs the native side sends through
// window.__QM_TABS__.render and sends the person's clicks back as tab commands.
(function () {
  'use strict';
  var bar = document.getElementById('bar');

  // Failures change nothing the person could act on: they are dropped.
  function send(command, args) {
    try {
      Promise.resolve(window.__QM_INVOKE__(command, args)).catch(function () {});
    } catch (e) { /* no entry point */ }
  }

  function tab(t) {
    var title = typeof t.title === 'string' ? t.title : '';
    var el = document.createElement('div');
    el.className = t.dirty ? 'tab dirty' : 'tab';
    el.setAttribute('role', 'tab');
    el.setAttribute('aria-selected', t.active ? 'true' : 'false');
    el.tabIndex = t.active ? 0 : -1;
    el.title = title;
    var label = document.createElement('span');
    label.className = 'title';
    label.textContent = title;
    var close = document.createElement('button');
    close.type = 'button';
    close.className = 'close';
    close.setAttribute('aria-label', 'Close ' + title);
    close.addEventListener('click', function (ev) {
      ev.stopPropagation();
      send('tabs_close', { id: t.id });
    });
    el.addEventListener('click', function () { send('tabs_activate', { id: t.id }); });
    el.addEventListener('mousedown', function (ev) {
      if (ev.button !== 1) return;
      ev.preventDefault();  // no autoscroll
      send('tabs_close', { id: t.id });
    });
    el.appendChild(label);
    el.appendChild(close);
    return el;
  }

  function render(tabs) {
    var list = Array.isArray(tabs) ? tabs : [];
    var left = bar.scrollLeft;
    var active = null;
    bar.textContent = '';
    list.forEach(function (t) {
      if (!t || typeof t !== 'object') return;
      var el = tab(t);
      if (t.active) active = el;
      bar.appendChild(el);
    });
    var plus = document.createElement('button');
    plus.type = 'button';
    plus.id = 'new';
    plus.textContent = '+';
    plus.setAttribute('aria-label', 'New document');
    plus.addEventListener('click', function () { send('tabs_new'); });
    bar.appendChild(plus);
    // More tabs than fit: the bar keeps its place and brings the active tab into view, clear of
    // the "+" that stays at the end.
    bar.scrollLeft = left;
    if (active) {
      var start = active.offsetLeft - 6;
      var end = active.offsetLeft + active.offsetWidth + plus.offsetWidth + 6;
      if (start < bar.scrollLeft) bar.scrollLeft = start;
      else if (end > bar.scrollLeft + bar.clientWidth) bar.scrollLeft = end - bar.clientWidth;
    }
  }

  // The wheel scrolls the tabs sideways: the bar has no scroll bar of its own.
  bar.addEventListener('wheel', function (ev) {
    if (Math.abs(ev.deltaY) <= Math.abs(ev.deltaX)) return;
    ev.preventDefault();
    bar.scrollLeft += ev.deltaY;
  }, { passive: false });

  Object.defineProperty(window, '__QM_TABS__', {
    value: Object.freeze({ render: render }),
    configurable: false,
    writable: false,
  });

  render([]);
  try {
    Promise.resolve(window.__QM_INVOKE__('tabs_state')).then(render, function () {});
  } catch (e) { /* no entry point */ }
})();
