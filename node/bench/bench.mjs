#!/usr/bin/env node
// SPDX-License-Identifier: MIT
// Benchmark of the Node.js package, each figure from child processes
// pinned with taskset, best of several runs, A and B runs interleaved:
//
//   - async verify against sha1crypt_verify called from C (the project's
//     bench/verify_loop.c, built in the addon's CMake build from the same
//     archive; target sha1crypt_verify_loop), one core,
//     count SHA1CRYPT_COUNT_DEFAULT;
//   - ns per iteration against crypto.pbkdf2 (HMAC-SHA1, same count);
//   - 1 against 4 pool threads on 4 cores (16 verifies at once, lanes off);
//   - 64 verifies at once at count 100,000, 4 pool threads on 4 cores,
//     lanes on against off (throughput), and one call at a time (latency);
//   - the event loop's p99 delay while 4 hashes run (monitorEventLoopDelay).
//
// Usage: node bench/bench.mjs [--quick]   (BENCH_CPUS=0-3 picks the cores)
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { pbkdf2 } from 'node:crypto';
import { monitorEventLoopDelay } from 'node:perf_hooks';
import { promisify } from 'node:util';
import os from 'node:os';
import path from 'node:path';

const here = path.dirname(fileURLToPath(import.meta.url));
const PW = 'correct horse';

async function child(mode, args) {
  const sha1crypt = (await import('sha1crypt')).default;
  const [a, b, c] = args.map(Number);
  const now = () => process.hrtime.bigint();
  if (mode === 'sequential') { // stored, calls, lanes
    sha1crypt.configure({ lanes: args[2] === '1' });
    await sha1crypt.verify(PW, args[0]);
    const t0 = now();
    for (let i = 0; i < b; ++i) if (!(await sha1crypt.verify(PW, args[0]))) throw new Error('mismatch');
    return Number(now() - t0) / b;
  }
  if (mode === 'concurrent') { // stored, calls, lanes
    sha1crypt.configure({ lanes: args[2] === '1' });
    await Promise.all(Array.from({ length: 4 }, () => sha1crypt.verify(PW, args[0])));
    const t0 = now();
    const r = await Promise.all(Array.from({ length: b }, () => sha1crypt.verify(PW, args[0])));
    if (!r.every(Boolean)) throw new Error('mismatch');
    return Number(now() - t0) / b;
  }
  if (mode === 'pbkdf2') { // count, calls
    const run = promisify(pbkdf2);
    await run(PW, 'benchslt', a, 20, 'sha1');
    const t0 = now();
    for (let i = 0; i < b; ++i) await run(PW, 'benchslt', a, 20, 'sha1');
    return Number(now() - t0) / b / a;
  }
  if (mode === 'loopdelay') { // count, hashes
    const h = monitorEventLoopDelay({ resolution: 1 });
    const setting = `$sha1$${a}$benchslt$`;
    const t0 = now();
    h.enable();
    // The loop stays busy with timers while the hashes run.
    const timer = setInterval(() => {}, 1);
    for (let k = 0; k < c; ++k) await Promise.all(Array.from({ length: b }, () => sha1crypt.hash(PW, { setting })));
    clearInterval(timer);
    h.disable();
    return [h.percentile(99) / 1e6, Number(now() - t0) / 1e6];
  }
  throw new Error(`unknown mode ${mode}`);
}

if (process.argv[2] === '--child') {
  const r = await child(process.argv[3], process.argv.slice(4));
  process.stdout.write(JSON.stringify(r));
  process.exit(0);
}

const quick = process.argv.includes('--quick');
const cpus = process.env.BENCH_CPUS || '0-3';
const one = cpus.split(/[-,]/)[0];
const reps = quick ? 2 : 5;

function pinned(cores, threads, mode, ...args) {
  const out = execFileSync('taskset', ['-c', cores, process.execPath, fileURLToPath(import.meta.url),
    '--child', mode, ...args.map(String)], {
    env: { ...process.env, UV_THREADPOOL_SIZE: String(threads) },
    cwd: path.join(here, '..'),
  });
  return JSON.parse(out);
}

// Best of reps for each of several measurements, run in turn.
function best(...runs) {
  const results = runs.map(() => []);
  for (let r = 0; r < reps; ++r) runs.forEach((run, i) => results[i].push(run()));
  return results.map((v) => Math.min(...v));
}

const root = path.join(here, '..');
const buildDir = path.join(root, 'build', `${process.platform}-${process.arch}`);
if (!existsSync(path.join(buildDir, 'CMakeCache.txt'))) {
  execFileSync(process.execPath, [path.join(root, 'scripts', 'build.js')], { stdio: 'inherit' });
}
execFileSync('cmake', ['--build', buildDir, '--target', 'sha1crypt_verify_loop', 'sha1crypt_node'],
  { stdio: 'ignore' });
const verifyLoop = path.join(buildDir, 'libsha1crypt', 'bench', 'verify_loop');

const { hashSync, COUNT_DEFAULT: COUNT } = (await import('sha1crypt')).default;
const stored = hashSync(PW, { setting: `$sha1$${COUNT}$benchslt$` });
const stored100k = hashSync(PW, { setting: '$sha1$100000$benchslt$' });

const cpuModel = os.cpus()[0].model;
console.log(`sha1crypt Node.js benchmark: ${cpuModel}, node ${process.version}, cores ${cpus}` +
  `${quick ? ', quick' : ''}; best of ${reps}`);

const n1 = quick ? 5 : 20;
const [cNs, jsNs] = best(
  () => Number(execFileSync('taskset', ['-c', one, verifyLoop, PW, stored, String(n1)])),
  () => pinned(one, 1, 'sequential', stored, n1, 1));
console.log(`verify, count ${COUNT}, one core: C ${(cNs / 1e6).toFixed(2)} ms, async verify ` +
  `${(jsNs / 1e6).toFixed(2)} ms: ${(jsNs / cNs).toFixed(3)}x`);

const [pbNs] = best(() => pinned(one, 1, 'pbkdf2', COUNT, quick ? 3 : 10));
const ourNs = cNs / COUNT;
console.log(`ns per iteration: sha1crypt ${ourNs.toFixed(1)}, crypto.pbkdf2 sha1 ${pbNs.toFixed(1)}: ` +
  `${(ourNs / pbNs).toFixed(3)}x`);

const n16 = quick ? 8 : 16;
const [t1, t4] = best(
  () => pinned(cpus, 1, 'concurrent', stored, n16, 0),
  () => pinned(cpus, 4, 'concurrent', stored, n16, 0));
console.log(`${n16} verifies at once, count ${COUNT}, lanes off: 1 pool thread ${(1e9 / t1).toFixed(1)}/s, ` +
  `4 pool threads ${(1e9 / t4).toFixed(1)}/s: ${(t1 / t4).toFixed(2)}x the throughput`);

const [off64, on64] = best(
  () => pinned(cpus, 4, 'concurrent', stored100k, 64, 0),
  () => pinned(cpus, 4, 'concurrent', stored100k, 64, 1));
console.log(`64 verifies at once, count 100000, 4 pool threads: lanes off ${(1e9 / off64).toFixed(0)}/s, ` +
  `lanes on ${(1e9 / on64).toFixed(0)}/s: ${(off64 / on64).toFixed(2)}x the throughput`);

const laneNs = (on64 * 4) / 100000;
console.log(`ns per iteration per core under that load, lanes on: ${laneNs.toFixed(1)}, ` +
  `${(laneNs / pbNs).toFixed(3)}x crypto.pbkdf2's single chain`);

const nSeq = quick ? 20 : 100;
const [offSeq, onSeq] = best(
  () => pinned(cpus, 4, 'sequential', stored100k, nSeq, 0),
  () => pinned(cpus, 4, 'sequential', stored100k, nSeq, 1));
console.log(`one verify at a time, count 100000: lanes off ${(offSeq / 1e6).toFixed(3)} ms, ` +
  `lanes on ${(onSeq / 1e6).toFixed(3)} ms: ${(onSeq / offSeq).toFixed(3)}x the latency`);

const delays = [];
for (let r = 0; r < reps; ++r) delays.push(pinned(cpus, 4, 'loopdelay', COUNT, 4, quick ? 2 : 5));
const worst = delays.reduce((a, b) => (a[0] > b[0] ? a : b));
console.log(`event loop p99 delay while 4 hashes run (count ${COUNT}): worst of ${reps} runs ` +
  `${worst[0].toFixed(2)} ms over ${worst[1].toFixed(0)} ms`);
