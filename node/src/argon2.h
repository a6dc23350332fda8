/* SPDX-License-Identifier: MIT */
/*
 * The addon's Argon2id calls, over sha1crypt_argon2.h: wrap a stored
 * $sha1$ string, verify a wrapped or $argon2id$ one, verify and upgrade.
 */
#ifndef SHA1CRYPT_NODE_ARGON2_H
#define SHA1CRYPT_NODE_ARGON2_H

#include <node_api.h>

#include <stdbool.h>

#include <sha1crypt_argon2.h>

#include "values.h"

enum argon2_op { A2_WRAP, A2_VERIFY, A2_UPGRADE };

/* wrap(stored, maxCount[, stopFlag]), verifyAny(pw, stored, maxCount[,
 * stopFlag]) and verifyAndUpgrade(pw, stored, maxCount[, stopFlag]): with
 * async, a Promise of the verdict, on libuv's pool; without, the verdict.
 * A wrap's is the wrapped string, a verify's the status, an upgrade's
 * [status, new string or null]; a refusal's [status, kind, reason, why,
 * 0, 0]. */
napi_value argon2_call(napi_env env, napi_callback_info info,
                       enum argon2_op op, bool async);

/* A verify's verdict from sha1crypt_verify_any's result, as argon2_call
 * gives it. */
napi_value argon2_verdict(napi_env env, const sha1crypt_argon2_result *res);

/* Whether s is a wrapped or $argon2id$ string, which these calls read
 * (a $sha1$ one goes through the lanes). */
bool argon2_reads(const bytes *s);

#endif
