// SPDX-License-Identifier: MIT
// Verifies every password <tab> wrapped string row with the installed
// package's verifyMany (its parts on libuv's pool: UV_THREADPOOL_SIZE
// threads), then a few wrong passwords, which must fail, and
// verifyAndUpgrade on the first rows: their password <tab> $argon2id$
// string lines go to OUT. Run from the project the package is installed in.
//
//   node verify_node.mjs ROWS WRONG UPGRADES OUT
import { readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';

const require = createRequire(join(process.cwd(), 'package.json'));
const sha1crypt = require('sha1crypt');
const [rowsPath, wrongArg, upgradesArg, out] = process.argv.slice(2);
const wrong = Number(wrongArg);
const upgrades = Number(upgradesArg);
const rows = readFileSync(rowsPath, 'utf8').split('\n').filter((l) => l !== '')
  .map((l) => { const [password, hash] = l.split('\t'); return { password, hash }; });
const who = `node ${process.version} (${require.resolve('sha1crypt')})`;
const threads = process.env.UV_THREADPOOL_SIZE ?? '4';

const start = process.hrtime.bigint();
const answers = await sha1crypt.verifyMany(rows);
const took = Number(process.hrtime.bigint() - start) / 1e9;
const missed = answers.filter((ok) => ok !== true).length;
if (missed !== 0 || answers.length !== rows.length) {
  console.error(`${who}: ${missed} of ${rows.length} wrapped strings did not verify`);
  process.exit(1);
}
console.log(`verify_everywhere: ${who}: ${rows.length} wrapped strings verified in ${took.toFixed(2)} s` +
  ` on ${threads} threads`);

const tries = rows.slice(0, wrong).flatMap(({ password, hash }) =>
  [{ password: `${password}x`, hash }, { password: '', hash }]);
if ((await sha1crypt.verifyMany(tries)).some((ok) => ok)) {
  console.error(`${who}: a wrong password verified`);
  process.exit(1);
}
const lines = [];
for (const { password, hash } of rows.slice(0, upgrades)) {
  const r = await sha1crypt.verifyAndUpgrade(password, hash);
  if (!r.match || typeof r.upgrade !== 'string' || !r.upgrade.startsWith('$argon2id$')) {
    console.error(`${who}: verifyAndUpgrade gave ${JSON.stringify(r)}`);
    process.exit(1);
  }
  const w = sha1crypt.verifyAndUpgradeSync(`${password}x`, hash);
  if (w.match || w.upgrade !== null) {
    console.error(`${who}: verifyAndUpgradeSync took a wrong password`);
    process.exit(1);
  }
  lines.push(`${password}\t${r.upgrade}\n`);
}
writeFileSync(out, lines.join(''));
console.log(`verify_everywhere: ${who}: ${2 * wrong} wrong passwords refused, ${upgrades} upgraded`);
