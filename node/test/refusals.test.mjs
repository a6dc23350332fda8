// SPDX-License-Identifier: MIT
// The table of strings that every interface accepts or refuses alike
// (tests/vectors/refusals.json): each row through verify, verifySync and
// identify as a stored hash string, or through hash and hashSync as a
// setting, and each refusal in the library's sentence. verify reads wrapped
// and $argon2id$ strings too: the table's rows of those ("any") go through
// it as the stored ones do.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import sha1crypt from 'sha1crypt';
import { vectorsDir, oracle, fields } from './helpers.mjs';

const table = JSON.parse(readFileSync(path.join(vectorsDir, 'refusals.json'), 'utf8'));
const { InvalidHashError, RoundsLimitError } = sha1crypt;
const UINT32_MAX = 0xffffffff;
// The reasons of a ceiling: on the $sha1$ count, on Argon2id's parameters.
const CEILINGS = [14, 41];

// The scheme identify names for a string verify reads.
function schemeOf(row) {
  if (row.as !== 'any') return 'sha1crypt';
  return row.s.startsWith('$sha1-argon2id$') ? 'sha1-argon2id' : 'argon2id';
}

// What a refused row must throw: a count above the ceiling is a
// RoundsLimitError, every other refusal an InvalidHashError that is not.
function refusedAs(row, err, what) {
  assert.ok(err instanceof Error, `${what}: accepted`);
  if (row.status === -4) {
    assert.ok(err instanceof RoundsLimitError, `${what}: ${err.name}: ${err.message}`);
  } else {
    assert.ok(err instanceof InvalidHashError && !(err instanceof RoundsLimitError),
      `${what}: ${err.name}: ${err.message}`);
  }
  assert.ok(err.message.includes(row.why), `${what}: "${err.message}" lacks "${row.why}"`);
}

async function outcome(call) {
  try {
    return { value: await call() };
  } catch (err) {
    return { err };
  }
}

test('every row of the cross-interface table, as the library decides and words it', async () => {
  for (const row of table.rows) {
    const what = `${row.name} (${row.as})`;
    const pw = table.password;
    if (row.as === 'stored' || row.as === 'any') {
      const opts = { maxRounds: row.max === UINT32_MAX ? null : row.max };
      for (const [how, call] of [
        ['verifySync', () => sha1crypt.verifySync(pw, row.s, opts)],
        ['verify', () => sha1crypt.verify(pw, row.s, opts)],
        ['verify of a Buffer', () => sha1crypt.verify(pw, Buffer.from(row.s, 'latin1'), opts)],
        ['verifyMany', async () => (await sha1crypt.verifyMany([{ password: pw, hash: row.s }], opts))[0]],
      ]) {
        const got = await outcome(call);
        if (row.status >= 0) assert.equal(got.value, row.match, `${what}, ${how}: ${got.err}`);
        else refusedAs(row, got.err, `${what}, ${how}`);
      }
      // identify: what verify reads under no ceiling.
      const readable = row.status >= 0 || CEILINGS.includes(row.reason);
      assert.equal(sha1crypt.identify(row.s), readable ? schemeOf(row) : null, `${what}, identify`);
    } else {
      // A bare salt (no '$' before it) is options.salt's; options.setting
      // takes a $sha1$ setting only.
      const opt = row.s.startsWith('$') ? { setting: row.s } : { salt: row.s };
      for (const [how, call] of [
        ['hashSync', () => sha1crypt.hashSync(pw, opt)],
        ['hash', () => sha1crypt.hash(pw, opt)],
        ['hashMany', async () => (await sha1crypt.hashMany([{ password: pw, ...opt }]))[0]],
      ]) {
        const got = await outcome(call);
        if (row.status >= 0) {
          const { count, salt } = fields(got.value ?? '');
          assert.equal(got.value, oracle(Buffer.from(pw), count, salt), `${what}, ${how}: ${got.err}`);
        } else {
          refusedAs(row, got.err, `${what}, ${how}`);
        }
      }
    }
  }
});
