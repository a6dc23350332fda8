/* SPDX-License-Identifier: MIT */
/*
 * The addon's async calls: single hashes and verifies on libuv's pool,
 * gathered under load into the library's batch lanes by a lane pool, and
 * the lists of hashMany and verifyMany.
 */
#ifndef SHA1CRYPT_NODE_JOBS_H
#define SHA1CRYPT_NODE_JOBS_H

#include <node_api.h>

#include <stddef.h>

/* Once per module instance (thread): its end of the lanes. 0, or -1 with
 * an exception thrown. */
int jobs_init(napi_env env);


/* hash(pw, setting, count, flags, saltChars, salt, maxCount, asBuffer,
 * stopFlag, lanes) and verify(pw, stored, maxCount, stopFlag, lanes):
 * Promises of the library's verdict (values.h: verdict_value). */
napi_value js_hash(napi_env env, napi_callback_info info);
napi_value js_verify(napi_env env, napi_callback_info info);

/* hashBatch(pws, settings, asBuffer, maxCount, stopFlag, count, flags,
 * saltChars, salt) (a null setting: a new one from the last four, as
 * hash() takes them) and
 * verifyBatch(pws, storeds, maxCount, stopFlag): Promises of an array of
 * verdicts, one per item. */
napi_value js_hash_batch(napi_env env, napi_callback_info info);
napi_value js_verify_batch(napi_env env, napi_callback_info info);
/* verifyAnyBatch(pws, storeds, maxCount, stopFlag): verifyBatch of
 * $sha1$, wrapped and $argon2id$ strings (sha1crypt_verify_any_batch). */
napi_value js_verify_any_batch(napi_env env, napi_callback_info info);

/* batchWidth(): how many chains one batch of the library's plan for this
 * CPU runs at once. Asked for at the first call, not when the module
 * loads: the first ask has the library time its plans. */
napi_value js_batch_width(napi_env env, napi_callback_info info);

/* laneStats(): how many jobs, in the whole process, ran in a batch shared
 * with others. */
napi_value js_lane_stats(napi_env env, napi_callback_info info);

#endif
