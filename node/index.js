// SPDX-License-Identifier: MIT
// sha1crypt: the $sha1$ password-hashing scheme of the crypt(3) family.
//
// A hash string is "$sha1$<count>$<salt>$" followed by 28 characters of
// encoded digest: an HMAC-SHA1 chain keyed by the password, iterated
// <count> times. The hashing runs in the sha1crypt C library, in a Node-API
// addon, on libuv's thread pool: the event loop goes on while it runs.
// This file checks the types of arguments and turns the library's verdicts
// into results and errors: each call crosses into the addon once, where
// one library call decides; defaults, limits and refusals are the
// library's.
'use strict';

const path = require('path');

// The addon for this platform, from prebuilds/<platform>-<arch>/, where
// the package ships it or the install step built it.
function loadAddon() {
  const tag = `${process.platform}-${process.arch}`;
  const file = path.join(__dirname, 'prebuilds', tag, 'sha1crypt.node');
  try {
    return require(file);
  } catch (e) {
    if (e.code !== 'MODULE_NOT_FOUND') throw e;
    let shipped = [];
    try {
      shipped = require('fs').readdirSync(path.join(__dirname, 'prebuilds'));
    } catch {
      // none at all
    }
    const err = new Error(
      `sha1crypt: no addon for ${tag} in ${path.dirname(file)}. The package holds prebuilt ` +
        `addons for ${shipped.length ? shipped.join(', ') : 'no platform'}; elsewhere its ` +
        'install step builds one from source, which needs cmake 3.20 or later, a C11 and C++20 compiler (g++ 12 or ' +
        "clang 14), make or ninja, and Node.js's headers: with those installed, run " +
        `"node ${path.join(__dirname, 'scripts', 'install.js')}".`,
      { cause: e });
    err.code = 'ERR_SHA1CRYPT_NO_ADDON';
    throw err;
  }
}

const native = loadAddon();

const { isDataView } = require('util').types;

const HASH_MAX = native.HASH_MAX;
const SALT_MAX = native.SALT_MAX;
const SALT_DEFAULT = native.SALT_DEFAULT;
const COUNT_DEFAULT = native.COUNT_DEFAULT;
const COUNT_DEFAULT_MIN = native.COUNT_DEFAULT_MIN;
const VERIFY_MAX_DEFAULT = native.VERIFY_MAX_DEFAULT;
const NO_CEILING = native.NO_CEILING;
const WRAPPED_PREFIX = native.WRAPPED_PREFIX;
const ARGON2ID_PREFIX = native.ARGON2ID_PREFIX;
const UINT32_MAX = 0xffffffff;

/** A malformed hash string or setting. verify() resolves false only for a wrong password. */
class InvalidHashError extends Error {
  constructor(message, options) {
    super(message, options);
    this.code = 'ERR_SHA1CRYPT_INVALID_HASH';
  }
}
InvalidHashError.prototype.name = 'InvalidHashError';

/** A count above maxRounds, stored or asked for: refused before any hashing. */
class RoundsLimitError extends InvalidHashError {
  constructor(message, rounds, maxRounds) {
    super(message);
    this.code = 'ERR_SHA1CRYPT_ROUNDS_LIMIT';
    this.rounds = rounds;
    this.maxRounds = maxRounds;
  }
}
RoundsLimitError.prototype.name = 'RoundsLimitError';

/** A call stopped by its AbortSignal, as Node.js's own calls reject. */
class AbortError extends Error {
  constructor(signal) {
    super('The operation was aborted', { cause: signal === undefined ? undefined : signal.reason });
    this.code = 'ABORT_ERR';
  }
}
AbortError.prototype.name = 'AbortError';

function argTypeError(message) {
  const e = new TypeError(message);
  e.code = 'ERR_INVALID_ARG_TYPE';
  return e;
}

function argValueError(message) {
  const e = new TypeError(message);
  e.code = 'ERR_INVALID_ARG_VALUE';
  return e;
}

function rangeError(message) {
  const e = new RangeError(message);
  e.code = 'ERR_OUT_OF_RANGE';
  return e;
}

function typeName(v) {
  return v === null ? 'null' : Array.isArray(v) ? 'an array' : typeof v;
}

function options(opts, name) {
  if (opts === undefined) return {};
  if (opts === null || typeof opts !== 'object') {
    throw argTypeError(`${name} must be an object, not ${typeName(opts)}`);
  }
  return opts;
}

function uint32(value, name, low) {
  if (typeof value !== 'number' || !Number.isInteger(value)) {
    if (typeof value === 'number') throw rangeError(`${name} must be an integer, got ${value}`);
    throw argTypeError(`${name} must be an integer, not ${typeName(value)}`);
  }
  if (value < low || value > UINT32_MAX) {
    throw rangeError(`${name} must be from ${low} to ${UINT32_MAX}, got ${value}`);
  }
  return value;
}

// The error of a refusal's verdict [status, kind, reason, why, count,
// ceiling]: its class from the kind, its words the library's. what names
// the string refused ('hash string', 'setting', 'salt'), or is null for a
// setting made from rounds and saltSize, refused as a RangeError.
function refusal(v, what, signal) {
  const [status, kind, , why, count, ceiling] = v;
  if (kind === native.KIND_STOPPED) return new AbortError(signal);
  if (kind === native.KIND_LIMIT) {
    // A $sha1$ count over maxRounds, or Argon2id parameters over the
    // library's ceiling (no count then).
    if (count === 0 && ceiling === 0) return new RoundsLimitError(why);
    return new RoundsLimitError(`${why} (maxRounds)`, count, ceiling);
  }
  if (kind === native.KIND_INPUT) {
    if (what === null) return rangeError(`rounds and saltSize refused: ${why}`);
    return new InvalidHashError(`invalid ${what}: ${why}`);
  }
  const e = new Error(`sha1crypt: ${why || `status ${status}`}`);
  e.code = kind === native.KIND_SYSTEM ? 'ERR_SHA1CRYPT_SYSTEM' : 'ERR_SHA1CRYPT_INTERNAL';
  return e;
}

// %TypedArray%.prototype.at and DataView's byteLength throw for a view
// whose buffer is detached or has shrunk below it; the addon would read
// such a view as empty.
const typedArrayAt = Object.getPrototypeOf(Uint8Array.prototype).at;
const dataViewLength = Object.getOwnPropertyDescriptor(DataView.prototype, 'byteLength').get;

function view(v, what) {
  try {
    if (isDataView(v)) dataViewLength.call(v);
    else typedArrayAt.call(v, 0);
  } catch {
    throw argValueError(`${what} is a view of a detached ArrayBuffer, or reaches past its end`);
  }
  return v;
}

const isWellFormed = String.prototype.isWellFormed ||
  function isWellFormed() { return !/\p{Cs}/u.test(this); };

// The position, in code points, of the first lone surrogate of s.
function loneSurrogateAt(s) {
  let i = 0;
  for (const ch of s) {
    const c = ch.codePointAt(0);
    if (c >= 0xd800 && c <= 0xdfff) return i;
    ++i;
  }
  return -1;
}

// A password: a string, hashed as its UTF-8 (a lone surrogate has none),
// or the bytes of an ArrayBufferView; with no NUL byte, where the C string
// would end (refused in the library's sentence, asked for only then).
function password(pw) {
  let nul;
  if (typeof pw === 'string') {
    if (!isWellFormed.call(pw)) {
      throw argValueError(`password has no UTF-8 form: a lone surrogate at position ${loneSurrogateAt(pw)}`);
    }
    nul = pw.includes('\0');
  } else if (ArrayBuffer.isView(pw)) {
    view(pw, 'password');
    nul = new Uint8Array(pw.buffer, pw.byteOffset, pw.byteLength).includes(0);
  } else {
    throw argTypeError(`password must be a string, Buffer, TypedArray or DataView, not ${typeName(pw)}`);
  }
  if (nul) throw argValueError(native.explain(pw, native.AS_PASSWORD, NO_CEILING)[2]);
  return pw;
}

// A hash string or setting: a string or the bytes of a Buffer or other
// ArrayBufferView.
function text(s, what) {
  if (typeof s === 'string') return s;
  if (ArrayBuffer.isView(s)) return view(s, what);
  throw argTypeError(`${what} must be a string or a Buffer, not ${typeName(s)}`);
}

// AbortSignal's own getter: it throws for anything that is not an AbortSignal.
const signalAborted = Object.getOwnPropertyDescriptor(AbortSignal.prototype, 'aborted').get;

function signalOf(opts) {
  const signal = opts.signal;
  if (signal === undefined) return undefined;
  try {
    signalAborted.call(signal);
  } catch {
    throw argTypeError(`options.signal must be an AbortSignal, not ${typeName(signal)}`);
  }
  return signal;
}

// Runs start(flag) with a stop flag that signal's abort sets: the
// addon's progress callback reads it between steps of the chain.
async function withSignal(signal, start) {
  if (signal === undefined) return start(null);
  if (signal.aborted) throw new AbortError(signal);
  const flag = new Int32Array(new ArrayBuffer(4));
  const onAbort = () => Atomics.store(flag, 0, 1);
  signal.addEventListener('abort', onAbort, { once: true });
  try {
    return await start(flag);
  } finally {
    signal.removeEventListener('abort', onAbort);
  }
}

// The count and flags of a new setting for options.rounds: the count
// exactly (0 to 4294967295), or by default drawn from COUNT_DEFAULT_MIN to
// COUNT_DEFAULT.
function roundsOf(o) {
  if (o.rounds === undefined) return [0, 0];
  return [uint32(o.rounds, 'rounds', 0), native.COUNT_EXACT];
}

// The ceiling of options.maxRounds: VERIFY_MAX_DEFAULT by default, null
// for none.
function maxRoundsOf(o) {
  if (o.maxRounds === undefined) return VERIFY_MAX_DEFAULT;
  if (o.maxRounds === null) return NO_CEILING;
  return uint32(o.maxRounds, 'maxRounds', 0);
}

/**
 * A new setting "$sha1$<count>$<salt>$", its salt from the OS random source.
 * rounds: the count, exactly (0 to 4294967295; 0 and 1 both make one
 * HMAC); by default one is drawn from COUNT_DEFAULT_MIN to COUNT_DEFAULT.
 * saltSize: salt characters (SALT_DEFAULT). maxRounds: the ceiling on the
 * count (VERIFY_MAX_DEFAULT; null for none).
 */
function gensalt(opts) {
  const o = options(opts, 'options');
  const saltSize = o.saltSize === undefined ? SALT_DEFAULT : uint32(o.saltSize, 'saltSize', 1);
  const [count, flags] = roundsOf(o);
  const r = native.makeSetting(count, flags, saltSize, null, maxRoundsOf(o));
  if (typeof r === 'string') return r;
  throw refusal(r, null);
}

// What a hash call hashes under, as the addon takes it: options.setting
// (a "$sha1$" setting or hash string; the library refuses a bare salt),
// or a new setting from rounds with salt (characters of the crypt
// alphabet) or saltSize; and whether the result is a Buffer (a setting
// given as bytes gives bytes back).
function hashArgs(o) {
  const a = { setting: null, count: 0, flags: 0, saltChars: 0, salt: null, asBuffer: false, what: null };
  a.maxRounds = maxRoundsOf(o);
  if (o.setting !== undefined) {
    if (o.rounds !== undefined || o.saltSize !== undefined || o.salt !== undefined) {
      throw argTypeError('give options.setting, or options.rounds with saltSize or salt, not both');
    }
    a.setting = text(o.setting, 'setting');
    a.asBuffer = typeof a.setting !== 'string';
    a.what = 'setting';
    return a;
  }
  [a.count, a.flags] = roundsOf(o);
  if (o.salt !== undefined) {
    if (o.saltSize !== undefined) throw argTypeError('give options.salt or options.saltSize, not both');
    a.salt = text(o.salt, 'salt');
    a.what = 'salt';
  } else {
    a.saltChars = o.saltSize === undefined ? SALT_DEFAULT : uint32(o.saltSize, 'saltSize', 1);
  }
  return a;
}

function hashed(r, what, signal) {
  if (!Array.isArray(r)) return r;
  throw refusal(r, what, signal);
}

// Whether s, a string or bytes, starts with prefix (ASCII).
function startsWith(s, prefix) {
  if (typeof s === 'string') return s.startsWith(prefix);
  return s.byteLength >= prefix.length &&
    Buffer.from(s.buffer, s.byteOffset, prefix.length).toString('latin1') === prefix;
}

// Whether s is a wrapped or $argon2id$ string: read by the library's
// Argon2id calls, where $sha1$ strings go through the batch lanes.
function isArgon2(s) {
  return startsWith(s, WRAPPED_PREFIX) || startsWith(s, ARGON2ID_PREFIX);
}

function verified(r, signal) {
  if (r === native.OK) return true;
  if (r === native.MISMATCH) return false;
  throw refusal(r, 'hash string', signal);
}

let lanes = true;

/**
 * Settings of this module instance (one per thread). lanes: whether hash()
 * and verify() may share a pool thread's batch lanes under load (on by
 * default; off for measurement). Returns the settings, batched: how many
 * jobs of the whole process have run in a batch shared with others, and
 * width: how many chains the library's batch plan for this CPU runs at
 * once (lists for hashMany and verifyMany keep every lane busy from there).
 */
function configure(opts) {
  const o = options(opts, 'options');
  if (o.lanes !== undefined) {
    if (typeof o.lanes !== 'boolean') throw argTypeError('options.lanes must be a boolean');
    lanes = o.lanes;
  }
  return { lanes, batched: native.laneStats(), width: native.batchWidth() };
}

/** The hash string of password, hashed on libuv's thread pool. */
async function hash(pw, opts) {
  const o = options(opts, 'options');
  const signal = signalOf(o);
  password(pw);
  const a = hashArgs(o);
  const r = await withSignal(signal, (flag) => native.hash(pw, a.setting, a.count, a.flags, a.saltChars,
    a.salt, a.maxRounds, a.asBuffer, flag, lanes));
  return hashed(r, a.what, signal);
}

/** Whether password matches the stored hash string; false only for a wrong password. */
async function verify(pw, stored, opts) {
  const o = options(opts, 'options');
  const signal = signalOf(o);
  const maxRounds = maxRoundsOf(o);
  password(pw);
  const s = text(stored, 'hash string');
  const r = await withSignal(signal, (flag) => (isArgon2(s)
    ? native.verifyAny(pw, s, maxRounds, flag)
    : native.verify(pw, s, maxRounds, flag, lanes)));
  return verified(r, signal);
}

/** hash() on the calling thread, for scripts. */
function hashSync(pw, opts) {
  const o = options(opts, 'options');
  if (o.signal !== undefined) throw argTypeError('hashSync takes no signal: it cannot be stopped');
  password(pw);
  const a = hashArgs(o);
  return hashed(native.hashSync(pw, a.setting, a.count, a.flags, a.saltChars, a.salt, a.maxRounds, a.asBuffer),
    a.what);
}

/** verify() on the calling thread, for scripts. */
function verifySync(pw, stored, opts) {
  const o = options(opts, 'options');
  if (o.signal !== undefined) throw argTypeError('verifySync takes no signal: it cannot be stopped');
  const maxRounds = maxRoundsOf(o);
  password(pw);
  const s = text(stored, 'hash string');
  return verified(isArgon2(s) ? native.verifyAnySync(pw, s, maxRounds) : native.verifySync(pw, s, maxRounds));
}

function upgraded(r, signal) {
  if (r.length !== 2) throw refusal(r, 'hash string', signal);
  return { match: r[0] === native.OK, upgrade: r[1] };
}

/**
 * verify(), and on a match of a string to move off SHA-1 (a $sha1$ or a
 * wrapped one, or $argon2id$ below the library's parameters) a new plain
 * $argon2id$ string of the password to store in its place: { match,
 * upgrade } (upgrade null when there is nothing to store). Off the event
 * loop; signal stops it before Argon2id begins.
 */
async function verifyAndUpgrade(pw, stored, opts) {
  const o = options(opts, 'options');
  const signal = signalOf(o);
  const maxRounds = maxRoundsOf(o);
  password(pw);
  const s = text(stored, 'hash string');
  return upgraded(await withSignal(signal, (flag) => native.verifyAndUpgrade(pw, s, maxRounds, flag)), signal);
}

/** verifyAndUpgrade() on the calling thread, for scripts. */
function verifyAndUpgradeSync(pw, stored, opts) {
  const o = options(opts, 'options');
  if (o.signal !== undefined) throw argTypeError('verifyAndUpgradeSync takes no signal: it cannot be stopped');
  password(pw);
  return upgraded(native.verifyAndUpgradeSync(pw, text(stored, 'hash string'), maxRoundsOf(o)));
}

function wrapped(r, signal) {
  if (typeof r === 'string') return r;
  throw refusal(r, 'hash string', signal);
}

/**
 * The stored $sha1$ hash string wrapped in Argon2id ("$sha1-argon2id$..."),
 * needing no password: verify() reads the result, and verifyAndUpgrade()
 * replaces it by a plain $argon2id$ string at the next sign-in. One
 * Argon2id, off the event loop.
 */
async function wrap(stored, opts) {
  const o = options(opts, 'options');
  const signal = signalOf(o);
  const s = text(stored, 'hash string');
  return wrapped(await withSignal(signal, (flag) => native.wrap(s, NO_CEILING, flag)), signal);
}

/** wrap() on the calling thread, for scripts. */
function wrapSync(stored, opts) {
  const o = options(opts, 'options');
  if (o.signal !== undefined) throw argTypeError('wrapSync takes no signal: it cannot be stopped');
  return wrapped(native.wrapSync(text(stored, 'hash string'), NO_CEILING));
}

function atIndex(err, index) {
  err.index = index;
  err.message = `item ${index}: ${err.message}`;
  return err;
}

function settledOf(o) {
  if (o.settled === undefined) return false;
  if (typeof o.settled !== 'boolean') throw argTypeError('options.settled must be a boolean');
  return o.settled;
}

// Every item of list through check(item), before anything is queued. An
// item refused there rejects the call with its index; settled, its error
// goes to refused[i] and the others go on. Returns the checked items
// (null for a refused one).
function items(list, check, settled, refused) {
  if (!Array.isArray(list)) throw argTypeError(`items must be an array, not ${typeName(list)}`);
  return list.map((item, i) => {
    try {
      if (item === null || typeof item !== 'object') {
        throw argTypeError(`items[${i}] must be an object, not ${typeName(item)}`);
      }
      return check(item);
    } catch (e) {
      if (!settled || !(e instanceof Error)) throw atIndex(e, i);
      refused[i] = atIndex(e, i);
      return null;
    }
  });
}

// Runs the n jobs not in refused in parts of the batch plan's width, one
// async work per part, so that a long list spreads over the pool's
// threads; a part holds jobs of one groupOf(i) only (jobs that one
// library call can run together). start(indices, flag) runs a part;
// outcome(r, i) is the result
// of job i or throws its error. The first error stops the parts still
// running (through the stop flag they share) and rejects; settled, an
// item's error is its outcome, and the result is shaped as
// Promise.allSettled's. An abort rejects the whole call either way.
async function inParts(n, refused, settled, signal, start, outcome, groupOf = () => '') {
  if (signal !== undefined && signal.aborted) throw new AbortError(signal);
  const flag = new Int32Array(new ArrayBuffer(4));
  const stop = () => Atomics.store(flag, 0, 1);
  if (signal !== undefined) signal.addEventListener('abort', stop, { once: true });
  const width = native.batchWidth();
  const groups = new Map();
  for (let i = 0; i < n; ++i) {
    if (refused[i] !== undefined) continue;
    const g = groupOf(i);
    if (!groups.has(g)) groups.set(g, []);
    groups.get(g).push(i);
  }
  const results = new Array(n);
  const parts = [];
  try {
    for (const run of groups.values()) for (let at = 0; at < run.length; at += width) {
      const part = run.slice(at, at + width);
      parts.push(start(part, flag).then((rs) => {
        for (let k = 0; k < part.length; ++k) {
          const i = part[k];
          try {
            results[i] = outcome(rs[k], i);
          } catch (e) {
            if (e instanceof AbortError) {
              stop();
              throw new AbortError(signal);
            }
            if (!settled) {
              stop();
              throw atIndex(e, i);
            }
            refused[i] = atIndex(e, i);
          }
        }
      }, (e) => {
        stop();
        throw e;
      }));
    }
    await Promise.all(parts);
  } finally {
    if (signal !== undefined) signal.removeEventListener('abort', stop);
  }
  if (!settled) return results;
  return Array.from(results, (value, i) => (refused[i] === undefined
    ? { status: 'fulfilled', value }
    : { status: 'rejected', reason: refused[i] }));
}

/**
 * verify() for many items at once in the library's batch lanes: an array
 * of booleans, one per item. A refused item (a malformed hash string, a
 * count above maxRounds) rejects the whole call, the error's index naming
 * the item, and stops the parts still running; with { settled: true },
 * every item is answered, in the shape of Promise.allSettled's array (an
 * item's error with its index).
 */
async function verifyMany(list, opts) {
  const o = options(opts, 'options');
  const signal = signalOf(o);
  const maxRounds = maxRoundsOf(o);
  const settled = settledOf(o);
  const refused = [];
  const all = items(list, (item) => ({ pw: password(item.password), s: text(item.hash, 'hash string') }),
    settled, refused);
  // A part with a wrapped or $argon2id$ string goes to the library's call
  // that reads all three kinds (its $sha1$ chains still in the lanes).
  return inParts(all.length, refused, settled, signal, (part, flag) =>
    (part.some((i) => isArgon2(all[i].s)) ? native.verifyAnyBatch : native.verifyBatch)(
      part.map((i) => all[i].pw), part.map((i) => all[i].s), maxRounds, flag),
  (r) => verified(r, signal));
}

/**
 * hash() for many items at once in the library's batch lanes, each item
 * { password, rounds, saltSize }, { password, rounds, salt } or
 * { password, setting }: the hash strings in the items' order; with
 * { settled: true }, in the shape of Promise.allSettled's array.
 */
async function hashMany(list, opts) {
  const o = options(opts, 'options');
  const signal = signalOf(o);
  const maxRounds = maxRoundsOf(o);
  const settled = settledOf(o);
  const refused = [];
  const all = items(list, (item) => {
    const pw = password(item.password);
    const a = hashArgs({ rounds: item.rounds, saltSize: item.saltSize, salt: item.salt, setting: item.setting,
      maxRounds: o.maxRounds });
    // Items under new settings made alike share a part: its one library
    // call makes each item's setting (a salt drawn for each) and hashes.
    const salt = a.salt === null ? '' : typeof a.salt === 'string' ? `s${a.salt}`
      : `b${Buffer.from(a.salt.buffer, a.salt.byteOffset, a.salt.byteLength).toString('hex')}`;
    a.group = a.setting !== null ? '' : `${a.count}/${a.flags}/${a.saltChars}/${salt}`;
    a.pw = pw;
    return a;
  }, settled, refused);
  return inParts(all.length, refused, settled, signal, (part, flag) => {
    const a = all[part[0]];
    return native.hashBatch(part.map((i) => all[i].pw), part.map((i) => all[i].setting),
      part.map((i) => all[i].asBuffer), maxRounds, flag, a.count, a.flags, a.saltChars, a.salt);
  }, (r, i) => hashed(r, all[i].what, signal), (i) => all[i].group);
}

/**
 * Whether the stored hash string falls below a policy: a count below
 * minRounds (COUNT_DEFAULT_MIN, the lowest drawn for COUNT_DEFAULT) or a
 * salt shorter than minSaltSize (SALT_DEFAULT). No hashing.
 */
function needsRehash(stored, opts) {
  const o = options(opts, 'options');
  const minRounds = o.minRounds === undefined ? COUNT_DEFAULT_MIN : uint32(o.minRounds, 'minRounds', 0);
  const minSaltSize = o.minSaltSize === undefined ? SALT_DEFAULT : uint32(o.minSaltSize, 'minSaltSize', 0);
  const r = native.needsRehash(text(stored, 'hash string'), minRounds, minSaltSize);
  if (Array.isArray(r)) throw refusal(r, 'hash string');
  return r !== 0;
}

/**
 * A $sha1$ setting or hash string taken apart: { rounds, salt, digest,
 * canonical }; salt is a Buffer of the salt's bytes, which need not be
 * UTF-8.
 */
function parse(s) {
  const t = text(s, 'hash string');
  const r = native.parse(t);
  if (r.length > 4) throw refusal(r, 'setting or hash string'); // a verdict, not the 4 parts
  return {
    rounds: r[0],
    salt: r[1],
    digest: r[2] === null ? null : r[2].toString('latin1'),
    canonical: r[3],
  };
}

/**
 * The scheme of s when verify() reads it (under no ceiling): 'sha1crypt'
 * for a $sha1$ hash string, 'sha1-argon2id' for a wrapped one, 'argon2id'
 * for $argon2id$; null when verify() refuses it.
 */
function identify(s) {
  const scheme = native.identify(text(s, 'hash string'));
  return scheme === native.SCHEME_SHA1 ? 'sha1crypt'
    : scheme === native.SCHEME_WRAPPED ? 'sha1-argon2id'
      : scheme === native.SCHEME_ARGON2ID ? 'argon2id' : null;
}

module.exports = {
  hash,
  verify,
  hashSync,
  verifySync,
  verifyAndUpgrade,
  verifyAndUpgradeSync,
  wrap,
  wrapSync,
  hashMany,
  verifyMany,
  needsRehash,
  parse,
  gensalt,
  identify,
  configure,
  InvalidHashError,
  RoundsLimitError,
  AbortError,
  HASH_MAX,
  SALT_MAX,
  SALT_DEFAULT,
  COUNT_DEFAULT,
  COUNT_DEFAULT_MIN,
  VERIFY_MAX_DEFAULT,
  version: require('./package.json').version,
};
// For TypeScript's and bundlers' default imports of a CommonJS module.
module.exports.default = module.exports;
