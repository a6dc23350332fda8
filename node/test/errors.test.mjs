// SPDX-License-Identifier: MIT
// Every error: its class and code, async calls rejecting rather than
// throwing, and no password in any message.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import sha1crypt from 'sha1crypt';
import { oracle } from './helpers.mjs';

const { InvalidHashError, RoundsLimitError } = sha1crypt;
// From tests/vectors/scheme_vectors.inc.
const H = '$sha1$24680$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC';
const SECRET = 'hunter2-Secret-Passw0rd';

const invalid = { name: 'InvalidHashError', code: 'ERR_SHA1CRYPT_INVALID_HASH' };
const limit = { name: 'RoundsLimitError', code: 'ERR_SHA1CRYPT_ROUNDS_LIMIT' };
const argType = { name: 'TypeError', code: 'ERR_INVALID_ARG_TYPE' };
const argValue = { name: 'TypeError', code: 'ERR_INVALID_ARG_VALUE' };
const range = { name: 'RangeError', code: 'ERR_OUT_OF_RANGE' };
const classes = { InvalidHashError, RoundsLimitError, TypeError, RangeError };

// [what, call, expected]: each call is made as given, async ones awaited.
const cases = [
  ['malformed hash string', () => sha1crypt.verify(SECRET, 'junk'), invalid],
  ['incomplete hash string (a setting)', () => sha1crypt.verify(SECRET, '$sha1$24680$abcd$'), invalid],
  ['non-canonical count', () => sha1crypt.verify(SECRET, '$sha1$024680$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC'), invalid],
  ['digest outside the alphabet', () => sha1crypt.verify(SECRET, '$sha1$5$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZS!'), invalid],
  ['another scheme', () => sha1crypt.verify(SECRET, '$2b$10$abcdefghijklmnopqrstuu'), invalid],
  ['NUL in hash string', () => sha1crypt.verify(SECRET, H + '\0x'), invalid],
  ['NUL in hash Buffer', () => sha1crypt.verify(SECRET, Buffer.from('$sha1$5$a\0b$')), invalid],
  ['count above the default ceiling', () => sha1crypt.verify(SECRET, `$sha1$${sha1crypt.VERIFY_MAX_DEFAULT + 1}$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC`), limit],
  ['count above maxRounds', () => sha1crypt.verify(SECRET, H, { maxRounds: 24679 }), limit],
  ['count above maxRounds, sync', () => sha1crypt.verifySync(SECRET, H, { maxRounds: 0 }), limit],
  ['malformed, sync', () => sha1crypt.verifySync(SECRET, '$sha1$x'), invalid],
  ['NUL in password', () => sha1crypt.verify(SECRET + '\0', H), argValue],
  ['NUL in password Buffer', () => sha1crypt.verify(Buffer.from('a\0b'), H), argValue],
  ['NUL in password, hash', () => sha1crypt.hash('\0' + SECRET, { rounds: 5 }), argValue],
  ['NUL in password, hashSync', () => sha1crypt.hashSync(SECRET + '\0', { rounds: 5 }), argValue],
  ['NUL in password, verifyMany', () => sha1crypt.verifyMany([{ password: 'a\0', hash: H }]), argValue],
  ['password of another type', () => sha1crypt.verify(12345, H), argType],
  ['password missing', () => sha1crypt.hash(), argType],
  ['hash string of another type', () => sha1crypt.verify(SECRET, 12345), argType],
  ['options of another type', () => sha1crypt.hash(SECRET, 'fast'), argType],
  ['rounds a string', () => sha1crypt.hash(SECRET, { rounds: '5000' }), argType],
  ['rounds not an integer', () => sha1crypt.hash(SECRET, { rounds: 1.5 }), range],
  ['rounds above 32 bits', () => sha1crypt.gensalt({ rounds: 2 ** 32 }), range],
  ['saltSize 0', () => sha1crypt.gensalt({ saltSize: 0 }), range],
  ['salt too long for the count', () => sha1crypt.hash(SECRET, { rounds: 1000000, saltSize: 55 }), range],
  ['setting and rounds', () => sha1crypt.hash(SECRET, { setting: '$sha1$5$abc$', rounds: 5 }), argType],
  ['malformed setting', () => sha1crypt.hash(SECRET, { setting: '$5$abc$' }), invalid],
  ['setting with an empty salt', () => sha1crypt.hashSync(SECRET, { setting: '$sha1$5$$' }), invalid],
  ['a bare salt as the setting', () => sha1crypt.hashSync(SECRET, { setting: 'abcd' }), invalid],
  ['a blank before the setting', () => sha1crypt.hash(SECRET, { setting: ' $sha1$5$ab' }), invalid],
  ['salt and setting', () => sha1crypt.hash(SECRET, { setting: '$sha1$5$abc$', salt: 'abc' }), argType],
  ['salt and saltSize', () => sha1crypt.hashSync(SECRET, { salt: 'abc', saltSize: 3 }), argType],
  ['a salt holding $', () => sha1crypt.hashSync(SECRET, { salt: 'ab$cd', rounds: 5 }), invalid],
  ['an empty salt', () => sha1crypt.hash(SECRET, { salt: '' }), invalid],
  ['maxRounds negative', () => sha1crypt.verify(SECRET, H, { maxRounds: -1 }), range],
  ['maxRounds Infinity', () => sha1crypt.verify(SECRET, H, { maxRounds: Infinity }), range],
  ['signal of another type', () => sha1crypt.verify(SECRET, H, { signal: {} }), argType],
  ['an object posing as a signal', () => sha1crypt.hash(SECRET, { signal: { aborted: false, addEventListener() {} } }), argType],
  ['a lone surrogate in a password', () => sha1crypt.hash(`${SECRET}\ud800`, { rounds: 5 }), argValue],
  ['signal to a sync call', () => sha1crypt.verifySync(SECRET, H, { signal: new AbortController().signal }), argType],
  ['verifyMany of a non-array', () => sha1crypt.verifyMany({ password: SECRET, hash: H }), argType],
  ['hashMany item of another type', () => sha1crypt.hashMany(['x']), argType],
  ['needsRehash of a malformed string', () => sha1crypt.needsRehash('$sha1$5$abc'), invalid],
  ['needsRehash with a negative policy', () => sha1crypt.needsRehash(H, { minSaltSize: -1 }), range],
  ['parse of a bare salt', () => sha1crypt.parse('abcd'), invalid],
  ['parse of a string with a NUL', () => sha1crypt.parse('$sha1$5$ab\0c$'), invalid],
  ['needsRehash of a string with a NUL', () => sha1crypt.needsRehash(`${H}\0`), invalid],
  ['identify of a number', () => sha1crypt.identify(5), argType],
  ['configure with a non-boolean', () => sha1crypt.configure({ lanes: 1 }), argType],
];

test('each refusal has its class and code, and names no password', async () => {
  for (const [what, call, want] of cases) {
    let err;
    try {
      await call();
    } catch (e) {
      err = e;
    }
    assert.ok(err instanceof Error, `${what}: no error`);
    assert.ok(err instanceof classes[want.name], `${what}: ${err.name}: ${err.message}`);
    assert.equal(err.name, want.name, what);
    assert.equal(err.code, want.code, what);
    assert.ok(!String(err.message).includes(SECRET) && !String(err.stack).includes(SECRET), what);
  }
});

test('RoundsLimitError is an InvalidHashError and tells both counts, without hashing', async () => {
  const err = await sha1crypt.verify('pw', '$sha1$4294967295$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC')
    .then(() => null, (e) => e);
  assert.ok(err instanceof InvalidHashError && err instanceof RoundsLimitError);
  assert.equal(err.rounds, 4294967295);
  assert.equal(err.maxRounds, sha1crypt.VERIFY_MAX_DEFAULT);
});

test('async calls reject, never throw', () => {
  for (const call of [() => sha1crypt.verify(1, 2), () => sha1crypt.hash('\0'),
    () => sha1crypt.verifyMany(null), () => sha1crypt.hashMany([{ password: 'x', rounds: -1 }])]) {
    const p = call();
    assert.ok(p instanceof Promise);
    p.catch(() => {});
  }
});

test('the batch calls name the item at fault', async () => {
  const items = [{ password: 'pw', hash: H }, { password: 'pw', hash: '$sha1$x' }, { password: 'pw', hash: H }];
  await assert.rejects(sha1crypt.verifyMany(items), (e) => e instanceof InvalidHashError && e.index === 1);
  const limited = [{ password: 'pw', hash: H }, { password: 'pw', hash: '$sha1$999999$ab$3wFP81Lry5jOiNmYt6Kd9B/MhZSC' }];
  await assert.rejects(sha1crypt.verifyMany(limited, { maxRounds: 100000 }),
    (e) => e instanceof RoundsLimitError && e.index === 1 && e.rounds === 999999);
  await assert.rejects(sha1crypt.hashMany([{ password: 'a', rounds: 5 }, { password: 'b', setting: '$x$' }]),
    (e) => e instanceof InvalidHashError && e.index === 1);
});

test('settled: every item answered as Promise.allSettled would, each refusal with its index, code and sentence', async () => {
  const good = sha1crypt.hashSync('pw', { rounds: 50, salt: 'abcd' });
  const bad = good.slice(0, -1) + '!'; // told only after hashing
  const items = [
    { password: 'pw', hash: good },
    { password: 'no', hash: good },
    { password: 'pw', hash: '$sha1$x' },
    { password: 'pw', hash: bad },
    { password: 'pw', hash: '$sha1$999999$ab$3wFP81Lry5jOiNmYt6Kd9B/MhZSC' },
    { password: 12, hash: good },
    'not an item',
    { password: 'pw', hash: good },
  ];
  const got = await sha1crypt.verifyMany(items, { settled: true, maxRounds: 100000 });
  assert.equal(got.length, items.length);
  assert.deepEqual(got.map((r) => r.status === 'fulfilled' ? r.value : r.reason.code), [
    true, false, invalid.code, invalid.code, limit.code, argType.code, argType.code, true]);
  for (const [i, r] of got.entries()) {
    if (r.status === 'fulfilled') continue;
    assert.ok(r.reason instanceof Error && r.reason.index === i && r.reason.message.startsWith(`item ${i}: `), r.reason.message);
  }
  // The sentences are the raising form's, item for item.
  for (const i of [2, 3, 4]) {
    const raised = await sha1crypt.verify(items[i].password, items[i].hash, { maxRounds: 100000 }).catch((e) => e);
    assert.equal(got[i].reason.message, `item ${i}: ${raised.message}`);
    assert.equal(got[i].reason.constructor, raised.constructor);
  }
  const made = await sha1crypt.hashMany([{ password: 'a', rounds: 5, salt: 'ab' }, { password: 'b', setting: 'ab' },
    { password: 'c', rounds: -1 }], { settled: true });
  assert.deepEqual(made.map((r) => r.status), ['fulfilled', 'rejected', 'rejected']);
  assert.equal(made[0].value, oracle(Buffer.from('a'), 5, 'ab'));
  assert.deepEqual([made[1].reason.index, made[1].reason.code, made[2].reason.index, made[2].reason.code],
    [1, invalid.code, 2, range.code]);
  // An abort is the caller's, not an item's: it rejects the whole call.
  const ac = new AbortController();
  ac.abort();
  await assert.rejects(sha1crypt.verifyMany(items, { settled: true, signal: ac.signal }), { name: 'AbortError' });
  await assert.rejects(sha1crypt.verifyMany(items, { settled: 1 }), argType);
});

// Views the addon would read as empty: transferred, shrunk below, or
// reaching past their buffer's end.
function badViews() {
  const detached = new Uint8Array([1, 2, 3]);
  structuredClone(detached.buffer, { transfer: [detached.buffer] });
  const rab = new ArrayBuffer(8, { maxByteLength: 16 });
  if (typeof rab.resize !== 'function') return { detached }; // Node.js 18
  const shrunk = new Uint8Array(rab, 0, 8);
  const tracking = new Uint16Array(rab, 6);
  const dv = new DataView(rab, 2, 6);
  rab.resize(4);
  return { detached, shrunk, tracking, dv };
}

test('a detached or out-of-bounds view is refused as a password in every call, and as a hash string', async () => {
  const setting = '$sha1$5$abc$';
  const calls = {
    hash: (v) => sha1crypt.hash(v, { setting }),
    hashSync: (v) => sha1crypt.hashSync(v, { setting }),
    verify: (v) => sha1crypt.verify(v, H),
    verifySync: (v) => sha1crypt.verifySync(v, H),
    hashMany: (v) => sha1crypt.hashMany([{ password: 'x', setting }, { password: v, setting }]),
    verifyMany: (v) => sha1crypt.verifyMany([{ password: 'x', hash: H }, { password: v, hash: H }]),
    'hash of a setting': (v) => sha1crypt.hash('pw', { setting: v }),
    'verify of a hash string': (v) => sha1crypt.verifySync('pw', v),
  };
  for (const [name, call] of Object.entries(calls)) {
    for (const [kind, v] of Object.entries(badViews())) {
      await assert.rejects(async () => call(v), (e) => e instanceof TypeError && e.code === 'ERR_INVALID_ARG_VALUE' &&
        (!name.endsWith('Many') || e.index === 1), `${name}, ${kind}`);
    }
  }
  // An empty view of a live buffer is the empty password, as '' is.
  assert.equal(sha1crypt.hashSync(new Uint8Array(0), { setting }), sha1crypt.hashSync('', { setting }));
});

test('a lone surrogate has no UTF-8: refused with its position; a surrogate pair is hashed', async () => {
  for (const [pw, at] of [['\ud800', 0], ['a\udc00b', 1], ['\u{1F600}x\ud83d', 2]]) {
    const want = `password has no UTF-8 form: a lone surrogate at position ${at}`;
    for (const call of [() => sha1crypt.hashSync(pw, { rounds: 5 }), () => sha1crypt.verify(pw, H),
      () => sha1crypt.verifyMany([{ password: 'x', hash: H }, { password: pw, hash: H }])]) {
      await assert.rejects(async () => call(), (e) => e.code === 'ERR_INVALID_ARG_VALUE' && e.message.includes(want));
    }
  }
  const setting = '$sha1$5$abc$';
  assert.equal(sha1crypt.hashSync('\u{1F600}', { setting }), oracle(Buffer.from('\u{1F600}'), 5, 'abc'));
});

test('hashMany and verifyMany check every item before queueing any', async () => {
  const slow = Array.from({ length: 199 }, () => ({ password: 'pw', rounds: 1000000 }));
  const { batched } = sha1crypt.configure();
  await assert.rejects(sha1crypt.hashMany([...slow, { password: 'a\0b', rounds: 5 }]),
    (e) => e.code === 'ERR_INVALID_ARG_VALUE' && e.index === 199 && e.message.includes('the password holds a NUL byte'));
  await assert.rejects(sha1crypt.verifyMany([{ password: 'pw', hash: H }, { password: 'pw', hash: `${H}\n` }]),
    (e) => e instanceof InvalidHashError && e.index === 1 && e.message.includes('the hash string ends in a line break'));
  // Nothing ran: a short hash now gets the pool at once.
  const t0 = performance.now();
  await sha1crypt.hash('pw', { rounds: 1000 });
  assert.ok(performance.now() - t0 < 500, `${performance.now() - t0} ms`);
  assert.equal(sha1crypt.configure().batched, batched);
});
