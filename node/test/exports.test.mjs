// SPDX-License-Identifier: MIT
// One export list: index.js's module.exports. The ES module face
// (index.mjs) and the declarations (index.d.ts, its named exports and the
// default export's members) must name the same values, no more, no fewer.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import * as esm from 'sha1crypt';
import { packageMain } from './helpers.mjs';

const cjs = (await import('node:module')).createRequire(import.meta.url)('sha1crypt');
const names = Object.keys(cjs).filter((k) => k !== 'default').sort();

test('index.mjs exports what index.js does, the same values', () => {
  assert.deepEqual(Object.keys(esm).filter((k) => k !== 'default').sort(), names);
  for (const k of names) assert.equal(esm[k], cjs[k], k);
  assert.equal(esm.default, cjs);
});

test('index.d.ts declares what index.js exports, named and as the default\'s members', () => {
  const dts = readFileSync(path.join(path.dirname(packageMain), 'index.d.ts'), 'utf8');
  const named = [...dts.matchAll(/^export (?:declare )?(?:function|class|const|let) (\w+)/gm)].map((m) => m[1]);
  assert.deepEqual([...new Set(named)].sort(), names);
  const body = /^declare const sha1crypt: \{\n([\s\S]*?)^\};/m.exec(dts);
  assert.ok(body, 'no "declare const sha1crypt: {" in index.d.ts');
  const members = [...body[1].matchAll(/^\s+(\w+):/gm)].map((m) => m[1]);
  assert.deepEqual(members.sort(), names);
});
