'use strict';
// The stand-in service on a free port, with certificates made for this run.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const https = require('node:https');
const { spawn, execFileSync } = require('node:child_process');
const { root } = require('./pages');

async function startStandin() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qm-standin-'));
  execFileSync('bash', [path.join(root, 'tools/standin/make-certs.sh'), dir]);
  const ca = fs.readFileSync(path.join(dir, 'ca.pem'));
  const proc = spawn('python3', [path.join(root, 'tools/standin/standin.py'), '--port', '0',
    '--cert', path.join(dir, 'server.pem'), '--key', path.join(dir, 'server-key.pem')],
  { stdio: ['ignore', 'pipe', 'inherit'] });
  const port = await new Promise((resolve, reject) => {
    let out = '';
    proc.stdout.on('data', (d) => {
      out += d;
      const m = /listening on https:\/\/127\.0\.0\.1:(\d+)/.exec(out);
      if (m) resolve(Number(m[1]));
    });
    proc.on('exit', (code) => reject(new Error(`stand-in exited with ${code}`)));
  });
  return {
    port,
    ca,
    // A test hook under "/__standin/", answered as JSON.
    control(name) {
      return new Promise((resolve, reject) => {
        https.get({ host: '127.0.0.1', port, servername: 'localhost', path: '/__standin/' + name,
          ca, headers: { host: `localhost:${port}` } }, (res) => {
          let data = '';
          res.on('data', (d) => (data += d));
          res.on('end', () => resolve(JSON.parse(data || 'null')));
        }).on('error', reject);
      });
    },
    stop() {
      proc.kill();
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

module.exports = { startStandin };
