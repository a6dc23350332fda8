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
  /** The count, exactly (1 to 4294967295); by default drawn from COUNT_DEFAULT_MIN to COUNT_DEFAULT. */
  rounds?: number;
  /** Salt characters, drawn from the OS random source (default SALT_DEFAULT). */
  saltSize?: number;
  /** A setting to hash under instead ("$sha1$<count>$<salt>$", a stored hash string or a bare salt). */
  setting?: HashText;
}

export interface AsyncHashOptions extends HashOptions {
  /** Stops the chain; the call then rejects with an AbortError. */
  signal?: AbortSignal;
}

export interface VerifyOptions {
  /**
   * The highest stored count hashed (default VERIFY_MAX_DEFAULT); a larger one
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
  salt: string;
  /** The 28 digest characters, null for a setting. */
  digest: string | null;
  /** Whether the count is written as hashing writes it; verify() refuses a string whose count is not. */
  canonical: boolean;
}

export interface HashItem extends HashOptions {
  password: Password;
}

export interface VerifyItem {
  password: Password;
  hash: HashText;
}

export function hash(password: Password, options: AsyncHashOptions & { setting: Uint8Array }): Promise<Buffer>;
export function hash(password: Password, options?: AsyncHashOptions & { setting?: string }): Promise<string>;
export function verify(password: Password, hash: HashText, options?: AsyncVerifyOptions): Promise<boolean>;
export function hashSync(password: Password, options: HashOptions & { setting: Uint8Array }): Buffer;
export function hashSync(password: Password, options?: HashOptions & { setting?: string }): string;
export function verifySync(password: Password, hash: HashText, options?: VerifyOptions): boolean;
/** Hash strings in the items' order (a Buffer for an item whose setting is bytes). */
export function hashMany(items: readonly HashItem[], options?: { signal?: AbortSignal }): Promise<Array<string | Buffer>>;
export function verifyMany(items: readonly VerifyItem[], options?: AsyncVerifyOptions): Promise<boolean[]>;
export function needsRehash(hash: HashText, policy?: RehashPolicy): boolean;
export function parse(hash: HashText): HashInfo;
export function gensalt(options?: { rounds?: number; saltSize?: number }): string;
export function identify(hash: HashText): 'sha1crypt' | null;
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
export class RoundsLimitError extends InvalidHashError {
  code: 'ERR_SHA1CRYPT_ROUNDS_LIMIT';
  rounds: number;
  maxRounds: number;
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
