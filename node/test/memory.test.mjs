// SPDX-License-Identifier: MIT
// No memory growth over 100,000 verify calls at a tiny count: what the
// addon allocates per call (copies, async work, promise, stop flag, the
// job of a refusal) is all released.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { setFlagsFromString } from 'node:v8';
import { runInNewContext } from 'node:vm';
import { setMaxListeners } from 'node:events';
import sha1crypt from 'sha1crypt';

setFlagsFromString('--expose-gc');
const gc = runInNewContext('gc');

// From tests/vectors/scheme_vectors.inc.
const H = '$sha1$5$abc$PGu0KqT1aaMzauhFbEOKUvZv92sO';

async function calls(n) {
  const ac = new AbortController();
  setMaxListeners(1000, ac.signal); // one signal for a wave of calls
  for (let done = 0; done < n; done += 1000) {
    const wave = [];
    const want = [];
    for (let i = 0; i < 1000; ++i) {
      // Strings and Buffers, right and wrong, with and without a signal,
      // and refusals, refused on the pool as the others are run.
      const pw = i % 2 ? 'pw' : Buffer.from(i % 3 ? 'pw' : 'no');
      if (i % 10 === 7) {
        wave.push(sha1crypt.verify(pw, '$sha1$5$abc$', i % 4 ? undefined : { signal: ac.signal })
          .catch((e) => e.code));
        want.push('ERR_SHA1CRYPT_INVALID_HASH');
      } else {
        wave.push(sha1crypt.verify(pw, H, i % 4 ? undefined : { signal: ac.signal }));
        want.push(i % 2 === 1 || i % 3 !== 0);
      }
    }
    assert.deepEqual(await Promise.all(wave), want);
  }
}

function usage() {
  gc();
  gc();
  const m = process.memoryUsage();
  return { rss: m.rss, heap: m.heapUsed, external: m.external };
}

test('100,000 verify calls: RSS and heap stay flat', async (t) => {
  // Warm-up: the heap, the allocator and the pool reach their working size.
  await calls(60000);
  const before = usage();
  await calls(100000);
  const after = usage();
  const mib = (x) => (x / 1048576).toFixed(1);
  const grown = Object.fromEntries(Object.keys(before).map((k) => [k, mib(after[k] - before[k])]));
  t.diagnostic(`grown over 100,000 calls (MiB): ${JSON.stringify(grown)}`);
  assert.ok(after.rss - before.rss < 12 << 20, `RSS grew ${grown.rss} MiB`);
  assert.ok(after.heap - before.heap < 2 << 20, `heap grew ${grown.heap} MiB`);
  assert.ok(after.external - before.external < 1 << 20, `external grew ${grown.external} MiB`);
});
