// The new-tab page: search, the fixed tiles and top sites, the day's item and the shields figures.
(function () {
  'use strict';
  var COLORS = ['#1f7a4d', '#0e7490', '#9a3412', '#4338ca', '#a16207', '#be185d'];
  var $ = function (id) { return document.getElementById(id); };
  var tiles = [];

  function hash(s) {
    var h = 0;
    for (var i = 0; i < s.length; i++) h = (h * 31 + s.charCodeAt(i)) | 0;
    return h;
  }

  function monogram(tile) {
    var text = tile.title || tile.url.replace(/^[a-z][a-z0-9+.\-]*:\/\//i, '').replace(/^www\./i, '');
    var first = Array.from(text)[0];
    var m = P.el('span', 'mono', first ? first.toUpperCase() : '•');
    m.style.backgroundColor = COLORS[Math.abs(hash(tile.url)) % COLORS.length];
    return m;
  }

  function drawTiles() {
    var grid = $('tiles');
    while (grid.firstChild) grid.removeChild(grid.firstChild);
    tiles.forEach(function (tile) {
      var b = P.el('button', 'tile');
      b.type = 'button';
      b.title = tile.url;
      // The monogram stands in until the site's icon has loaded.
      var mono = monogram(tile);
      b.appendChild(mono);
      var src = P.fav(tile.url);
      if (src) {
        var img = P.el('img');
        img.alt = '';
        img.addEventListener('load', function () {
          var box = P.el('span', 'ico');
          box.appendChild(img);
          mono.replaceWith(box);
        });
        img.src = src;
      }
      b.appendChild(P.el('span', 'name', tile.title));
      b.addEventListener('click', function () { P.open(tile.url, false).catch(function () {}); });
      grid.appendChild(b);
    });
  }

  function addTopSites(list) {
    (Array.isArray(list) ? list : []).forEach(function (site) {
      var key = P.str(site && site.site);
      var url = P.str(site && site.url);
      if (tiles.length >= 8 || !key || !url) return;
      if (tiles.some(function (t) { return t.url.indexOf(key) >= 0; })) return;
      tiles.push({ title: P.str(site.title) || key, url: url });
    });
    drawTiles();
  }

  function showStats(settings) {
    var ads = Number(settings && settings.stats_ads) || 0;
    var trackers = Number(settings && settings.stats_trackers) || 0;
    var box = $('stats');
    box.title = P.t('statsLocal');
    [[String(ads), 'adsBlocked'], [String(trackers), 'trackersBlocked'], [QMB.timeSaved(ads, trackers), 'timeSaved']]
      .forEach(function (f) {
        var d = P.el('div');
        d.appendChild(P.el('b', null, f[0]));
        d.appendChild(P.el('span', null, P.t(f[1])));
        box.appendChild(d);
      });
  }

  function showContent(answer) {
    if (!answer || typeof answer !== 'object') return;
    $('privnote').hidden = answer.private !== true;
    var hero = answer.hero && typeof answer.hero === 'object' ? answer.hero : null;
    if (hero && typeof hero.src === 'string' && hero.src) {
      // Set through the style object: the quotes, backslashes and line breaks cannot end the url().
      var src = hero.src.replace(/["\\\n\r\f]/g, '');
      document.body.style.backgroundImage = 'url("' + src + '")';
      var credit = P.t('imageOfDay') + ': ' + P.str(hero.title) + ' · ' + P.str(hero.artist);
      if (P.str(hero.license)) credit += ' · ' + P.str(hero.license);
      $('credit').textContent = credit;
    }
    var today = answer.today && typeof answer.today === 'object' ? answer.today : null;
    if (today && P.str(today.title)) {
      var label = P.lang === 'en' ? P.str(today.label) : P.str(today.label_ne) || P.str(today.label);
      label = (label || P.t('today')).split(' · ')[0];
      var item = $('today');
      item.textContent = label + ': ' + P.str(today.title);
      item.hidden = false;
      var path = typeof today.url === 'string' ? today.url : '/home';
      item.onclick = function () { P.open(P.service + '/next' + path, false).catch(function () {}); };
    }
    showStats(answer.settings);
  }

  $('search').addEventListener('submit', function (e) {
    e.preventDefault();
    var text = $('q').value.trim();
    if (text) P.open(text, false).catch(function () {});
  });

  P.init().catch(function () {}).then(function () {
    P.langSwitch($('langs'));
    tiles = [
      { title: 'Quillmark', url: P.service + '/next/home' },
      { title: 'Mail', url: P.service + '/next/mail' },
      { title: 'Office', url: P.service + '/next/office' },
    ];
    drawTiles();
    P.call('newtab').then(showContent, function () {});
    P.call('top_sites').then(addTopSites, function () {});
  });
})();
