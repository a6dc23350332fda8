// SPDX-License-Identifier: MIT
// Compiled by `tsc --strict --noEmit` in CI, never run: the declarations
// must accept the documented calls and give their results these types.
import sha1crypt, {
  hash, verify, hashSync, verifySync, hashMany, verifyMany, needsRehash, parse, gensalt,
  identify, configure, InvalidHashError, RoundsLimitError, AbortError, VERIFY_MAX_DEFAULT,
  type HashInfo, type ItemResult,
} from 'sha1crypt';

async function login(pw: string, stored: string): Promise<string | null> {
  const ac = new AbortController();
  if (!(await verify(pw, stored, { maxRounds: 10_000_000, signal: ac.signal }))) return null;
  if (needsRehash(stored, { minRounds: 1_000_000, minSaltSize: 8 })) return hash(pw);
  return stored;
}

async function main(): Promise<void> {
  const h: string = await hash('correct horse');
  const h2: string = await hash(Buffer.from('pw'), { rounds: 200000, saltSize: 8 });
  const h3: string = await hash('pw', { setting: gensalt({ rounds: 5000 }) });
  const b: Buffer = await hash('pw', { setting: Buffer.from('$sha1$5$abc$') });
  const ok: boolean = await verify(new Uint8Array([112, 119]), h, { maxRounds: null });
  const s: string = hashSync('pw', { rounds: 10 });
  const okSync: boolean = verifySync('pw', s);
  const many: boolean[] = await verifyMany([{ password: 'pw', hash: h2 }]);
  const made: Array<string | Buffer> = await hashMany([{ password: 'pw', rounds: 10 }, { password: 'x' }]);
  const h4: string = hashSync('pw', { salt: 'abcd', rounds: 5 });
  const all: Array<ItemResult<boolean>> = await verifyMany([{ password: 'pw', hash: h4 }], { settled: true, maxRounds: 0 });
  for (const r of all) {
    if (r.status === 'fulfilled') console.log(r.value === true);
    else console.log(r.reason.index, r.reason.code, r.reason.message);
  }
  const allMade: Array<ItemResult<string | Buffer>> = await hashMany([{ password: 'pw' }], { settled: true });
  const wrappedHash: string = await sha1crypt.wrap(h4);
  const up = await sha1crypt.verifyAndUpgrade('pw', wrappedHash, { maxRounds: null });
  const newHash: string | null = up.match ? up.upgrade : null;
  console.log(sha1crypt.wrapSync(h4), sha1crypt.verifyAndUpgradeSync('pw', h4).upgrade, newHash);
  const info: HashInfo = parse(h3);
  const salt: Buffer = info.salt;
  const digest: string | null = info.digest;
  const kind: 'sha1crypt' | 'sha1-argon2id' | 'argon2id' | null = identify(h);
  const lanes: boolean = configure({ lanes: false }).lanes;
  const width: number = configure().width;
  const max: number = VERIFY_MAX_DEFAULT + sha1crypt.HASH_MAX;
  try {
    await sha1crypt.verify('pw', 'junk');
  } catch (e) {
    if (e instanceof RoundsLimitError) console.log(e.rounds, e.maxRounds, e.code);
    else if (e instanceof InvalidHashError) console.log(e.code, e.index);
    else if (e instanceof AbortError) console.log(e.code);
  }
  console.log(allMade, salt, b, ok, okSync, many, made, digest, kind, lanes, width, max, await login('pw', h));
}

void main;
