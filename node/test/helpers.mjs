// SPDX-License-Identifier: MIT
// Shared pieces of the suite: the library's vector tables (tests/vectors of
// the source tree, or SHA1CRYPT_VECTORS_DIR) and an independent oracle of
// the scheme on Node's crypto.createHmac. The package under test is
// imported by name, so that a copy of this folder inside a project tests
// the sha1crypt installed there.
import { createHmac } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import path from 'node:path';

export const here = path.dirname(fileURLToPath(import.meta.url));
export const vectorsDir = process.env.SHA1CRYPT_VECTORS_DIR ||
  path.join(here, '..', '..', 'tests', 'vectors');

// The file require('sha1crypt') loads from here: for worker threads.
export const packageMain = createRequire(import.meta.url).resolve('sha1crypt');

// The bytes of a C string literal's body: octal escapes, \\ and \".
function cBytes(body) {
  const out = [];
  for (let i = 0; i < body.length; ++i) {
    if (body[i] !== '\\') {
      out.push(body.charCodeAt(i));
      continue;
    }
    const m = /^[0-7]{1,3}/.exec(body.slice(i + 1));
    if (m) {
      out.push(parseInt(m[0], 8));
      i += m[0].length;
    } else {
      out.push(body.charCodeAt(++i));
    }
  }
  return Buffer.from(out);
}

/** Rows { pw, setting, want } (Buffers, want null when refused) of a .inc table. */
export function readVectors(name) {
  const rows = [];
  const text = readFileSync(path.join(vectorsDir, name), 'latin1');
  for (const line of text.split('\n')) {
    if (!line.startsWith('{')) continue;
    const cells = [...line.matchAll(/"((?:[^"\\]|\\.)*)"|nullptr/g)]
      .map((m) => (m[0] === 'nullptr' ? null : cBytes(m[1])));
    if (cells.length !== 3) throw new Error(`bad row in ${name}: ${line}`);
    rows.push({ pw: cells[0], setting: cells[1], want: cells[2] });
  }
  if (rows.length === 0) throw new Error(`no rows in ${name}`);
  return rows;
}

/** The long-password vector: { setting, want } as strings. */
export function readLongPasswordVector() {
  const text = readFileSync(path.join(vectorsDir, 'long_password_vector.inc'), 'latin1');
  const get = (name) => new RegExp(`${name} = "([^"]*)"`).exec(text)[1];
  return { setting: get('long_setting'), want: get('long_want') };
}

const ITOA64 = './0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz';

function to64(v, n) {
  let s = '';
  for (let i = 0; i < n; ++i, v >>>= 6) s += ITOA64[v & 0x3f];
  return s;
}

/**
 * The hash string of pw (bytes) under count and salt (an ASCII string),
 * computed here with crypto.createHmac: the first HMAC over
 * salt + "$sha1$" + count, then count - 1 more over the previous digest,
 * encoded in seven groups of three bytes, the last wrapping to byte 0.
 */
export function oracle(pw, count, salt) {
  let md = createHmac('sha1', pw).update(`${salt}$sha1$${count}`).digest();
  for (let i = 1; i < count; ++i) md = createHmac('sha1', pw).update(md).digest();
  const groups = [[0, 1, 2], [3, 4, 5], [6, 7, 8], [9, 10, 11], [12, 13, 14], [15, 16, 17], [18, 19, 0]];
  const enc = groups.map(([a, b, c]) => to64((md[a] << 16) | (md[b] << 8) | md[c], 4)).join('');
  return `$sha1$${count}$${salt}$${enc}`;
}

/** The count and salt of a hash string, taken apart here. */
export function fields(h) {
  const s = Buffer.isBuffer(h) ? h.toString('latin1') : h;
  const [, , count, salt] = s.split('$');
  return { count: Number(count), salt };
}
