// SPDX-License-Identifier: MIT
// The library calls behind each operation, counted by the test build of
// the addon (test/counted: each of the library's exported functions that
// the addon calls goes through a counter): a verify, a hash and a refusal
// each make one library call, async or sync, and loading the module makes
// none that times the batch plans (sha1crypt_batch_width, a batch call).
// The test build is build/linux-x64/sha1crypt_counted.node of a source
// tree (`cmake --build build/linux-x64 --target sha1crypt_counted`), or
// SHA1CRYPT_COUNTED_ADDON; without it, as in an installed package, the
// tests are skipped.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { here, packageMain } from './helpers.mjs';

const tag = `${process.platform}-${process.arch}`;
const addon = process.env.SHA1CRYPT_COUNTED_ADDON ||
  path.join(here, '..', 'build', tag, 'sha1crypt_counted.node');
const skip = existsSync(addon) ? false : `no counted test build at ${addon}`;

// index.js beside the counted addon, where it loads its platform's addon.
let s;
let native;
let loadCalls;
if (!skip) {
  const dir = mkdtempSync(path.join(tmpdir(), 'sha1crypt-counted-'));
  process.on('exit', () => rmSync(dir, { recursive: true, force: true }));
  for (const f of ['index.js', 'package.json']) copyFileSync(path.join(path.dirname(packageMain), f), path.join(dir, f));
  mkdirSync(path.join(dir, 'prebuilds', tag), { recursive: true });
  copyFileSync(addon, path.join(dir, 'prebuilds', tag, 'sha1crypt.node'));
  const require = createRequire(import.meta.url);
  s = require(path.join(dir, 'index.js'));
  native = require(path.join(dir, 'prebuilds', tag, 'sha1crypt.node'));
  loadCalls = native.libraryCalls();
}

// The library calls that call() makes, once it has settled; the wipes of
// the addon's copies are not operations and are left out.
async function libraryCalls(call) {
  native.libraryCalls();
  try {
    await call();
  } catch {
    // refusals are counted as any other outcome
  }
  const got = native.libraryCalls();
  delete got.sha1crypt_wipe;
  return got;
}

const H = '$sha1$24680$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC'; // "password"
const LONG = '$sha1$50000000$ab$3wFP81Lry5jOiNmYt6Kd9B/MhZSC';
const verifyEx = { sha1crypt_verify_ex: 1 };
const hashEx = { sha1crypt_hash_ex: 1 };

test('loading the module asks nothing that times the batch plans', { skip }, async () => {
  // The library's plan is chosen at the first batch or width asked for.
  assert.deepEqual(loadCalls, { sha1crypt_argon2_available: 1 });
  assert.deepEqual(await libraryCalls(() => s.verify('password', H)), verifyEx);
  assert.deepEqual(await libraryCalls(() => s.configure()), { sha1crypt_batch_width: 1 });
});

test('a verify, a hash and a refusal each make one library call', { skip }, async () => {
  const cases = [
    ['verify, a match', () => s.verify('password', H), verifyEx],
    ['verify, a mismatch', () => s.verify('wrong', H), verifyEx],
    ['verify, malformed', () => s.verify('password', '$sha1$x'), verifyEx],
    ['verify, over the ceiling', () => s.verify('password', H, { maxRounds: 100 }), verifyEx],
    ['verify, a bad digest character', () => s.verify('password', `${H.slice(0, -1)}!`), verifyEx],
    ['verify, aborted during the chain', () => s.verify('password', LONG, { signal: AbortSignal.timeout(5) }), verifyEx],
    ['verifySync, a match', () => s.verifySync('password', H), verifyEx],
    ['verifySync, malformed', () => s.verifySync('password', ''), verifyEx],
    ['hash under a setting', () => s.hash('pw', { setting: '$sha1$5$abc$' }), hashEx],
    ['hash, a drawn setting', () => s.hash('pw', { rounds: 500 }), hashEx],
    ['hash, the default setting', () => s.hash('pw', { maxRounds: 5 }), hashEx],
    ['hash, a salt and rounds', () => s.hash('pw', { salt: 'abc', rounds: 5 }), hashEx],
    ['hash, a salt refused', () => s.hash('pw', { salt: 'a$c', rounds: 5 }), hashEx],
    ['hash, a bare salt refused', () => s.hash('pw', { setting: 'abc' }), hashEx],
    ['hash, over the ceiling', () => s.hash('pw', { rounds: 5, maxRounds: 4 }), hashEx],
    ['hashSync, a salt', () => s.hashSync('pw', { salt: 'abc', rounds: 5 }), hashEx],
    ['hashSync, over the ceiling', () => s.hashSync('pw', { rounds: 5, maxRounds: 4 }), hashEx],
    ['needsRehash', () => s.needsRehash(H), { sha1crypt_inspect: 1 }],
    ['gensalt', () => s.gensalt({ rounds: 5 }), { sha1crypt_make_setting_ex: 1 }],
  ];
  for (const [what, call, want] of cases) assert.deepEqual(await libraryCalls(call), want, what);
  const W = s.wrapSync(H);
  const argon2 = [
    ['wrap', () => s.wrap(H), { sha1crypt_wrap: 1 }],
    ['wrap, refused', () => s.wrap('$sha1$x'), { sha1crypt_wrap: 1 }],
    ['verify, a wrapped string', () => s.verify('password', W), { sha1crypt_verify_any: 1 }],
    ['verify, a wrapped string refused', () => s.verify('password', `${W}$`), { sha1crypt_verify_any: 1 }],
    ['verifyAndUpgrade', () => s.verifyAndUpgrade('password', H), { sha1crypt_verify_and_upgrade: 1 }],
  ];
  for (const [what, call, want] of argon2) assert.deepEqual(await libraryCalls(call), want, what);
});

// The library re-times its batch plans now and then, so the width may
// change between two reads: a case runs again when it changed under it.
async function partCalls(call) {
  for (let tries = 0; ; ++tries) {
    const before = s.configure().width;
    const got = await libraryCalls(() => call(before));
    if (s.configure().width === before || tries === 3) return got;
  }
}

test('a batch makes one library call per part, its new settings made there', { skip }, async () => {
  const many = (n, item) => Array.from({ length: n }, (_, i) => ({ password: `pw ${i}`, ...item(i) }));
  const cases = [
    // Parts of the width; items under new settings made alike share one.
    ['hashMany, drawn settings', (width) => s.hashMany(many(width + 1, () => ({ rounds: 5 }))), 2],
    ['hashMany, a salt and the default count', () => s.hashMany(many(3, () => ({ salt: 'ab', maxRounds: 5 }))), 1],
    ['hashMany, settings and two counts', () => s.hashMany(many(6, (i) => (i % 3 ? { rounds: 5 + (i % 2) } : { setting: '$sha1$5$ab$' }))), 3],
    ['hashMany, settled, refusals among them', () => s.hashMany(many(4, (i) => (i % 2 ? { setting: '$sha1$x' } : { rounds: 5, salt: 'a$' })), { settled: true }), 2],
  ];
  for (const [what, call, parts] of cases) {
    assert.deepEqual(await partCalls(call), { sha1crypt_batch_width: 1, sha1crypt_hash_batch_ex: parts }, what);
  }
  assert.deepEqual(await partCalls((width) => s.verifyMany(many(width + 1, () => ({ hash: H })), { settled: true })),
    { sha1crypt_batch_width: 1, sha1crypt_verify_batch_ex: 2 });
});

test('calls gathered into the lanes: one library call for several', { skip }, async () => {
  const { width } = s.configure();
  const n = 8 * width;
  const got = await libraryCalls(() => Promise.all(Array.from({ length: n }, (_, i) =>
    (i % 7 === 3 ? s.verify('pw', '$sha1$5$') : s.verify('password', H)).catch((e) => e.code))));
  // The pool asks the batch width as it forms batches: no operation.
  const calls = (got.sha1crypt_verify_ex || 0) + (got.sha1crypt_verify_batch_ex || 0);
  assert.deepEqual(Object.keys(got).filter((k) => !/^sha1crypt_(verify_ex|verify_batch_ex|batch_width)$/.test(k)), []);
  assert.ok(got.sha1crypt_verify_batch_ex > 0, `no batch: ${JSON.stringify(got)}`);
  assert.ok(calls < n, `${JSON.stringify(got)} for ${n} verifies`);
});
