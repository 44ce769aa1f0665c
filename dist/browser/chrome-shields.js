// The chrome's shields panel: the site's protection switch, counters and choices, and the
// report of a broken site.
(function (C) {
  'use strict';

  if (!C) return;

  var el = C.el;
  var t = C.t;

  function switchButton(on, label, action) {
    var b = el('button', 'switch' + (on ? ' on' : ''));
    b.type = 'button';
    b.setAttribute('role', 'switch');
    b.setAttribute('aria-checked', on ? 'true' : 'false');
    b.setAttribute('aria-label', label);
    b.addEventListener('click', action);
    return b;
  }

  function selectBox(options, value, label, action) {
    var s = el('select');
    s.setAttribute('aria-label', label);
    options.forEach(function (o) {
      var opt = el('option', null, o[1]);
      opt.value = o[0];
      s.appendChild(opt);
    });
    s.value = value;
    s.addEventListener('change', function () {
      action(s.value);
    });
    return s;
  }

  C.openShields = function (anchor) {
    C.call('shields_info', { site: C.S.site || '', id: C.S.active || '' }).then(function (info) {
      if (!info || typeof info !== 'object') return;
      C.showPanel('shields', function (p) { buildShields(p, info); }, anchor, true);
    }, C.noop);
  };

  function buildShields(p, info) {
    var site = typeof info.site === 'string' ? info.site : '';
    var level = typeof info.level === 'string' ? info.level : 'standard';
    var on = level !== 'off';
    var change = function (changes) {
      var args = { site: site };
      for (var k in changes) args[k] = changes[k];
      C.call('site_set', args).then(C.closePopup, C.noop);
    };
    var head = el('div', 'sh-head');
    head.appendChild(el('span', 'sh-site', site));
    head.appendChild(switchButton(on, t('shields'), function () { change({ shields: on ? 'off' : '' }); }));
    p.appendChild(head);
    p.appendChild(el('div', 'sh-status', t(on ? 'shieldsUp' : 'shieldsDown')));
    var counts = el('div', 'sh-counts');
    [['ads', 'adsBlocked'], ['trackers', 'trackersBlocked']].forEach(function (c) {
      var box = el('div', 'sh-count');
      box.appendChild(el('b', null, String(Number(info[c[0]]) || 0)));
      box.appendChild(el('span', null, t(c[1])));
      counts.appendChild(box);
    });
    p.appendChild(counts);
    var row = function (key, control) {
      var r = el('div', 'sh-row');
      r.appendChild(el('span', null, t(key)));
      r.appendChild(control);
      p.appendChild(r);
    };
    row('adsTrackers', selectBox(
      [['standard', t('standard')], ['aggressive', t('aggressive')], ['off', t('off')]],
      level, t('adsTrackers'), function (v) { change({ shields: v }); }));
    row('cookies', selectBox(
      [['thirdparty', t('cookies3p')], ['all', t('cookiesAll')]],
      info.cookies === 'all' ? 'all' : 'thirdparty', t('cookies'), function (v) { change({ cookies: v }); }));
    var fp = info.fingerprinting === true;
    row('fingerprinting', switchButton(fp, t('fingerprinting'), function () { change({ fingerprinting: !fp }); }));
    var scripts = info.scripts_blocked === true;
    row('scripts', switchButton(scripts, t('scripts'), function () { change({ scripts_blocked: !scripts }); }));

    var report = el('div', 'sh-report');
    var link = el('button', 'sh-link', t('report'));
    link.type = 'button';
    link.addEventListener('click', function () {
      while (report.firstChild) report.removeChild(report.firstChild);
      var note = el('textarea');
      note.maxLength = 500;
      note.placeholder = t('reportNote');
      var go = el('button', 'send', t('send'));
      go.type = 'button';
      go.addEventListener('click', function () {
        C.call('report', { site: site, note: note.value.slice(0, 500) }).then(function () {
          while (report.firstChild) report.removeChild(report.firstChild);
          report.appendChild(el('span', null, t('sent')));
        }, C.noop);
      });
      report.appendChild(note);
      report.appendChild(go);
      note.focus();
    });
    report.appendChild(link);
    p.appendChild(report);
    p.appendChild(el('div', 'sh-note', t('statsLocal')));
  }

  var shield = C.$('shield');
  shield.addEventListener('click', function () { C.openShields(shield); });
  C.$('lock').addEventListener('click', function () {
    var tab = C.activeTab();
    if (tab && C.isHttp(tab.url) && !QMB.internalName(tab.url)) C.openShields(shield.hidden ? C.$('lock') : shield);
  });
})(QMC);
