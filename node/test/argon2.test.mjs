// SPDX-License-Identifier: MIT
// The way off SHA-1: wrap() of stored $sha1$ strings, verify() of the
// wrapped and $argon2id$ strings, and verifyAndUpgrade(), whose new
// $argon2id$ strings argon2-cffi (Debian's python3-argon2) verifies on its
// own, as it makes the $argon2id$ string verify() reads here.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import sha1crypt from 'sha1crypt';
import { oracle } from './helpers.mjs';

const { InvalidHashError, RoundsLimitError, AbortError } = sha1crypt;

// python3 by its path: the suite also runs where it is not on PATH.
const python = ['/usr/bin/python3', '/usr/local/bin/python3'].find((p) => existsSync(p));
function argon2cffi(script, ...args) {
  return execFileSync(python, ['-c', script, ...args], { encoding: 'utf8' }).trim();
}
const haveCffi = python !== undefined &&
  (() => { try { return argon2cffi('import argon2; print("ok")') === 'ok'; } catch { return false; } })();

// Independent $sha1$ strings (Node's crypto.createHmac), with a salt of
// every byte the alphabet allows and one of bytes it does not.
// An $argon2id$ string asking for 4 GiB, planted in a table.
const planted = '$argon2id$v=19$m=4194304,t=3,p=1$c2FsdHNhbHRzYWx0c2FsdA$aGFzaGhhc2hoYXNoaGFzaGhhc2hoYXNoaGFzaGhhc2g';
const stored = [
  oracle(Buffer.from('correct horse'), 2000, 'abcd'),
  oracle(Buffer.from('pässword'), 1, './09AZaz'),
];

test('wrap: no password needed; the wrapped string verifies as the $sha1$ one did', async () => {
  for (const s of stored) {
    const pw = s === stored[0] ? 'correct horse' : 'pässword';
    const w = await sha1crypt.wrap(s);
    assert.ok(w.startsWith('$sha1-argon2id$v=19$m=19456,t=2,p=1,'), w);
    const count = /,c=(\d+),/.exec(w)[1];
    assert.equal(count, s.split('$')[2]);
    assert.notEqual(sha1crypt.wrapSync(s), w, 'a fresh Argon2id salt each time');
    assert.equal(await sha1crypt.verify(pw, w), true);
    assert.equal(sha1crypt.verifySync(pw, w), true);
    assert.equal(await sha1crypt.verify(`${pw}!`, w), false);
    assert.equal(sha1crypt.verifySync(Buffer.from(pw), Buffer.from(w)), true);
  }
  // Only what verify reads as a $sha1$ hash string is wrapped.
  for (const bad of ['$sha1$5$abc$', '', await sha1crypt.wrap(stored[0])]) {
    assert.throws(() => sha1crypt.wrapSync(bad), InvalidHashError, bad);
    await assert.rejects(sha1crypt.wrap(bad), InvalidHashError, bad);
  }
});

test('verifyAndUpgrade: $sha1$ and wrapped strings move to plain $argon2id$ on a match', async () => {
  const made = [];
  for (const s of [stored[0], sha1crypt.wrapSync(stored[0])]) {
    assert.deepEqual(await sha1crypt.verifyAndUpgrade('wrong', s), { match: false, upgrade: null });
    const { match, upgrade } = await sha1crypt.verifyAndUpgrade('correct horse', s);
    assert.equal(match, true);
    assert.match(upgrade, /^\$argon2id\$v=19\$m=19456,t=2,p=1\$/);
    assert.equal(sha1crypt.verifySync('correct horse', upgrade), true);
    // At the library's parameters: nothing more to store.
    assert.deepEqual(sha1crypt.verifyAndUpgradeSync('correct horse', upgrade), { match: true, upgrade: null });
    made.push(upgrade);
  }
  if (!haveCffi) return;
  const checked = argon2cffi(`
import sys, argon2
ph = argon2.PasswordHasher()
print(all(ph.verify(h, "correct horse") for h in sys.argv[1:]))`, ...made);
  assert.equal(checked, 'True');
});

test('an $argon2id$ string made by argon2-cffi verifies; one asking for gigabytes is refused before any allocation', async (t) => {
  if (!haveCffi) {
    t.skip('argon2-cffi (python3-argon2) not installed');
  } else {
    const h = argon2cffi('import argon2; print(argon2.PasswordHasher(time_cost=1, memory_cost=8192, parallelism=1).hash("pw"))');
    assert.equal(await sha1crypt.verify('pw', h), true);
    assert.equal(sha1crypt.verifySync('pw ', h), false);
  }
  const t0 = performance.now();
  const err = await sha1crypt.verify('pw', planted).catch((e) => e);
  assert.ok(err instanceof RoundsLimitError && /memory/.test(err.message), String(err));
  assert.throws(() => sha1crypt.verifyAndUpgradeSync('pw', planted), RoundsLimitError);
  assert.ok(performance.now() - t0 < 200, 'refused at once');
});

test('verifyAndUpgrade and wrap stop on their signal, before Argon2id begins', async () => {
  const ac = new AbortController();
  ac.abort();
  await assert.rejects(sha1crypt.verifyAndUpgrade('correct horse', stored[0], { signal: ac.signal }), AbortError);
  await assert.rejects(sha1crypt.wrap(stored[0], { signal: ac.signal }), AbortError);
  // A wrapped string's long inner chain, stopped part way.
  const long = sha1crypt.wrapSync(await sha1crypt.hash('pw', { rounds: 20000000, salt: 'ab' }));
  const t0 = performance.now();
  await assert.rejects(sha1crypt.verifyAndUpgrade('pw', long, { signal: AbortSignal.timeout(20) }), AbortError);
  assert.ok(performance.now() - t0 < 500, `${performance.now() - t0} ms`);
  assert.throws(() => sha1crypt.wrapSync(stored[0], { signal: ac.signal }), { code: 'ERR_INVALID_ARG_TYPE' });
});

test('verifyMany reads $sha1$, wrapped and $argon2id$ strings side by side, each item answered', async () => {
  const w = sha1crypt.wrapSync(stored[0]);
  const a = sha1crypt.verifyAndUpgradeSync('correct horse', stored[0]).upgrade;
  const list = [
    { password: 'correct horse', hash: stored[0] },
    { password: 'correct horse', hash: w },
    { password: 'wrong', hash: w },
    { password: 'correct horse', hash: a },
    { password: 'correct horse', hash: planted },
    { password: 'correct horse', hash: '$sha1$x' },
  ];
  const got = await sha1crypt.verifyMany(list, { settled: true });
  assert.deepEqual(got.map((r) => (r.status === 'fulfilled' ? r.value : r.reason.code)),
    [true, true, false, true, 'ERR_SHA1CRYPT_ROUNDS_LIMIT', 'ERR_SHA1CRYPT_INVALID_HASH']);
  assert.equal(got[4].reason.index, 4);
  // identify names what verify reads, whatever the ceilings.
  assert.deepEqual([stored[0], w, a, planted, '$sha1$x'].map((h) => sha1crypt.identify(h)),
    ['sha1crypt', 'sha1-argon2id', 'argon2id', 'argon2id', null]);
  assert.deepEqual(await sha1crypt.verifyMany(list.slice(0, 4)), [true, true, false, true]);
});
