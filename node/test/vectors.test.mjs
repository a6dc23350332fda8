// SPDX-License-Identifier: MIT
// Known answers: the library's vector tables (computed with Python's hmac
// in tests/vectors/make_scheme_vectors.py) through every call that hashes
// or reads a hash string, and non-ASCII passwords against the oracle on
// Node's crypto.createHmac.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import sha1crypt from 'sha1crypt';
import { readVectors, readLongPasswordVector, oracle, fields } from './helpers.mjs';

const scheme = readVectors('scheme_vectors.inc');
const earlier = readVectors('api_vectors.inc');

// The rows the reentrant calls hash: a hash string to be had, with a salt
// (an empty one is refused, though crypt(3) writes it).
const hashable = scheme.filter((v) => v.want !== null && fields(v.want).salt !== '');
const refused = scheme.filter((v) => !hashable.includes(v));
const ascii = (b) => b.every((c) => c < 0x80);

test('hash and hashSync give the table\'s strings, as Buffers and strings', async () => {
  for (const v of hashable) {
    assert.deepEqual(await sha1crypt.hash(v.pw, { setting: v.setting }), v.want, v.setting.toString('latin1'));
    assert.deepEqual(sha1crypt.hashSync(v.pw, { setting: v.setting }), v.want);
    if (ascii(v.pw) && ascii(v.setting)) {
      assert.equal(await sha1crypt.hash(v.pw.toString(), { setting: v.setting.toString() }), v.want.toString());
      assert.equal(sha1crypt.hashSync(v.pw.toString(), { setting: v.setting.toString() }), v.want.toString());
    }
  }
  // A stored hash string as the setting gives itself back.
  for (const v of hashable) assert.deepEqual(sha1crypt.hashSync(v.pw, { setting: v.want }), v.want);
});

test('hash refuses the settings the table refuses, and the empty salt', async () => {
  for (const v of refused) {
    await assert.rejects(sha1crypt.hash(v.pw, { setting: v.setting }), sha1crypt.InvalidHashError,
      v.setting.toString('latin1'));
    assert.throws(() => sha1crypt.hashSync(v.pw, { setting: v.setting }), sha1crypt.InvalidHashError);
  }
});

test('verify, verifySync and parse read the table\'s strings', async () => {
  const known = scheme.filter((v) => v.want !== null);
  for (const v of known) {
    const wrong = Buffer.concat([v.pw, Buffer.from('x')]);
    assert.equal(await sha1crypt.verify(v.pw, v.want), true);
    assert.equal(await sha1crypt.verify(wrong, v.want), false);
    assert.equal(sha1crypt.verifySync(v.pw, v.want), true);
    assert.equal(sha1crypt.verifySync(wrong, v.want), false);
    const { count, salt } = fields(v.want);
    const info = sha1crypt.parse(v.want);
    assert.equal(info.rounds, count);
    assert.equal(info.digest, v.want.subarray(-28).toString());
    assert.equal(info.canonical, true);
    assert.deepEqual(info.salt, v.want.subarray(7 + String(count).length, -29));
    if (ascii(v.want)) {
      assert.equal(info.salt.toString(), salt);
      assert.equal(sha1crypt.identify(v.want.toString()), 'sha1crypt');
    }
  }
});

test('the batch calls give the table\'s answers item by item', async () => {
  const known = scheme.filter((v) => v.want !== null);
  const items = known.flatMap((v) => [
    { password: v.pw, hash: v.want },
    { password: Buffer.concat([v.pw, Buffer.from('x')]), hash: v.want },
  ]);
  assert.deepEqual(await sha1crypt.verifyMany(items), known.flatMap(() => [true, false]));
  const made = await sha1crypt.hashMany(hashable.map((v) => ({ password: v.pw, setting: v.setting })));
  assert.deepEqual(made, hashable.map((v) => v.want));
});

test('hash strings of earlier versions, over 97 characters: verified, never written', async () => {
  for (const v of earlier) {
    await assert.rejects(sha1crypt.hash(v.pw, { setting: v.setting }), sha1crypt.InvalidHashError);
    if (v.want === null) continue;
    assert.ok(v.want.length > sha1crypt.HASH_MAX);
    assert.equal(await sha1crypt.verify(v.pw, v.want), true);
    assert.equal(await sha1crypt.verify('other', v.want), false);
    assert.equal(sha1crypt.needsRehash(v.want, { minRounds: 0, minSaltSize: 0 }), true);
    await assert.rejects(sha1crypt.hash(v.pw, { setting: v.want }), sha1crypt.InvalidHashError);
  }
});

test('a 64 MiB password (make_long_password_vector.py\'s), as a Buffer and a string', async () => {
  const { setting, want } = readLongPasswordVector();
  const pw = Buffer.alloc(64 << 20);
  for (let i = 0; i < pw.length; ++i) pw[i] = ((7 * i + Math.floor(i / 64)) % 95) + 32;
  assert.equal(await sha1crypt.hash(pw, { setting }), want);
  assert.equal(await sha1crypt.verify(pw.toString('latin1'), want), true);
});

test('non-ASCII passwords: UTF-8 of strings, the bytes of Buffers and views, not normalised', async () => {
  const passwords = [
    'pässwörd',           // two UTF-8 bytes each
    '密码🔑',              // three and four
    'e\u0301 \u00e9',     // combining and precomposed
    '\u00ff'.repeat(40),  // 80 bytes once encoded: over one block
  ];
  for (const pw of passwords) {
    const bytes = Buffer.from(pw, 'utf8');
    const want = oracle(bytes, 777, 'nOnAsCiI');
    const forms = [pw, bytes, new Uint8Array(bytes), new DataView(bytes.buffer, bytes.byteOffset, bytes.length)];
    for (const form of forms) {
      assert.equal(await sha1crypt.hash(form, { setting: '$sha1$777$nOnAsCiI$' }), want);
      assert.equal(await sha1crypt.verify(form, want), true);
      assert.equal(sha1crypt.verifySync(form, want), true);
    }
  }
  // A Uint16Array is hashed as its bytes, not its elements.
  const wide = new Uint16Array([0x4141, 0x4242]);
  assert.equal(await sha1crypt.hash(wide, { setting: '$sha1$9$w$' }),
    oracle(Buffer.from(wide.buffer), 9, 'w'));
  const nfc = sha1crypt.hashSync('caf\u00e9', { setting: '$sha1$50$nfc$' });
  assert.equal(await sha1crypt.verify('cafe\u0301', nfc), false);
});
