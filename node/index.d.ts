// SPDX-License-Identifier: MIT
// Types of sha1crypt: the $sha1$ password-hashing scheme of the crypt(3) family.

/// <reference types="node" />

/**
 * A password: a string (hashed as its UTF-8) or bytes; '' and empty bytes are the empty password,
 * hashed as any other. A string with a lone surrogate (it has no UTF-8), a NUL byte, or a view of a
 * detached or shrunk buffer is refused with a TypeError of code ERR_INVALID_ARG_VALUE.
 */
export type Password = string | NodeJS.ArrayBufferView;
/** A hash string or setting: a string or bytes. */
export type HashText = string | Uint8Array;

export interface HashOptions {
  /**
   * The count, exactly (0 to 4294967295; 0 and 1 both make one HMAC); by default drawn from
   * COUNT_DEFAULT_MIN to COUNT_DEFAULT.
   */
  rounds?: number;
  /** Salt characters, drawn from the OS random source (default SALT_DEFAULT). */
  saltSize?: number;
  /** The salt itself, characters of ./0-9A-Za-z (not with saltSize); the result is a string. */
  salt?: HashText;
  /**
   * A setting to hash under instead: "$sha1$<count>$<salt>$" or a stored hash string (not with
   * rounds, saltSize or salt). A string that does not start with '$' is refused: a bare salt goes
   * in salt.
   */
  setting?: HashText;
  /**
   * The highest count hashed, the setting's or the new one's (default VERIFY_MAX_DEFAULT); a larger
   * one is refused with RoundsLimitError before any hashing. null: no ceiling.
   */
  maxRounds?: number | null;
}

export interface AsyncHashOptions extends HashOptions {
  /** Stops the chain; the call then rejects with an AbortError. */
  signal?: AbortSignal;
}

export interface VerifyOptions {
  /**
   * The highest stored count hashed (default VERIFY_MAX_DEFAULT, 0 to 4294967295); a larger one
   * rejects with RoundsLimitError before any hashing. null: no ceiling.
   */
  maxRounds?: number | null;
}

export interface AsyncVerifyOptions extends VerifyOptions {
  signal?: AbortSignal;
}

export interface RehashPolicy {
  /** Default COUNT_DEFAULT_MIN. */
  minRounds?: number;
  /** Default SALT_DEFAULT. */
  minSaltSize?: number;
}

export interface HashInfo {
  rounds: number;
  /** The salt's bytes, as stored (they need not be UTF-8). */
  salt: Buffer;
  /** The 28 digest characters, null for a setting. */
  digest: string | null;
  /** Whether the count is written as hashing writes it; verify() refuses a string whose count is not. */
  canonical: boolean;
}

export interface HashItem extends Omit<HashOptions, 'maxRounds'> {
  password: Password;
}

export interface VerifyItem {
  password: Password;
  hash: HashText;
}

/** What a batch call with { settled: true } gives for a refused item. */
export interface ItemError extends Error {
  /** The item's index in the list. */
  index: number;
  /** ERR_SHA1CRYPT_INVALID_HASH, ERR_SHA1CRYPT_ROUNDS_LIMIT, ERR_INVALID_ARG_TYPE, ... */
  code: string;
}

/** One item's outcome, as an element of Promise.allSettled's array. */
export type ItemResult<T> = PromiseFulfilledResult<T> | { status: 'rejected'; reason: ItemError };

export interface ManyOptions {
  /** Stops every item's chain; the call then rejects with an AbortError. */
  signal?: AbortSignal;
  /**
   * true: every item answered, in the shape of Promise.allSettled's array, a refused item with
   * its error, the others going on. Default false: the first refused item rejects the call.
   */
  settled?: boolean;
}

export function hash(password: Password, options: AsyncHashOptions & { setting: Uint8Array }): Promise<Buffer>;
export function hash(password: Password, options?: AsyncHashOptions & { setting?: string }): Promise<string>;
export function verify(password: Password, hash: HashText, options?: AsyncVerifyOptions): Promise<boolean>;
export function hashSync(password: Password, options: HashOptions & { setting: Uint8Array }): Buffer;
export function hashSync(password: Password, options?: HashOptions & { setting?: string }): string;
export function verifySync(password: Password, hash: HashText, options?: VerifyOptions): boolean;

/** What verifyAndUpgrade gives: whether the password matches, and the string to store in its place. */
export interface UpgradeResult {
  match: boolean;
  /**
   * On a match of a $sha1$ or wrapped string, or an $argon2id$ one below the library's parameters, a
   * new plain $argon2id$ string of the password; null otherwise (nothing to store).
   */
  upgrade: string | null;
}
/**
 * verify() of a $sha1$, wrapped ($sha1-argon2id$) or $argon2id$ string, with the upgrade to a plain
 * $argon2id$ string on a match. Off the event loop; the signal stops it before Argon2id begins.
 */
export function verifyAndUpgrade(password: Password, hash: HashText, options?: AsyncVerifyOptions): Promise<UpgradeResult>;
export function verifyAndUpgradeSync(password: Password, hash: HashText, options?: VerifyOptions): UpgradeResult;
/**
 * The stored $sha1$ hash string wrapped in Argon2id ("$sha1-argon2id$..."), with no password; verify()
 * reads it. One Argon2id, off the event loop.
 */
export function wrap(hash: HashText, options?: { signal?: AbortSignal }): Promise<string>;
export function wrapSync(hash: HashText): string;
/** Hash strings in the items' order (a Buffer for an item whose setting is bytes). */
export function hashMany(items: readonly HashItem[], options: VerifyOptions & ManyOptions & { settled: true }): Promise<Array<ItemResult<string | Buffer>>>;
export function hashMany(items: readonly HashItem[], options?: VerifyOptions & ManyOptions & { settled?: false }): Promise<Array<string | Buffer>>;
export function verifyMany(items: readonly VerifyItem[], options: VerifyOptions & ManyOptions & { settled: true }): Promise<Array<ItemResult<boolean>>>;
export function verifyMany(items: readonly VerifyItem[], options?: VerifyOptions & ManyOptions & { settled?: false }): Promise<boolean[]>;
export function needsRehash(hash: HashText, policy?: RehashPolicy): boolean;
export function parse(hash: HashText): HashInfo;
/** rounds: the count, exactly (0 to 4294967295); by default drawn as hash() draws it. */
export function gensalt(options?: { rounds?: number; saltSize?: number; maxRounds?: number | null }): string;
/** The scheme of a string verify() reads (under no ceiling), null for one it refuses. */
export function identify(hash: HashText): 'sha1crypt' | 'sha1-argon2id' | 'argon2id' | null;
/**
 * lanes: share batch lanes under load (default true). batched: jobs of this process run in a shared
 * batch so far. width: chains the library's batch plan for this CPU runs at once.
 */
export function configure(options?: { lanes?: boolean }): { lanes: boolean; batched: number; width: number };

export class InvalidHashError extends Error {
  code: 'ERR_SHA1CRYPT_INVALID_HASH' | 'ERR_SHA1CRYPT_ROUNDS_LIMIT';
  /** Set by hashMany and verifyMany: the item at fault. */
  index?: number;
}
/** A count above maxRounds, stored or asked for: refused before any hashing. */
export class RoundsLimitError extends InvalidHashError {
  code: 'ERR_SHA1CRYPT_ROUNDS_LIMIT';
  /** The $sha1$ count refused; undefined for Argon2id parameters above the library's ceiling. */
  rounds?: number;
  maxRounds?: number;
}
export class AbortError extends Error {
  name: 'AbortError';
  code: 'ABORT_ERR';
}

export const HASH_MAX: number;
export const SALT_MAX: number;
export const SALT_DEFAULT: number;
export const COUNT_DEFAULT: number;
export const COUNT_DEFAULT_MIN: number;
export const VERIFY_MAX_DEFAULT: number;
export const version: string;

declare const sha1crypt: {
  hash: typeof hash;
  verify: typeof verify;
  hashSync: typeof hashSync;
  verifySync: typeof verifySync;
  verifyAndUpgrade: typeof verifyAndUpgrade;
  verifyAndUpgradeSync: typeof verifyAndUpgradeSync;
  wrap: typeof wrap;
  wrapSync: typeof wrapSync;
  hashMany: typeof hashMany;
  verifyMany: typeof verifyMany;
  needsRehash: typeof needsRehash;
  parse: typeof parse;
  gensalt: typeof gensalt;
  identify: typeof identify;
  configure: typeof configure;
  InvalidHashError: typeof InvalidHashError;
  RoundsLimitError: typeof RoundsLimitError;
  AbortError: typeof AbortError;
  HASH_MAX: number;
  SALT_MAX: number;
  SALT_DEFAULT: number;
  COUNT_DEFAULT: number;
  COUNT_DEFAULT_MIN: number;
  VERIFY_MAX_DEFAULT: number;
  version: string;
};
export default sha1crypt;
