'use strict';
// The app origin's real handler (qm_appserve, built with the program) on loopback, so that page
// tests get the policy, script hashes and style nonces the program serves.
const path = require('node:path');
const readline = require('node:readline');
const { spawn } = require('node:child_process');
const { root } = require('./pages');

const appserve =
  process.env.QM_APPSERVE || path.join(root, 'build', 'tools', 'appserve', 'qm_appserve');

// Starts the handler with one of its tables ("builtin" or "fixture"); answers its origin.
function startAppServer(table = 'builtin') {
  return new Promise((resolve, reject) => {
    const child = spawn(appserve, ['--table', table], { stdio: ['ignore', 'pipe', 'inherit'] });
    child.on('error', reject);
    const lines = readline.createInterface({ input: child.stdout });
    lines.once('line', (line) => {
      const m = /^listening on (\d+)$/.exec(line);
      if (!m) return reject(new Error(`unexpected: ${line}`));
      resolve({ origin: `http://127.0.0.1:${m[1]}`, close: () => child.kill() });
    });
  });
}

module.exports = { startAppServer };
