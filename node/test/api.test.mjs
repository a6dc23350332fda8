// SPDX-License-Identifier: MIT
// The calls that make settings and read hash strings, the two module
// faces, and the batch calls against single calls.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { randomBytes, randomInt } from 'node:crypto';
import { copyFileSync, existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import sha1crypt, { hash, verify, gensalt, needsRehash, identify } from 'sha1crypt';
import { oracle, fields } from './helpers.mjs';

const require = createRequire(import.meta.url);
const ALPHABET = /^[./0-9A-Za-z]*$/;
const { COUNT_DEFAULT, COUNT_DEFAULT_MIN, VERIFY_MAX_DEFAULT } = sha1crypt;

// The library's header: in the package (deps/sha1crypt) or the source tree.
function header() {
  const main = path.dirname(require.resolve('sha1crypt'));
  for (const dir of [path.join(main, 'deps', 'sha1crypt'), path.join(main, '..')]) {
    const file = path.join(dir, 'include', 'sha1crypt.h');
    if (existsSync(file)) return readFileSync(file, 'utf8');
  }
  throw new Error('no sha1crypt.h beside the package');
}

test('require and import give one module with the documented names', () => {
  const cjs = require('sha1crypt');
  assert.equal(cjs, sha1crypt);
  assert.equal(cjs.hash, hash);
  assert.equal(cjs.default, cjs);
  assert.equal(cjs.version, require('sha1crypt/package.json').version);
  // The library's constants, as its header defines them (a definition may
  // be an expression of others: evaluated in integers, as C does).
  const text = header().replace(/\\\n/g, ' ');
  const value = (name) => {
    const m = new RegExp(`^#define SHA1CRYPT_${name}[ \\t]+((?:(?!/\\*)[^\\n])+)`, 'm').exec(text);
    assert.ok(m, `SHA1CRYPT_${name} not in sha1crypt.h`);
    const expr = m[1].trim().replace(/\bSHA1CRYPT_(\w+)/g, (_, n) => `(${value(n)})`).replace(/(\d+)u?\b/g, '$1n');
    assert.match(expr, /^[\d\sn()+\-*/]+$/, name);
    return Function(`return ${expr}`)();
  };
  for (const name of ['HASH_MAX', 'SALT_MAX', 'SALT_DEFAULT', 'COUNT_DEFAULT', 'COUNT_DEFAULT_MIN', 'VERIFY_MAX_DEFAULT']) {
    assert.equal(BigInt(cjs[name]), value(name), name);
  }
});

test('hash by default: a count drawn for COUNT_DEFAULT, a SALT_DEFAULT salt, a string that verifies', async () => {
  const h = await hash('correct horse');
  const { count, salt } = fields(h);
  assert.ok(count >= COUNT_DEFAULT_MIN && count <= COUNT_DEFAULT, String(count));
  assert.match(salt, ALPHABET);
  assert.equal(salt.length, sha1crypt.SALT_DEFAULT);
  assert.equal(h, oracle(Buffer.from('correct horse'), count, salt));
  assert.equal(await verify('correct horse', h), true);
  assert.equal(needsRehash(h), false);
  assert.notEqual(await hash('correct horse'), h);
});

test('rounds and saltSize: exact count, salt of that size', async () => {
  for (const [rounds, saltSize] of [[1, 1], [3, 60], [200000, 8], [4294967295, 51]]) {
    const s = gensalt({ rounds, saltSize, maxRounds: null });
    const { count, salt } = fields(s);
    assert.equal(count, rounds);
    assert.equal(salt.length, saltSize);
    assert.match(salt, ALPHABET);
    assert.ok(s.endsWith('$'));
  }
  // The ceiling holds for new settings as for stored strings.
  assert.throws(() => gensalt({ rounds: VERIFY_MAX_DEFAULT + 1 }), sha1crypt.RoundsLimitError);
  await assert.rejects(hash('pw', { setting: `$sha1$${VERIFY_MAX_DEFAULT + 1}$ab$` }), sha1crypt.RoundsLimitError);
  const h = await hash('pw', { rounds: 2000, saltSize: 12 });
  const { count, salt } = fields(h);
  assert.deepEqual([count, salt.length], [2000, 12]);
  assert.equal(h, oracle(Buffer.from('pw'), count, salt));
  const drawn = fields(gensalt()).count;
  assert.ok(drawn >= COUNT_DEFAULT_MIN && drawn <= COUNT_DEFAULT);
  // An exact count of 0 is taken, as the library takes it: one HMAC, as 1.
  assert.equal(fields(gensalt({ rounds: 0 })).count, 0);
  assert.equal(sha1crypt.hashSync('pw', { rounds: 0, salt: 'ab' }), oracle(Buffer.from('pw'), 0, 'ab'));
});

test('options.setting takes a $sha1$ setting only; a bare salt goes in options.salt', async () => {
  // A blank before the prefix is not a bare salt " " with a drawn count:
  // the library's sentence, in every form of the call.
  for (const setting of [' $sha1$5$ab', 'abcd', Buffer.from('abcd')]) {
    const is = (e) => e instanceof sha1crypt.InvalidHashError && /^invalid setting: .*\$sha1\$/.test(e.message) &&
      !/^invalid setting: the salt/.test(e.message);
    assert.throws(() => sha1crypt.hashSync('pw', { setting }), is, String(setting));
    await assert.rejects(hash('pw', { setting }), is, String(setting));
    const [r] = await sha1crypt.hashMany([{ password: 'pw', setting }], { settled: true });
    assert.ok(is(r.reason) || r.reason.message.startsWith('item 0: invalid setting: '), String(setting));
  }
  assert.equal(await hash('pw', { salt: 'abc', rounds: 5 }), oracle(Buffer.from('pw'), 5, 'abc'));
  assert.equal(sha1crypt.hashSync('pw', { salt: Buffer.from('abc'), rounds: 5 }), oracle(Buffer.from('pw'), 5, 'abc'));
  const drawn = fields(sha1crypt.hashSync('pw', { salt: 'xyz' }));
  assert.equal(drawn.salt, 'xyz');
  assert.ok(drawn.count >= COUNT_DEFAULT_MIN && drawn.count <= COUNT_DEFAULT);
  // The library takes a salt of its alphabet: a '$' would end it early.
  assert.throws(() => sha1crypt.hashSync('pw', { salt: 'ab$cd', rounds: 5 }), { message: /^invalid salt: / });
});

test('needsRehash: below a policy\'s count or salt size, or longer than 97 characters', () => {
  const rows = [
    [`$sha1$${COUNT_DEFAULT_MIN}$abcdefgh$AAAAAAAAAAAAAAAAAAAAAAAAAAAA`, undefined, false],
    [`$sha1$${COUNT_DEFAULT_MIN - 1}$abcdefgh$AAAAAAAAAAAAAAAAAAAAAAAAAAAA`, undefined, true],
    [`$sha1$${COUNT_DEFAULT_MIN}$abcdefg$AAAAAAAAAAAAAAAAAAAAAAAAAAAA`, undefined, true],
    ['$sha1$5000$abcd$AAAAAAAAAAAAAAAAAAAAAAAAAAAA', { minRounds: 5000, minSaltSize: 4 }, false],
    ['$sha1$5000$abcd$AAAAAAAAAAAAAAAAAAAAAAAAAAAA', { minRounds: 5001 }, true],
    ['$sha1$5$$AAAAAAAAAAAAAAAAAAAAAAAAAAAA', { minRounds: 0, minSaltSize: 1 }, true],
    [`$sha1$3$${'s'.repeat(64)}$AAAAAAAAAAAAAAAAAAAAAAAAAAAA`, { minRounds: 0, minSaltSize: 0 }, true],
  ];
  for (const [h, policy, want] of rows) assert.equal(needsRehash(h, policy), want, h);
});

test('identify and parse', () => {
  const rows = [
    ['$sha1$24680$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC', 'sha1crypt'],
    [Buffer.from('$sha1$24680$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC'), 'sha1crypt'],
    ['$sha1$24680$abcd$', null],         // a setting
    ['$sha1$024680$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC', null], // never verifies
    ['$2b$10$abcdefghijklmnopqrstuu', null],
    ['', null],
    ['$sha1$1$a\0$', null],
  ];
  for (const [h, want] of rows) assert.equal(identify(h), want, String(h));
  assert.deepEqual(sha1crypt.parse('$sha1$24680$abcd$'),
    { rounds: 24680, salt: Buffer.from('abcd'), digest: null, canonical: true });
  assert.deepEqual(sha1crypt.parse('$sha1$+7$xy$AAAAAAAAAAAAAAAAAAAAAAAAAAAA'),
    { rounds: 7, salt: Buffer.from('xy'), digest: 'AAAAAAAAAAAAAAAAAAAAAAAAAAAA', canonical: false });
  // A salt that is not UTF-8 comes back byte for byte.
  const foreign = Buffer.from([0x24, 0x73, 0x68, 0x61, 0x31, 0x24, 0x35, 0x24, 0xff, 0xc3, 0x28, 0x80, 0x24]);
  assert.deepEqual(sha1crypt.parse(foreign).salt, Buffer.from([0xff, 0xc3, 0x28, 0x80]));
});

test('the batch calls equal single calls, also past a part\'s size', async () => {
  const items = Array.from({ length: 21 }, (_, i) => ({
    password: i % 3 === 0 ? randomBytes(randomInt(0, 100)).filter((b) => b !== 0) : `pässword ${i}`,
    rounds: randomInt(1, 3000),
    saltSize: randomInt(1, 20),
  }));
  const made = await sha1crypt.hashMany(items);
  assert.equal(made.length, items.length);
  for (const [i, h] of made.entries()) {
    const { count, salt } = fields(h);
    assert.deepEqual([count, salt.length], [items[i].rounds, items[i].saltSize]);
    assert.equal(h, await hash(items[i].password, { setting: h }));
  }
  const checks = made.flatMap((h, i) => [{ password: items[i].password, hash: h }, { password: 'no', hash: h }]);
  const want = await Promise.all(checks.map((c) => verify(c.password, c.hash)));
  assert.deepEqual(await sha1crypt.verifyMany(checks), want);
  assert.deepEqual(want, made.flatMap(() => [true, false]));
  assert.deepEqual(await sha1crypt.verifyMany([]), []);
  assert.deepEqual(await sha1crypt.hashMany([]), []);
});

test('upgrade on login: verify, needsRehash, store a new hash', async () => {
  const legacy = sha1crypt.hashSync('correct horse', { rounds: 20000, saltSize: 4 });
  let stored = legacy;
  const login = async (pw) => {
    if (!(await verify(pw, stored))) return false;
    if (needsRehash(stored)) stored = await hash(pw);
    return true;
  };
  assert.equal(await login('wrong'), false);
  assert.equal(stored, legacy);
  assert.equal(await login('correct horse'), true);
  assert.notEqual(stored, legacy);
  assert.equal(needsRehash(stored), false);
  assert.equal(await login('correct horse'), true);
});

test('without an addon for the platform, require says what a build needs', () => {
  const dir = mkdtempSync(path.join(tmpdir(), 'sha1crypt-'));
  try {
    const main = require.resolve('sha1crypt');
    for (const f of ['index.js', 'package.json']) copyFileSync(path.join(path.dirname(main), f), path.join(dir, f));
    assert.throws(() => require(path.join(dir, 'index.js')),
      (e) => e.code === 'ERR_SHA1CRYPT_NO_ADDON' && /cmake/.test(e.message) && /install\.js/.test(e.message));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
