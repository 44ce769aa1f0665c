// The settings page: the browser settings, site settings, clearing data, the default browser and
// importing from another browser.
(function () {
  'use strict';
  var $ = function (id) { return document.getElementById(id); };
  var noop = function () {};
  var PERMS = { allow: 'allow', deny: 'block' };
  var settings = {};
  var unavailable = Object.create(null);

  function fill() {
    settings = (P.settings && P.settings.settings) || {};
    $('lang').value = P.lang;
    $('search').value = settings.search || 'quillmark';
    $('level').value = settings.shields || 'standard';
    var switches = document.querySelectorAll('.switch[data-key]');
    for (var i = 0; i < switches.length; i++) {
      var on = settings[switches[i].dataset.key] === true;
      switches[i].classList.toggle('on', on);
      switches[i].setAttribute('aria-checked', on ? 'true' : 'false');
    }
    $('lists').textContent = P.str(P.settings && P.settings.lists);
    var isDefault = !!(P.settings && P.settings.default_browser === true);
    $('default').textContent = P.t(isDefault ? 'isDefault' : 'defaultBrowser');
    $('makedefault').hidden = isDefault;
  }

  function custom(site) {
    var perms = site.perms && typeof site.perms === 'object' ? Object.keys(site.perms) : [];
    return !!site.shields || (site.fingerprinting !== null && site.fingerprinting !== undefined) ||
      site.cookies === 'all' || site.scripts_blocked === true || perms.length > 0 || site.http_ok === true;
  }

  function details(site) {
    var out = [];
    if (site.shields) out.push(P.t('shields') + ': ' + P.t(P.str(site.shields)));
    if (site.cookies === 'all') out.push(P.t('cookiesAll'));
    if (site.scripts_blocked === true) out.push(P.t('scripts'));
    if (site.fingerprinting === false) out.push(P.t('fingerprinting') + ': ' + P.t('off'));
    var perms = site.perms && typeof site.perms === 'object' ? site.perms : {};
    Object.keys(perms).forEach(function (kind) {
      var value = P.str(perms[kind]);
      out.push(P.t(kind) + ': ' + P.t(Object.prototype.hasOwnProperty.call(PERMS, value) ? PERMS[value] : value));
    });
    if (site.http_ok === true) out.push('HTTP');
    return out.join(' · ');
  }

  // Back to the defaults in one go: the site then has nothing of its own and leaves the list.
  function reset(key, site) {
    var calls = [P.call('site_set', {
      site: key, shields: '', cookies: 'thirdparty', scripts_blocked: false,
      fingerprinting: null, http_ok: false, reload: false,
    })];
    var perms = site.perms && typeof site.perms === 'object' ? Object.keys(site.perms) : [];
    perms.forEach(function (perm) {
      calls.push(P.call('site_set', { site: key, perm: perm, value: '', reload: false }));
    });
    Promise.all(calls.map(function (c) { return c.catch(noop); })).then(reload);
  }

  function showSites(sites) {
    var box = $('sites');
    while (box.firstChild) box.removeChild(box.firstChild);
    sites = sites && typeof sites === 'object' ? sites : {};
    var keys = Object.keys(sites).filter(function (k) {
      return sites[k] && typeof sites[k] === 'object' && custom(sites[k]);
    }).sort();
    if (!keys.length) box.appendChild(P.el('div', 'empty', P.t('sitesNone')));
    keys.forEach(function (key) {
      var r = P.el('div', 'row site');
      var text = P.el('div', 'grow');
      text.appendChild(P.el('span', 'ellipsis key', key));
      text.appendChild(P.el('span', 'ellipsis muted small', details(sites[key])));
      r.appendChild(text);
      var b = P.el('button', 'btn small', P.t('reset'));
      b.type = 'button';
      b.addEventListener('click', function () { reset(key, sites[key]); });
      r.appendChild(b);
      box.appendChild(r);
    });
  }

  function reload() {
    P.init().then(fill, noop);
    P.call('sites').then(showSites, noop);
  }

  function set(changes) { P.call('set', changes).then(reload, noop); }

  $('search').addEventListener('change', function () { set({ search: $('search').value }); });
  $('level').addEventListener('change', function () { set({ shields: $('level').value }); });
  $('lang').addEventListener('change', function () {
    P.setLang($('lang').value).catch(function () { $('lang').value = P.lang; });
  });
  var switches = document.querySelectorAll('.switch[data-key]');
  for (var i = 0; i < switches.length; i++) {
    switches[i].addEventListener('click', function (e) {
      var key = e.currentTarget.dataset.key;
      var changes = {};
      changes[key] = settings[key] !== true;
      set(changes);
    });
  }
  var clears = document.querySelectorAll('.clear');
  for (var j = 0; j < clears.length; j++) {
    clears[j].addEventListener('click', function (e) {
      var b = e.currentTarget;
      P.call('clear_data', { what: b.dataset.what }).then(function () { b.textContent = '✓'; }, noop);
    });
  }

  // Import: one at a time; every button comes back when the import has answered.
  function importButtons() { return document.querySelectorAll('.import'); }
  function enableImports(on) {
    var all = importButtons();
    for (var k = 0; k < all.length; k++) all[k].disabled = !on || !!unavailable[all[k].dataset.id];
  }
  function imported(answer) {
    var text = P.t('imported');
    [['{s}', answer.source], ['{b}', answer.bookmarks], ['{h}', answer.history], ['{t}', answer.tabs]]
      .forEach(function (p) { text = text.split(p[0]).join(P.str(p[1])); });
    if (P.str(answer.note)) text += ' ' + P.str(answer.note);
    return text;
  }
  function runImport(id) {
    var result = $('result');
    enableImports(false);
    result.hidden = false;
    result.textContent = P.t('importing');
    P.call('import', { id: id, tabs: true }).then(function (answer) {
      if (answer && answer.cancelled === true) result.hidden = true;
      else result.textContent = answer && typeof answer === 'object' ? imported(answer) : '';
    }, function (err) {
      result.textContent = String(err);
    }).then(function () { enableImports(true); });
  }
  document.addEventListener('click', function (e) {
    var b = e.target.closest && e.target.closest('.import');
    if (b && !b.disabled) runImport(b.dataset.id);
  });
  function showSources(list) {
    var box = $('sources');
    (Array.isArray(list) ? list : []).forEach(function (s) {
      if (!s || typeof s !== 'object') return;
      var id = P.str(s.id);
      var r = P.el('div', 'row');
      var text = P.el('div', 'grow');
      text.appendChild(P.el('span', 'ellipsis', P.str(s.name)));
      if (s.available !== true) {
        unavailable[id] = true;
        text.appendChild(P.el('span', 'ellipsis muted small', P.t('notFound')));
      }
      r.appendChild(text);
      var b = P.el('button', 'btn small import', P.t('importBtn'));
      b.type = 'button';
      b.dataset.id = id;
      b.disabled = s.available !== true;
      r.appendChild(b);
      box.appendChild(r);
    });
  }

  $('makedefault').addEventListener('click', function () {
    P.call('set_default_browser').then(function () { setTimeout(reload, 3000); }, noop);
  });
  $('licences').addEventListener('click', function () {
    P.open(P.service + '/legal/docs-licences', true).catch(noop);
  });

  P.init().then(fill, noop).then(function () {
    P.call('sites').then(showSites, noop);
    P.call('import_sources').then(showSources, noop);
  });
})();
