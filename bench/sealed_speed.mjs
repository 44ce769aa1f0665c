// Runs bench_sealed beside `openssl speed -evp aes-256-gcm` in turns, OpenSSL at each size the
// benchmarks use (their argument, "BM_Seal/1024"), and prints the median of each figure in GB/s
// with how many times slower than OpenSSL's cipher at that size it is.
//
//   node bench/sealed_speed.mjs build/bench/bench_sealed [rounds]

import { execFileSync } from 'node:child_process';

const [benchSealed, roundsText = '5'] = process.argv.slice(2);
if (!benchSealed) {
  console.error('usage: sealed_speed.mjs BENCH_SEALED [ROUNDS]');
  process.exit(2);
}
const rounds = Number(roundsText);

// Bytes per second of AES-256-GCM on blocks of `bytes`; openssl prints 1000s of bytes per second.
function opensslSpeed(bytes) {
  const out = execFileSync(
    'openssl',
    ['speed', '-evp', 'aes-256-gcm', '-bytes', String(bytes), '-seconds', '1'],
    { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] },
  );
  const line = out.split('\n').find((l) => /^AES-256-GCM\s/i.test(l));
  if (!line) throw new Error(`no AES-256-GCM line in:\n${out}`);
  return parseFloat(line.trim().split(/\s+/).pop()) * 1000;
}

// Bytes per second of every benchmark of bench_sealed, by name.
function sealedSpeeds() {
  const out = execFileSync(benchSealed, ['--benchmark_format=json'], {
    encoding: 'utf8',
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  return Object.fromEntries(JSON.parse(out).benchmarks.map((b) => [b.name, b.bytes_per_second]));
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

const sizeOf = (name) => Number(name.split('/')[1]);
const openssl = {};
const sealed = {};
for (let round = 0; round < rounds; ++round) {
  const speeds = sealedSpeeds();
  for (const [name, speed] of Object.entries(speeds)) (sealed[name] ??= []).push(speed);
  for (const size of new Set(Object.keys(speeds).map(sizeOf))) {
    (openssl[size] ??= []).push(opensslSpeed(size));
  }
}

const gb = (bytesPerSecond) => (bytesPerSecond / 1e9).toFixed(2).padStart(6);
console.log(`median of ${rounds} rounds, GB/s (10^9 bytes per second)`);
for (const [size, speeds] of Object.entries(openssl)) {
  console.log(`${`openssl speed -evp aes-256-gcm -bytes ${size}`.padEnd(45)}  ${gb(median(speeds))}`);
}
for (const [name, speeds] of Object.entries(sealed)) {
  const speed = median(speeds);
  const slower = (median(openssl[sizeOf(name)]) / speed).toFixed(2);
  console.log(`${name.padEnd(45)}  ${gb(speed)}   ${slower}x OpenSSL's time`);
}
