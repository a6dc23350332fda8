// SPDX-License-Identifier: MIT
// The CommonJS face, type-checked as usage.mts is.
import sha1crypt = require('sha1crypt');

export async function check(pw: string, stored: string): Promise<boolean> {
  const ok: boolean = await sha1crypt.verify(pw, stored);
  const salt: string = sha1crypt.gensalt({ saltSize: 12 });
  return ok && salt.length > 0;
}
