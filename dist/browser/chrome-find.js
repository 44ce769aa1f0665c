// The chrome's find bar: the text to find in the tab, the count of matches, next and previous.
(function (C) {
  'use strict';

  if (!C) return;

  var findbar = C.$('findbar');
  var findq = C.$('findq');
  var count = C.$('findn');

  C.openFind = function () {
    findbar.hidden = false;
    findq.focus();
    findq.select();
    C.reportHeight();
  };
  function closeFind() {
    if (findbar.hidden) return;
    findbar.hidden = true;
    count.textContent = '';
    C.send('find_clear');
    C.reportHeight();
  }
  C.find = function (back) {
    if (findq.value) C.send('find', { q: findq.value, back: !!back });
  };
  // The count of `q`: one for text typed over since it was asked is not shown.
  C.findResult = function (n, q) {
    if (q !== findq.value) return;
    n = Number(n) || 0;
    count.textContent = n ? n + ' ' + C.t('matches') : C.t('noMatches');
  };
  C.renderFind = function () {
    findq.placeholder = C.t('find');
    C.tip(C.$('findprev'), 'back');
    C.tip(C.$('findnext'), 'forward');
    C.tip(C.$('findclose'), 'close');
  };

  findq.addEventListener('input', function () {
    count.textContent = '';
    C.find(false);
  });
  findq.addEventListener('keydown', function (e) {
    if (e.key === 'Enter') {
      e.preventDefault();
      C.find(e.shiftKey);
    } else if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      closeFind();
      C.send('focus_tab');
    }
  });
  C.$('findprev').addEventListener('click', function () { C.find(true); });
  C.$('findnext').addEventListener('click', function () { C.find(false); });
  C.$('findclose').addEventListener('click', closeFind);
})(QMC);
