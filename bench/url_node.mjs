// Node's side of url_compare: parses the corpus with Node's own URL on request. The corpus file
// has one case a line, the input and the base (empty for none) split by a tab. First the hrefs go
// to the output file (one a line, "!failure" for an input that does not parse); then each line
// "run N" on standard input times N passes and answers the nanoseconds they took.

import { readFileSync, writeFileSync } from 'node:fs';
import { createInterface } from 'node:readline';

const [corpusPath, hrefsPath] = process.argv.slice(2);
const corpus = readFileSync(corpusPath, 'utf8')
  .split('\n')
  .filter((line) => line.length > 0)
  .map((line) => {
    const tab = line.indexOf('\t');
    return [line.slice(0, tab), line.slice(tab + 1)];
  });

function parse(input, base) {
  try {
    return base ? new URL(input, base) : new URL(input);
  } catch {
    return null;
  }
}

// The same work as this parser's pass: parse (the base too, when there is one) and serialize.
function pass() {
  let sink = 0;
  for (const [input, base] of corpus) {
    const url = parse(input, base);
    sink += url ? url.href.length : 1;
  }
  return sink;
}

writeFileSync(
  hrefsPath,
  corpus.map(([input, base]) => parse(input, base)?.href ?? '!failure').join('\n') + '\n',
);
process.stdout.write('ready\n');

let total = 0;
const lines = createInterface({ input: process.stdin });
lines.on('line', (line) => {
  const [command, count] = line.split(' ');
  if (command !== 'run') {
    lines.close();
    return;
  }
  const start = process.hrtime.bigint();
  for (let i = 0; i < Number(count); ++i) total += pass();
  const elapsed = process.hrtime.bigint() - start;
  process.stdout.write(`${elapsed}\n`);
});
lines.on('close', () => {
  if (total < 0) console.log(total);  // keeps the work observable
});
