// SPDX-License-Identifier: MIT
// One crossing into the addon per operation: a verify, a hash and a
// refusal each make one addon call (where one library call decides), and
// a batch one per part, whatever the outcome. The addon's functions are
// wrapped in counters (index.js looks them up on the addon's exports at
// each call).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import path from 'node:path';
import sha1crypt from 'sha1crypt';
import { packageMain } from './helpers.mjs';

const require = createRequire(import.meta.url);
const native = require(path.join(path.dirname(packageMain), 'prebuilds',
  `${process.platform}-${process.arch}`, 'sha1crypt.node'));
const calls = [];
for (const [name, fn] of Object.entries(native)) {
  if (typeof fn === 'function') native[name] = (...args) => (calls.push(name), fn(...args));
}

// The addon calls that call() makes, once it has settled.
async function crossings(call) {
  calls.length = 0;
  try {
    await call();
  } catch {
    // refusals are counted as any other outcome
  }
  return [...calls];
}

const H = '$sha1$24680$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC'; // "password"
const W = sha1crypt.wrapSync(H);
const cases = [
  ['verify, a match', () => sha1crypt.verify('password', H), ['verify']],
  ['verify, a mismatch', () => sha1crypt.verify('wrong', H), ['verify']],
  ['verify, malformed', () => sha1crypt.verify('password', '$sha1$x'), ['verify']],
  ['verify, over the ceiling', () => sha1crypt.verify('password', H, { maxRounds: 100 }), ['verify']],
  ['verify, a bad digest character (told after hashing)', () => sha1crypt.verify('password', `${H.slice(0, -1)}!`), ['verify']],
  ['verify, aborted during the chain', () => sha1crypt.verify('password', '$sha1$50000000$ab$3wFP81Lry5jOiNmYt6Kd9B/MhZSC',
    { signal: AbortSignal.timeout(5) }), ['verify']],
  ['verifySync, a match', () => sha1crypt.verifySync('password', H), ['verifySync']],
  ['verifySync, malformed', () => sha1crypt.verifySync('password', ''), ['verifySync']],
  ['hash under a setting', () => sha1crypt.hash('pw', { setting: '$sha1$5$abc$' }), ['hash']],
  ['hash, a drawn setting', () => sha1crypt.hash('pw', { rounds: 500 }), ['hash']],
  ['hash, a bare salt refused', () => sha1crypt.hash('pw', { setting: 'abc' }), ['hash']],
  ['hashSync, a salt', () => sha1crypt.hashSync('pw', { salt: 'abc', rounds: 5 }), ['hashSync']],
  ['hashSync, over the ceiling', () => sha1crypt.hashSync('pw', { rounds: 5, maxRounds: 4 }), ['hashSync']],
  ['needsRehash', () => sha1crypt.needsRehash(H), ['needsRehash']],
  ['needsRehash, malformed', () => sha1crypt.needsRehash('$sha1$5$'), ['needsRehash']],
  ['gensalt', () => sha1crypt.gensalt({ rounds: 5 }), ['makeSetting']],
  ['parse', () => sha1crypt.parse(H), ['parse']],
  ['wrap', () => sha1crypt.wrap(H), ['wrap']],
  ['verify, a wrapped string', () => sha1crypt.verify('password', W), ['verifyAny']],
  ['verifyAndUpgrade', () => sha1crypt.verifyAndUpgrade('password', H), ['verifyAndUpgrade']],
  ['verifyAndUpgradeSync, a wrapped string', () => sha1crypt.verifyAndUpgradeSync('password', W), ['verifyAndUpgradeSync']],
  ['parse, refused', () => sha1crypt.parse('$sha1$5'), ['parse']],
];

test('each operation crosses into the addon once', async () => {
  for (const [what, call, want] of cases) assert.deepEqual(await crossings(call), want, what);
});

test('a batch crosses once per part, its refused items included', async () => {
  const { width } = sha1crypt.configure();
  const list = Array.from({ length: 2 * width + 1 }, (_, i) => ({
    password: i % 2 ? 'password' : 'no', hash: i % 5 === 3 ? '$sha1$x' : H }));
  for (const settled of [true, false]) {
    const got = await crossings(() => sha1crypt.verifyMany(list, { settled }));
    // The width of the parts is asked for once a call.
    assert.ok(got[0] === 'batchWidth' && got.slice(1).every((c) => c === 'verifyBatch') && got.length <= 4,
      `settled ${settled}: ${got}`);
  }
  assert.deepEqual(await crossings(() => sha1crypt.verifyMany(list, { settled: true })),
    ['batchWidth', ...Array(3).fill('verifyBatch')]);
});
