// SPDX-License-Identifier: MIT
// The library calls the addon makes, counted by its test build
// (test/counted: each of the library's exported functions that the addon
// calls goes through a counter): loading the module makes none that times
// the batch plans (sha1crypt_batch_width, a batch call).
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


test('loading the module asks nothing that times the batch plans', { skip }, async () => {
  // The library's plan is chosen at the first batch or width asked for.
  assert.deepEqual(loadCalls, { sha1crypt_argon2_available: 1 });
  assert.deepEqual(await libraryCalls(() => s.configure()), { sha1crypt_batch_width: 1 });
});
