// SPDX-License-Identifier: MIT
// sha1crypt: the $sha1$ password-hashing scheme of the crypt(3) family.
//
// A hash string is "$sha1$<count>$<salt>$" followed by 28 characters of
// encoded digest: an HMAC-SHA1 chain keyed by the password, iterated
// <count> times. The hashing runs in the sha1crypt C library, in a Node-API
// addon, on libuv's thread pool: the event loop goes on while it runs.
// This file checks arguments and turns the library's status codes into
// results and errors; defaults, limits and refusals are the library's.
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
    const err = new Error(
      `sha1crypt: no addon for ${tag} in ${path.dirname(file)}. The package ships ` +
        'linux-x64 and linux-arm64 builds; elsewhere its install step builds one from ' +
        'source, which needs cmake 3.20 or later, a C11 and C++20 compiler (g++ 12 or ' +
        "clang 14), make or ninja, and Node.js's headers: with those installed, run " +
        `"node ${path.join(__dirname, 'scripts', 'install.js')}".`,
      { cause: e });
    err.code = 'ERR_SHA1CRYPT_NO_ADDON';
    throw err;
  }
}

const native = loadAddon();

const HASH_MAX = native.HASH_MAX;
const SALT_MAX = native.SALT_MAX;
const SALT_DEFAULT = native.SALT_DEFAULT;
const COUNT_DEFAULT = native.COUNT_DEFAULT;
const COUNT_DEFAULT_MIN = native.COUNT_DEFAULT_MIN;
const VERIFY_MAX_DEFAULT = native.VERIFY_MAX_DEFAULT;
const UINT32_MAX = 0xffffffff;

/** A malformed hash string or setting. verify() resolves false only for a wrong password. */
class InvalidHashError extends Error {
  constructor(message, options) {
    super(message, options);
    this.code = 'ERR_SHA1CRYPT_INVALID_HASH';
  }
}
InvalidHashError.prototype.name = 'InvalidHashError';

/** A stored count above verify()'s maxRounds: refused before any hashing. */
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
    super('The operation was aborted', { cause: signal.reason });
    this.code = 'ABORT_ERR';
  }
}
AbortError.prototype.name = 'AbortError';

function argTypeError(message) {
  const e = new TypeError(message);
  e.code = 'ERR_INVALID_ARG_TYPE';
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

function isBytes(v) {
  return ArrayBuffer.isView(v);
}

// A hash string or setting: a string or the bytes of a Buffer or other
// ArrayBufferView. A NUL byte is refused here: the C string would end
// there, and another string than given would be read.
function text(s, what) {
  if (typeof s === 'string') {
    if (s.includes('\0')) throw new InvalidHashError(`${what} contains a NUL byte`);
    return s;
  }
  if (isBytes(s)) {
    const b = Buffer.from(s.buffer, s.byteOffset, s.byteLength);
    if (b.includes(0)) throw new InvalidHashError(`${what} contains a NUL byte`);
    return s;
  }
  throw argTypeError(`${what} must be a string or a Buffer, not ${typeName(s)}`);
}

function signalOf(opts) {
  const signal = opts.signal;
  if (signal === undefined) return undefined;
  if (signal === null || typeof signal !== 'object' || typeof signal.aborted !== 'boolean' ||
      typeof signal.addEventListener !== 'function') {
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

function randomError(status) {
  const e = new Error(`sha1crypt: ${native.strerror(status)}`);
  e.code = 'ERR_SHA1CRYPT_RANDOM';
  return e;
}

// The reason count and a salt of saltSize characters break the length
// rule, or null.
function tooLong(count, saltSize) {
  const n = native.hashLength(count, saltSize);
  if (n <= HASH_MAX) return null;
  return `a ${saltSize}-character salt with a ${String(count).length}-digit count makes a ` +
    `${n}-character hash string; at most ${HASH_MAX}`;
}

function drawSetting(hint, saltSize) {
  const r = native.gensalt(hint, saltSize);
  if (typeof r === 'string') return r;
  if (r === native.ERANDOM) throw randomError(r);
  throw rangeError(tooLong(hint || COUNT_DEFAULT, saltSize) || native.strerror(r));
}

/**
 * A new setting "$sha1$<count>$<salt>$", its salt from the OS random source.
 * rounds: the count, exactly (1 to 4294967295); by default one is drawn
 * from 975001 to 1300000 (COUNT_DEFAULT). saltSize: salt characters (8).
 */
function gensalt(opts) {
  const o = options(opts, 'options');
  const saltSize = o.saltSize === undefined ? SALT_DEFAULT : uint32(o.saltSize, 'saltSize', 1);
  if (o.rounds === undefined) return drawSetting(0, saltSize);
  const rounds = uint32(o.rounds, 'rounds', 1);
  // The library draws the salt (hints 1 to 3 draw no count, so the salt is
  // asked for with a hint of the same digits); the count is the caller's.
  const drawn = drawSetting(Math.max(rounds, 4), saltSize);
  const salt = native.parse(drawn)[1].toString('latin1');
  return `$sha1$${rounds}$${salt}$`;
}

// The setting a hash call hashes under, and whether its result is a Buffer
// (a setting given as bytes gives bytes back).
function settingOf(o) {
  if (o.setting !== undefined) {
    if (o.rounds !== undefined || o.saltSize !== undefined) {
      throw argTypeError('give options.setting or options.rounds and saltSize, not both');
    }
    const setting = text(o.setting, 'setting');
    return { setting, asBuffer: typeof setting !== 'string' };
  }
  return { setting: gensalt({ rounds: o.rounds, saltSize: o.saltSize }), asBuffer: false };
}

function invalidSetting() {
  return new InvalidHashError('invalid setting: malformed, or its hash string would be ' +
    `longer than ${HASH_MAX} characters`);
}

function hashResult(r, signal) {
  if (typeof r !== 'number') return r;
  if (r === native.ECANCELED) throw new AbortError(signal);
  if (r === native.ERANDOM) throw randomError(r);
  throw invalidSetting();
}

function maxRoundsOf(o) {
  if (o.maxRounds === undefined) return VERIFY_MAX_DEFAULT;
  if (o.maxRounds === null) return UINT32_MAX;
  return uint32(o.maxRounds, 'maxRounds', 0);
}

function verifyResult(r, stored, maxRounds, signal) {
  switch (r) {
    case native.OK:
      return true;
    case native.MISMATCH:
      return false;
    case native.ELIMIT: {
      const rounds = native.parse(stored)[0];
      return new RoundsLimitError(
        `the hash string's count ${rounds} is above maxRounds ${maxRounds}`, rounds, maxRounds);
    }
    case native.ECANCELED:
      return new AbortError(signal);
    default:
      return new InvalidHashError('invalid hash string: malformed, incomplete, or a count not ' +
        'written as hashing writes it');
  }
}

function verified(r, stored, maxRounds, signal) {
  const v = verifyResult(r, stored, maxRounds, signal);
  if (v instanceof Error) throw v;
  return v;
}

let lanes = true;

/**
 * Settings of this module instance (one per thread). lanes: whether hash()
 * and verify() may share a pool thread's batch lanes under load (on by
 * default; off for measurement). Returns the settings, and batched: how
 * many jobs of the whole process have run in a batch shared with others.
 */
function configure(opts) {
  const o = options(opts, 'options');
  if (o.lanes !== undefined) {
    if (typeof o.lanes !== 'boolean') throw argTypeError('options.lanes must be a boolean');
    lanes = o.lanes;
  }
  return { lanes, batched: native.laneStats() };
}

/** The hash string of password, hashed on libuv's thread pool. */
async function hash(password, opts) {
  const o = options(opts, 'options');
  const signal = signalOf(o);
  const { setting, asBuffer } = settingOf(o);
  const r = await withSignal(signal, (flag) =>
    native.hash(password, setting, asBuffer, flag, lanes));
  return hashResult(r, signal);
}

/** Whether password matches the stored hash string; false only for a wrong password. */
async function verify(password, stored, opts) {
  const o = options(opts, 'options');
  const signal = signalOf(o);
  const maxRounds = maxRoundsOf(o);
  const s = text(stored, 'hash string');
  const r = await withSignal(signal, (flag) => native.verify(password, s, maxRounds, flag, lanes));
  return verified(r, s, maxRounds, signal);
}

/** hash() on the calling thread, for scripts. */
function hashSync(password, opts) {
  const o = options(opts, 'options');
  if (o.signal !== undefined) throw argTypeError('hashSync takes no signal: it cannot be stopped');
  const { setting, asBuffer } = settingOf(o);
  return hashResult(native.hashSync(password, setting, asBuffer));
}

/** verify() on the calling thread, for scripts. */
function verifySync(password, stored, opts) {
  const o = options(opts, 'options');
  if (o.signal !== undefined) throw argTypeError('verifySync takes no signal: it cannot be stopped');
  const maxRounds = maxRoundsOf(o);
  const s = text(stored, 'hash string');
  return verified(native.verifySync(password, s, maxRounds), s, maxRounds);
}

function items(list, name) {
  if (!Array.isArray(list)) throw argTypeError(`${name} must be an array, not ${typeName(list)}`);
  return list.map((item, i) => {
    if (item === null || typeof item !== 'object') {
      throw argTypeError(`${name}[${i}] must be an object, not ${typeName(item)}`);
    }
    return item;
  });
}

// Runs jobs in parts of a batch's lanes each, one async work per part, so
// that a long list spreads over the pool's threads.
async function inParts(n, signal, start) {
  const results = await withSignal(signal, (flag) => {
    const parts = [];
    for (let at = 0; at < n; at += native.BATCH_LANES) {
      parts.push(start(at, Math.min(n, at + native.BATCH_LANES), flag));
    }
    return Promise.all(parts);
  });
  return results.flat();
}

function atIndex(err, index) {
  err.index = index;
  err.message = `item ${index}: ${err.message}`;
  return err;
}

/**
 * verify() for many items at once in the library's batch lanes: an array
 * of booleans, one per item. A malformed hash string or a count above
 * maxRounds rejects the whole call, the error's index naming the item.
 */
async function verifyMany(list, opts) {
  const all = items(list, 'items');
  const o = options(opts, 'options');
  const signal = signalOf(o);
  const maxRounds = maxRoundsOf(o);
  const stored = all.map((item, i) => {
    try {
      return text(item.hash, 'hash string');
    } catch (e) {
      throw atIndex(e, i);
    }
  });
  const statuses = await inParts(all.length, signal, (from, to, flag) =>
    native.verifyBatch(all.slice(from, to).map((item) => item.password),
      stored.slice(from, to), maxRounds, flag));
  return statuses.map((r, i) => {
    const v = verifyResult(r, stored[i], maxRounds, signal);
    if (v instanceof AbortError) throw v;
    if (v instanceof Error) throw atIndex(v, i);
    return v;
  });
}

/**
 * hash() for many items at once in the library's batch lanes, each item
 * { password, rounds, saltSize } or { password, setting }: the hash strings
 * in the items' order.
 */
async function hashMany(list, opts) {
  const all = items(list, 'items');
  const o = options(opts, 'options');
  const signal = signalOf(o);
  const settings = all.map((item, i) => {
    try {
      return settingOf({ rounds: item.rounds, saltSize: item.saltSize, setting: item.setting });
    } catch (e) {
      throw atIndex(e, i);
    }
  });
  const results = await inParts(all.length, signal, (from, to, flag) =>
    native.hashBatch(all.slice(from, to).map((item) => item.password),
      settings.slice(from, to).map((s) => s.setting),
      settings.slice(from, to).map((s) => s.asBuffer), flag));
  return results.map((r, i) => {
    try {
      return hashResult(r, signal);
    } catch (e) {
      throw e instanceof AbortError ? e : atIndex(e, i);
    }
  });
}

/**
 * Whether the stored hash string falls below a policy: a count below
 * minRounds (975001, the lowest drawn for COUNT_DEFAULT) or a salt shorter
 * than minSaltSize (8). No hashing.
 */
function needsRehash(stored, opts) {
  const o = options(opts, 'options');
  const minRounds = o.minRounds === undefined ? COUNT_DEFAULT_MIN : uint32(o.minRounds, 'minRounds', 0);
  const minSaltSize = o.minSaltSize === undefined ? SALT_DEFAULT : uint32(o.minSaltSize, 'minSaltSize', 0);
  const r = native.needsRehash(text(stored, 'hash string'), minRounds, minSaltSize);
  if (r < 0) {
    throw new InvalidHashError('invalid hash string: malformed, incomplete, or a count not ' +
      'written as hashing writes it');
  }
  return r === 1;
}

/** A $sha1$ setting or hash string taken apart: { rounds, salt, digest, canonical }. */
function parse(s) {
  const r = native.parse(text(s, 'hash string'));
  if (typeof r === 'number') throw new InvalidHashError('not a $sha1$ setting or hash string');
  return {
    rounds: r[0],
    salt: r[1].toString('utf8'),
    digest: r[2] === null ? null : r[2].toString('latin1'),
    canonical: r[3],
  };
}

/**
 * 'sha1crypt' when s is a complete $sha1$ hash string that verify() reads
 * (a count written as hashing writes it), null when not.
 */
function identify(s) {
  let r;
  try {
    r = native.parse(text(s, 'hash string'));
  } catch (e) {
    if (e instanceof InvalidHashError) return null;
    throw e;
  }
  return typeof r !== 'number' && r[2] !== null && r[3] ? 'sha1crypt' : null;
}

module.exports = {
  hash,
  verify,
  hashSync,
  verifySync,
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
