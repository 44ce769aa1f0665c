// Sealed blobs and session markers made by the C++ side must open and verify with Node's own
// crypto, and the other way round, so that the format is the standard one.
// Usage: node sealed_interop.mjs <path of sealed_interop_tool>
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const tool = process.argv[2];
assert.ok(tool, 'the path of the C++ tool is the first argument');

const SEAL_LABEL = Buffer.from('qm.sealed1', 'ascii');
const MARKER_LABEL = Buffer.from('qm.session-marker', 'ascii');
const MAGIC = Buffer.from('QMS1', 'ascii');

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qm-interop-'));
process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));

function run(...args) {
  const result = spawnSync(tool, args, { encoding: 'utf8' });
  assert.equal(result.error, undefined);
  return result;
}

function nodeSeal(key, plain, label = SEAL_LABEL) {
  const nonce = crypto.randomBytes(12);
  const cipher = crypto.createCipheriv('aes-256-gcm', key, nonce, { authTagLength: 16 });
  cipher.setAAD(label);
  const body = Buffer.concat([cipher.update(plain), cipher.final()]);
  return Buffer.concat([MAGIC, nonce, body, cipher.getAuthTag()]);
}

function nodeOpen(key, blob) {
  assert.ok(blob.length >= 32);
  assert.deepEqual(blob.subarray(0, 4), MAGIC);
  const decipher = crypto.createDecipheriv('aes-256-gcm', key, blob.subarray(4, 16), {
    authTagLength: 16,
  });
  decipher.setAAD(SEAL_LABEL);
  decipher.setAuthTag(blob.subarray(blob.length - 16));
  return Buffer.concat([decipher.update(blob.subarray(16, blob.length - 16)), decipher.final()]);
}

function markerKey(offlineKey) {
  return crypto.createHash('sha256').update(Buffer.concat([MARKER_LABEL, offlineKey])).digest();
}

function nodeMarker(offlineKey, cookie, untilText) {
  const digest = cookie === undefined ? '' : crypto.createHash('sha256').update(cookie).digest('hex');
  const signed = `${digest}.${untilText}`;
  const mac = crypto.createHmac('sha256', markerKey(offlineKey)).update(signed).digest();
  return `${signed}.${mac.toString('base64url')}`;
}

const sizes = [0, 1, 16, 1000, 70000];

test('blobs sealed here open with Node', () => {
  const key = crypto.randomBytes(32);
  for (const size of sizes) {
    const plain = crypto.randomBytes(size);
    const input = path.join(dir, `plain-${size}`);
    const output = path.join(dir, `sealed-${size}`);
    fs.writeFileSync(input, plain);
    assert.equal(run('seal', key.toString('hex'), input, output).status, 0);
    const blob = fs.readFileSync(output);
    assert.equal(blob.length, size + 32);
    assert.deepEqual(nodeOpen(key, blob), plain, `size ${size}`);
  }
});

// Offline copies are sealed into their files a piece at a time (1 MiB): the same format.
test('files sealed a piece at a time open with Node', () => {
  const key = crypto.randomBytes(32);
  const piece = 1 << 20;
  for (const size of [0, 1, piece - 1, piece, piece + 1, 3 * piece + 5]) {
    const plain = crypto.randomBytes(size);
    const input = path.join(dir, `plain-file-${size}`);
    const output = path.join(dir, `sealed-file-${size}`);
    fs.writeFileSync(input, plain);
    assert.equal(run('seal-file', key.toString('hex'), input, output).status, 0);
    const blob = fs.readFileSync(output);
    assert.equal(blob.length, size + 32);
    assert.deepEqual(nodeOpen(key, blob), plain, `size ${size}`);
  }
});

test('blobs sealed by Node open here; other labels, keys and bytes do not', () => {
  const key = crypto.randomBytes(32);
  const open = (blob, withKey = key) => {
    const input = path.join(dir, 'node-sealed');
    const output = path.join(dir, 'node-opened');
    fs.writeFileSync(input, blob);
    fs.rmSync(output, { force: true });
    const status = run('open', withKey.toString('hex'), input, output).status;
    return status === 0 ? fs.readFileSync(output) : status;
  };
  for (const size of sizes) {
    const plain = crypto.randomBytes(size);
    assert.deepEqual(open(nodeSeal(key, plain)), plain, `size ${size}`);
  }
  const plain = Buffer.from('offline outbox');
  assert.equal(open(nodeSeal(key, plain, Buffer.from('qm.sealed2'))), 2);
  assert.equal(open(nodeSeal(key, plain, Buffer.alloc(0))), 2);
  assert.equal(open(nodeSeal(key, plain), crypto.randomBytes(32)), 2);
  const tampered = nodeSeal(key, plain);
  tampered[20] ^= 1;
  assert.equal(open(tampered), 2);
});

test('markers made here verify with Node', () => {
  const key = crypto.randomBytes(32);
  for (const [cookie, until] of [['sid=abc; theme=dark', '1700000000000'], [undefined, '-42']]) {
    const args = ['marker', key.toString('hex'), until];
    if (cookie !== undefined) args.push(cookie);
    const result = run(...args);
    assert.equal(result.status, 0);
    const marker = result.stdout.trim();
    assert.equal(marker, nodeMarker(key, cookie, until));
  }
});

test('markers made by Node verify here', () => {
  const key = crypto.randomBytes(32);
  const verify = (now, marker, withKey = key) =>
    run('verify', withKey.toString('hex'), String(now), marker).stdout.trim();
  const marker = nodeMarker(key, 'sid=1', '5000');
  assert.equal(verify(4999, marker), 'valid 5000');
  assert.equal(verify(5000, marker), 'expired 5000');
  assert.equal(verify(0, nodeMarker(key, undefined, '+7')), 'valid 7');
  assert.equal(verify(0, marker, crypto.randomBytes(32)), 'invalid');
  assert.equal(verify(0, `${marker}=`), 'invalid');
});
