// SPDX-License-Identifier: MIT
// The thread pool side: AbortSignal before and during a chain, the event
// loop running while chains do, worker threads, and the self-filling lanes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Worker } from 'node:worker_threads';
import { once } from 'node:events';
import sha1crypt from 'sha1crypt';
import { oracle, packageMain } from './helpers.mjs';

// A count that takes seconds: stopped, it rejects; run out, it resolves.
const LONG = '$sha1$90000000$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC';
const isAbort = (signal) => (e) =>
  e.name === 'AbortError' && e.code === 'ABORT_ERR' && e instanceof sha1crypt.AbortError &&
  signal.aborted && e.cause === signal.reason;

test('an aborted signal rejects before any hashing', async () => {
  const ac = new AbortController();
  ac.abort(new Error('gone'));
  await assert.rejects(sha1crypt.verify('pw', LONG, { signal: ac.signal }), isAbort(ac.signal));
  await assert.rejects(sha1crypt.hash('pw', { setting: LONG, signal: ac.signal }), isAbort(ac.signal));
  await assert.rejects(sha1crypt.verifyMany([{ password: 'pw', hash: LONG }], { signal: ac.signal }),
    isAbort(ac.signal));
  // Arguments are still checked first.
  await assert.rejects(sha1crypt.verify('pw', 5, { signal: ac.signal }), TypeError);
});

test('an abort during a chain stops it', async () => {
  for (const start of [
    (signal) => sha1crypt.verify('pw', LONG, { signal }),
    (signal) => sha1crypt.hash('pw', { setting: '$sha1$90000000$abcd$', signal }),
    (signal) => sha1crypt.verifyMany([{ password: 'a', hash: LONG }, { password: 'b', hash: LONG }], { signal }),
    (signal) => sha1crypt.hashMany([{ password: 'a', rounds: 90000000 }], { signal }),
    (signal) => sha1crypt.verify('pw', `$sha1$${sha1crypt.VERIFY_MAX_DEFAULT + 1}$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC`,
      { maxRounds: null, signal }), // null lifts the ceiling: the chain starts
  ]) {
    const ac = new AbortController();
    const p = start(ac.signal);
    setTimeout(() => ac.abort(), 20);
    await assert.rejects(p, isAbort(ac.signal));
  }
  // An abort that comes after the result changes nothing.
  const ac = new AbortController();
  assert.equal(await sha1crypt.verify('pw', '$sha1$5$abc$PGu0KqT1aaMzauhFbEOKUvZv92sO', { signal: ac.signal }), true);
  ac.abort();
});

test('one call\'s abort leaves the calls beside it alone', async () => {
  const stored = sha1crypt.hashSync('pw', { rounds: 300000 });
  const ac = new AbortController();
  const others = Array.from({ length: 16 }, () => sha1crypt.verify('pw', stored));
  const stopped = sha1crypt.verify('pw', LONG, { signal: ac.signal });
  setTimeout(() => ac.abort(), 10);
  await assert.rejects(stopped, { name: 'AbortError' });
  assert.deepEqual(await Promise.all(others), others.map(() => true));
});

test('timers fire while a long chain runs: the loop is not blocked', async () => {
  let ticks = 0;
  const timer = setInterval(() => ++ticks, 5);
  const h = await sha1crypt.hash('pw', { rounds: 3000000 });
  clearInterval(timer);
  assert.ok(ticks >= 3, `${ticks} ticks`);
  assert.equal(sha1crypt.parse(h).rounds, 3000000);
});

// Loads the package in a worker and hashes there; posts what it got.
const workerCode = `
  const { parentPort, workerData } = require('node:worker_threads');
  const s = require(workerData.main);
  (async () => {
    const h = await s.hash(workerData.pw, { setting: workerData.setting });
    const ok = await s.verify(workerData.pw, h);
    const many = await s.verifyMany([{ password: workerData.pw, hash: h }, { password: 'x', hash: h }]);
    // Many at once: the lanes may batch them with other threads' jobs.
    const burst = await Promise.all(Array.from({ length: 24 }, (_, i) => s.verify(i % 2 ? 'x' : workerData.pw, h)));
    parentPort.postMessage({ h, ok, many, burst: burst.every((r, i) => r === (i % 2 === 0)),
      sync: s.hashSync(workerData.pw, { setting: workerData.setting }) });
  })();
`;

test('worker threads: several load the addon at once and hash', async () => {
  const jobs = Array.from({ length: 4 }, (_, i) => ({ pw: `wörker ${i}`, setting: `$sha1$${1000 + i}$w${i}$` }));
  const results = await Promise.all(jobs.map(async (job) => {
    const w = new Worker(workerCode, { eval: true, workerData: { main: packageMain, ...job } });
    // Both listeners at once: the exit may come in the same turn as the message.
    const exited = once(w, 'exit');
    const [msg] = await once(w, 'message');
    await exited;
    return msg;
  }));
  for (const [i, r] of results.entries()) {
    const want = oracle(Buffer.from(jobs[i].pw), 1000 + i, `w${i}`);
    assert.deepEqual(r, { h: want, ok: true, many: [true, false], burst: true, sync: want });
  }
});

test('a worker ended while its chains are queued and running leaves the process sound', async () => {
  const code = `
    const { parentPort, workerData } = require('node:worker_threads');
    const s = require(workerData.main);
    const stored = s.hashSync('pw', { rounds: 200000 });
    for (let i = 0; i < 24; ++i) s.verify('pw', stored).catch(() => {});
    parentPort.postMessage('started');
  `;
  const w = new Worker(code, { eval: true, workerData: { main: packageMain } });
  await once(w, 'message');
  await new Promise((r) => setTimeout(r, 30));
  await w.terminate();
  const h = sha1crypt.hashSync('pw', { rounds: 100 });
  assert.deepEqual(await Promise.all([sha1crypt.verify('pw', h), sha1crypt.verify('no', h)]), [true, false]);
});

test('self-filling lanes: the same results as single calls, lanes on and off', async () => {
  const passwords = Array.from({ length: 80 }, (_, i) => `pw ${i} ünïcode`);
  // Counts close to each other (sharing batches) and far apart (not).
  const counts = passwords.map((_, i) => (i % 5 === 4 ? 6000 + 53 * i : 2000 + 7 * i));
  const stored = passwords.map((pw, i) => oracle(Buffer.from(pw), counts[i], `s${i}`));
  const results = {};
  for (const lanes of [true, false]) {
    sha1crypt.configure({ lanes });
    const before = sha1crypt.configure().batched;
    const calls = passwords.flatMap((pw, i) => [
      sha1crypt.verify(i % 7 === 0 ? `${pw}!` : pw, stored[i]),
      sha1crypt.hash(pw, { setting: `$sha1$${counts[i]}$s${i}$` }),
    ]);
    // Others beside them: one with a signal, one above its ceiling.
    calls.push(sha1crypt.verify('pw', stored[1], { signal: new AbortController().signal }));
    calls.push(sha1crypt.verify('pw', stored[1], { maxRounds: 100 }).catch((e) => e.code));
    results[lanes] = { out: await Promise.all(calls), batched: sha1crypt.configure().batched - before };
  }
  sha1crypt.configure({ lanes: true });
  const want = passwords.flatMap((pw, i) => [i % 7 !== 0, stored[i]]).concat([false, 'ERR_SHA1CRYPT_ROUNDS_LIMIT']);
  assert.deepEqual(results.true.out, want);
  assert.deepEqual(results.false.out, want);
  assert.equal(results.false.batched, 0);
  assert.ok(results.true.batched > 0, 'no job shared a batch');
});

test('a burst: every call answered, batched calls as their batch ends', async (t) => {
  const stored = sha1crypt.hashSync('pw', { rounds: 100000 });
  const malformed = ['$sha1$100000$abcd$', '$6$saltsalt$Ek2hK3GZk1kDHmd5Zc3Vb0', '',
    `${stored}\n`, '$sha1$0100000$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC',
    `$sha1$${2 * sha1crypt.VERIFY_MAX_DEFAULT}$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC`];
  // 200 calls, 20 of them malformed; more where the pool's threads and
  // lanes take 200 in so few rounds that half of them end with the last.
  const { width } = sha1crypt.configure();
  const threads = Number(process.env.UV_THREADPOOL_SIZE) || 4;
  const n = Math.max(200, 10 * Math.ceil((10 * threads * width) / 9));
  const t0 = performance.now();
  const refusedAt = [];
  const doneAt = [];
  const calls = Array.from({ length: n }, (_, i) => {
    if (i % 10 === 3) {
      return sha1crypt.verify('pw', malformed[i % malformed.length]).then(
        () => assert.fail('accepted'), (e) => { assert.ok(e instanceof sha1crypt.InvalidHashError); refusedAt.push(performance.now() - t0); });
    }
    return sha1crypt.verify(i % 3 ? 'pw' : 'no', stored).then((ok) => {
      assert.equal(ok, i % 3 !== 0);
      doneAt.push(performance.now() - t0);
    });
  });
  await Promise.all(calls);
  assert.equal(refusedAt.length, n / 10);
  doneAt.sort((a, b) => a - b);
  refusedAt.sort((a, b) => a - b);
  const p50 = doneAt[doneAt.length >> 1];
  const max = doneAt[doneAt.length - 1];
  t.diagnostic(`burst of ${n}: refusals p50 ${refusedAt[refusedAt.length >> 1].toFixed(1)} ms, ` +
    `max ${refusedAt[refusedAt.length - 1].toFixed(1)} ms; verified p50 ${p50.toFixed(1)} ms, ` +
    `max ${max.toFixed(1)} ms (${(p50 / max).toFixed(2)} of max)`);
  assert.ok(p50 < 0.7 * max, `p50 ${p50} of max ${max}: the results came all at once`);
});

test('a refusal in a batch of long chains settles before they end', async (t) => {
  // The refusals' works come first to the pool's threads, each taking
  // the long chains queued behind them into its batch: the library
  // answers a refusal before any chain runs, and the pool hands it back
  // then, not when the batch ends.
  const { width } = sha1crypt.configure();
  const threads = Number(process.env.UV_THREADPOOL_SIZE) || 4;
  const stored = sha1crypt.hashSync('pw', { rounds: 1000000 });
  const t0 = performance.now();
  const refusedAt = [];
  const doneAt = [];
  const calls = [];
  for (let i = 0; i < threads; ++i) {
    calls.push(sha1crypt.verify('pw', i % 2 ? '$sha1$1000000$abcd$' : `${stored}\n`).then(
      () => assert.fail('accepted'), (e) => { assert.ok(e instanceof sha1crypt.InvalidHashError); refusedAt.push(performance.now() - t0); }));
  }
  for (let i = 0; i < threads * width; ++i) {
    calls.push(sha1crypt.verify('pw', stored).then((ok) => { assert.ok(ok); doneAt.push(performance.now() - t0); }));
  }
  await Promise.all(calls);
  const slowestRefusal = Math.max(...refusedAt);
  const firstChain = Math.min(...doneAt);
  t.diagnostic(`refusals within ${slowestRefusal.toFixed(1)} ms; the first chain ended at ${firstChain.toFixed(1)} ms`);
  assert.ok(slowestRefusal < firstChain, 'a refusal waited for the chains of its batch');
});

test('a failed verifyMany stops the parts it queued', async () => {
  const { width } = sha1crypt.configure();
  // Item 0's digest character is refused only after hashing; the parts
  // after its own hold chains of seconds, on every thread of the pool.
  const bad = '$sha1$5$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZS!';
  const list = [{ password: 'pw', hash: bad }];
  for (let i = 1; i < width; ++i) list.push({ password: 'pw', hash: '$sha1$5$abc$PGu0KqT1aaMzauhFbEOKUvZv92sO' });
  for (let i = 0; i < 8 * width; ++i) list.push({ password: 'pw', hash: LONG });
  const t0 = performance.now();
  await assert.rejects(sha1crypt.verifyMany(list), (e) => e instanceof sha1crypt.InvalidHashError && e.index === 0);
  // Left running, the long parts would hold the pool for many seconds.
  await sha1crypt.hash('pw', { rounds: 1000 });
  assert.ok(performance.now() - t0 < 3000, `${performance.now() - t0} ms`);
});
