// The source page: the text of the page at the address in ?u=.
(function () {
  'use strict';
  var u = new URLSearchParams(location.search).get('u') || '';
  var text = document.getElementById('text');
  document.getElementById('top').textContent = u;
  P.init().catch(function () {}).then(function () {
    document.title = P.t('source') + ': ' + u;
    text.value = P.t('loading');
    return P.call('source', { url: u }).then(
      function (answer) { text.value = answer && typeof answer.text === 'string' ? answer.text : ''; },
      function (err) { text.value = String(err); }
    );
  });
})();
