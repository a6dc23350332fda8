// SPDX-License-Identifier: MIT
// The ES module face of sha1crypt: the same module instance as require()'s.
import sha1crypt from './index.js';

export const {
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
  version,
} = sha1crypt;
export default sha1crypt;
