'use strict';
// Reads the app's scripts and fills their build-time and injection-time placeholders the way
// the program does.
const fs = require('node:fs');
const path = require('node:path');

const root = path.resolve(__dirname, '..', '..', '..');
const read = (rel) => fs.readFileSync(path.join(root, rel), 'utf8');

function bridgeScript({ version = '1.4.3', platform = 'linux', window = 'main', host = 'localhost' } = {}) {
  return read('src/shell/windows/bridge/bridge.js')
    .split('__VERSION__').join(version)
    .split('__PLATFORM__').join(platform)
    .split('__WINDOW__').join(window)
    .split('__SERVICE_HOST__').join(host);
}

function startScript(host) {
  return read('dist/start.js').split('__SERVICE_HOST__').join(host);
}

module.exports = { root, read, bridgeScript, startScript };
