// Start page of the main window. Placeholder until the start-up page is written: it only shows
// that the page and its script were served.
(function () {
  'use strict';
  var status = document.getElementById('status');
  if (status) status.textContent = 'Quillmark';
  window.__QUILLMARK_START__ = window.__QUILLMARK_START__ || {};
})();
