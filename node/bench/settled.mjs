#!/usr/bin/env node
// SPDX-License-Identifier: MIT
// A migration's batch: verifyMany(pairs, { settled: true }) over 10,000
// pairs, of which 100 have a wrong password and 100 a malformed hash
// string (10 kinds, 10 of each), against the 9,800 good pairs alone.
// Checks that the call gives 10,000 outcomes, each malformed one with its
// index and the library's sentence, and prints the time of both lists as
// a ratio, A and B runs interleaved in one process, best of several.
//
// Usage: node bench/settled.mjs [count]   (default count 1000: quick)
//   BENCH_CPUS=0-3 picks the cores (taskset), UV_THREADPOOL_SIZE the
//   pool's threads (default: one per core).
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';

const count = Number(process.argv[2] || 1000);

if (!process.env.SETTLED_BENCH_CHILD) {
  const cpus = process.env.BENCH_CPUS || '0-3';
  const cores = cpus.split(',').reduce((n, r) => {
    const [a, b = a] = r.split('-').map(Number);
    return n + b - a + 1;
  }, 0);
  const env = { ...process.env, SETTLED_BENCH_CHILD: '1', UV_THREADPOOL_SIZE: process.env.UV_THREADPOOL_SIZE || String(cores) };
  console.log(`cores ${cpus}, ${env.UV_THREADPOOL_SIZE} pool threads, count ${count}`);
  execFileSync('taskset', ['-c', cpus, process.execPath, fileURLToPath(import.meta.url), String(count)],
    { env, stdio: 'inherit' });
  process.exit(0);
}

const sha1crypt = (await import('sha1crypt')).default;
const PW = 'correct horse';

// Ten kinds of malformed string, as tests/vectors/refusals.json names them.
const good = '$sha1$24680$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC';
const malformed = [
  '$6$saltsalt$Ek2hK3GZk1kDHmd5Zc3Vb0', // another scheme
  '', // empty
  '$sha1$', // the prefix alone
  '$sha1$24680$abcd$', // a setting, no digest
  good.slice(0, -1), // a truncated digest
  `${good}C`, // an over-long digest
  `${good.slice(0, -1)}!`, // a bad digest character: hashed, then told
  '$sha1$024680$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC', // a leading zero in the count
  `$sha1$1$${'s'.repeat(65)}$3wFP81Lry5jOiNmYt6Kd9B/MhZSC`, // a 65-byte salt
  `${good}\n`, // a trailing newline
];

const n = 10000;
const stored = await sha1crypt.hashMany(Array.from({ length: n - 100 }, () => ({ password: PW, rounds: count })));
const pairs = [];
const badAt = new Map();
for (let i = 0, g = 0; i < n; ++i) {
  if (i % 100 === 50) {
    const s = malformed[badAt.size % malformed.length].replace('24680', String(count));
    badAt.set(i, s);
    pairs.push({ password: PW, hash: s });
  } else {
    pairs.push({ password: g % 99 === 98 ? 'wrong' : PW, hash: stored[g] });
    ++g;
  }
}
const goodOnly = pairs.filter((p, i) => !badAt.has(i) && p.password === PW);
if (goodOnly.length !== 9800 || badAt.size !== 100) throw new Error(`${goodOnly.length} good, ${badAt.size} malformed`);

// The outcomes, checked: every malformed pair refused with its index and
// a sentence, every other one true or false as made.
const got = await sha1crypt.verifyMany(pairs, { settled: true });
if (got.length !== n) throw new Error(`${got.length} outcomes`);
const kinds = new Set();
for (const [i, r] of got.entries()) {
  if (badAt.has(i)) {
    if (r.status !== 'rejected' || r.reason.index !== i || !r.reason.message.startsWith(`item ${i}: invalid hash string: `)) {
      throw new Error(`item ${i}: ${JSON.stringify(r)}`);
    }
    kinds.add(r.reason.message.replace(/^item \d+: /, ''));
  } else if (r.status !== 'fulfilled' || r.value !== (pairs[i].password === PW)) {
    throw new Error(`item ${i}: ${JSON.stringify(r)}`);
  }
}
console.log(`${n} outcomes: ${got.filter((r) => r.value === true).length} true, ` +
  `${got.filter((r) => r.value === false).length} false, ${got.filter((r) => r.status === 'rejected').length} refused ` +
  `in ${kinds.size} sentences:`);
for (const k of kinds) console.log(`  ${k}`);

async function time(list) {
  const t0 = process.hrtime.bigint();
  await sha1crypt.verifyMany(list, { settled: true });
  return Number(process.hrtime.bigint() - t0) / 1e6;
}

const runs = 15;
let bestAll = Infinity, bestGood = Infinity;
for (let r = 0; r < runs; ++r) {
  bestGood = Math.min(bestGood, await time(goodOnly));
  bestAll = Math.min(bestAll, await time(pairs));
}
console.log(`9,800 good pairs alone: ${bestGood.toFixed(1)} ms; all 10,000: ${bestAll.toFixed(1)} ms ` +
  `(best of ${runs}); ratio all / good = ${(bestAll / bestGood).toFixed(3)}`);
