/* SPDX-License-Identifier: MIT */
/*
 * sha1crypt.node: the C library's entry points for Node.js, on Node-API.
 *
 * A thin layer: it copies arguments (values.c), runs hash chains on
 * libuv's thread pool (jobs.c, with the lane pool that gathers concurrent
 * calls into the library's batch lanes) and hands back the library's
 * status codes; index.js turns them into results and errors and gives
 * the documented API. Defaults, limits and the parsing of hash strings
 * stay in the library. This file holds the calls that run on the
 * JavaScript thread and the module's table of functions and constants.
 *
 * Every copy of a password made here is wiped once its chain has run,
 * before the memory is freed.
 */
#include <node_api.h>

#include <stdint.h>
#include <string.h>

#include <sha1crypt.h>

#include <sha1crypt_argon2.h>

#include "argon2.h"
#include "jobs.h"
#include "values.h"

/* ------------------------------------------------------------------------
 * Calls on the JavaScript thread: the sync variants and the calls that do
 * not hash.
 */

static napi_value get_args(napi_env env, napi_callback_info info, size_t want,
                           napi_value *argv)
{
    size_t argc = want;
    CHECK(env, napi_get_cb_info(env, info, &argc, argv, NULL, NULL));
    if (argc < want) {
        napi_throw_type_error(env, NULL, "too few arguments");
        return NULL;
    }
    return argv[0];
}

/* hashSync(pw, setting, count, flags, saltChars, salt, maxCount,
 * asBuffer): one sha1crypt_hash_ex, under setting (a "$sha1$" one) or,
 * when it is null, a new setting from count, flags, saltChars and salt;
 * its verdict (verdict_value). */
static napi_value js_hash_sync(napi_env env, napi_callback_info info)
{
    napi_value argv[8];
    napi_valuetype t;
    bool as_buffer = false;
    uint32_t max_count;
    if (get_args(env, info, 8, argv) == NULL ||
        get_u32(env, argv[6], &max_count) != 0 ||
        get_bool(env, argv[7], &as_buffer) != 0)
        return NULL;
    CHECK(env, napi_typeof(env, argv[1], &t));
    sha1crypt_options opt =
        options_with(max_count, SHA1CRYPT_SETTING_PREFIXED);
    bytes pw = {NULL, 0}, setting = {NULL, 0}, salt = {NULL, 0};
    napi_value r = NULL;
    if (bytes_from(env, argv[0], SHA1CRYPT_AS_PASSWORD, false, &pw) != 0 ||
        (t != napi_null &&
         bytes_from(env, argv[1], SHA1CRYPT_AS_SETTING, true, &setting) != 0) ||
        (t == napi_null && new_setting_from(env, argv + 2, &opt, &salt) != 0))
        goto done;
    char out[SHA1CRYPT_OUTPUT_SIZE];
    sha1crypt_result res;
    const int status = sha1crypt_hash_ex(pw.p, pw.n, setting.p, setting.n, out,
                                         sizeof out, &opt, &res);
    (void)status;
    r = verdict_value(env, &res, out, as_buffer);
    sha1crypt_wipe(out, sizeof out);
    sha1crypt_wipe(&res, sizeof res);
done:
    bytes_free(&pw);
    bytes_free(&setting);
    bytes_free(&salt);
    return r;
}

/* verifySync(pw, stored, maxCount): one sha1crypt_verify_ex; its verdict. */
static napi_value js_verify_sync(napi_env env, napi_callback_info info)
{
    napi_value argv[3];
    uint32_t max_count;
    if (get_args(env, info, 3, argv) == NULL ||
        get_u32(env, argv[2], &max_count) != 0)
        return NULL;
    bytes pw, stored;
    if (bytes_from(env, argv[0], SHA1CRYPT_AS_PASSWORD, false, &pw) != 0)
        return NULL;
    if (bytes_from(env, argv[1], SHA1CRYPT_AS_STORED, true, &stored) != 0) {
        bytes_free(&pw);
        return NULL;
    }
    const sha1crypt_options opt = options_with(max_count, 0);
    sha1crypt_result res;
    const int status =
        sha1crypt_verify_ex(pw.p, pw.n, stored.p, stored.n, &opt, &res);
    (void)status;
    bytes_free(&pw);
    bytes_free(&stored);
    return verdict_value(env, &res, NULL, false);
}

/* parse(s): [count, salt, digest or null, canonical] (the salt and
 * digest as Buffers), or the refusal's verdict: the library has no
 * verdict call that takes a string apart, so a refusal is worded by
 * sha1crypt_explain, in this same crossing. */
static napi_value js_parse(napi_env env, napi_callback_info info)
{
    napi_value argv[1], r;
    if (get_args(env, info, 1, argv) == NULL)
        return NULL;
    bytes s;
    if (bytes_from(env, argv[0], SHA1CRYPT_AS_PARSE, true, &s) != 0)
        return NULL;
    sha1crypt_info pi;
    int status = has_nul(&s) ? SHA1CRYPT_EINVAL : sha1crypt_parse(s.p, &pi);
    if (status != SHA1CRYPT_OK) {
        sha1crypt_result res;
        memset(&res, 0, sizeof res);
        res.status = sha1crypt_explain(s.p, s.n, SHA1CRYPT_AS_PARSE,
                                       SHA1CRYPT_NO_CEILING, &res.reason,
                                       res.why, sizeof res.why);
        if (res.status == SHA1CRYPT_OK)
            res.status = status;
        res.kind = sha1crypt_status_kind(res.status);
        bytes_free(&s);
        return verdict_value(env, &res, NULL, false);
    }
    const int canonical = sha1crypt_canonical(s.p);
    napi_value count, salt, digest, canon;
    napi_status ok = napi_create_uint32(env, pi.count, &count);
    if (ok == napi_ok)
        ok = napi_create_buffer_copy(env, pi.salt_len, pi.salt, NULL, &salt);
    if (ok == napi_ok)
        ok = pi.digest != NULL
                 ? napi_create_buffer_copy(env, strlen(pi.digest), pi.digest,
                                           NULL, &digest)
                 : napi_get_null(env, &digest);
    if (ok == napi_ok)
        ok = napi_get_boolean(env, canonical == 1, &canon);
    if (ok == napi_ok)
        ok = napi_create_array_with_length(env, 4, &r);
    bytes_free(&s);
    CHECK(env, ok);
    CHECK(env, napi_set_element(env, r, 0, count));
    CHECK(env, napi_set_element(env, r, 1, salt));
    CHECK(env, napi_set_element(env, r, 2, digest));
    CHECK(env, napi_set_element(env, r, 3, canon));
    return r;
}

/* needsRehash(stored, minCount, minSaltChars): one sha1crypt_inspect;
 * the SHA1CRYPT_REHASH_ flags as a number, or the refusal's verdict. */
static napi_value js_needs_rehash(napi_env env, napi_callback_info info)
{
    napi_value argv[3], r;
    uint32_t min_count, min_salt;
    if (get_args(env, info, 3, argv) == NULL ||
        get_u32(env, argv[1], &min_count) != 0 ||
        get_u32(env, argv[2], &min_salt) != 0)
        return NULL;
    bytes s;
    if (bytes_from(env, argv[0], SHA1CRYPT_AS_STORED, true, &s) != 0)
        return NULL;
    sha1crypt_result res;
    unsigned flags = 0;
    const int status =
        sha1crypt_inspect(s.p, s.n, min_count, min_salt, &res, &flags);
    bytes_free(&s);
    if (status != SHA1CRYPT_OK)
        return verdict_value(env, &res, NULL, false);
    CHECK(env, napi_create_uint32(env, flags, &r));
    return r;
}

/* An array [status, reason, why] of what the library says of a refusal. */
static napi_value refusal_of(napi_env env, int status, int reason,
                             const char *why)
{
    napi_value r, v;
    CHECK(env, napi_create_array_with_length(env, 3, &r));
    CHECK(env, napi_create_int32(env, status, &v));
    CHECK(env, napi_set_element(env, r, 0, v));
    CHECK(env, napi_create_int32(env, reason, &v));
    CHECK(env, napi_set_element(env, r, 1, v));
    CHECK(env, napi_create_string_utf8(env, why, NAPI_AUTO_LENGTH, &v));
    CHECK(env, napi_set_element(env, r, 2, v));
    return r;
}

/* explain(s, as, maxCount): [status, reason, why] of sha1crypt_explain,
 * s read with its length, so that a NUL byte inside is named. */
static napi_value js_explain(napi_env env, napi_callback_info info)
{
    napi_value argv[3];
    int32_t as;
    uint32_t max_count;
    if (get_args(env, info, 3, argv) == NULL)
        return NULL;
    CHECK(env, napi_get_value_int32(env, argv[1], &as));
    if (get_u32(env, argv[2], &max_count) != 0)
        return NULL;
    bytes s;
    if (bytes_from(env, argv[0], as, true, &s) != 0)
        return NULL;
    int reason = SHA1CRYPT_WHY_NONE;
    char why[SHA1CRYPT_WHY_SIZE];
    const int status =
        sha1crypt_explain(s.p, s.n, as, max_count, &reason, why, sizeof why);
    bytes_free(&s);
    return refusal_of(env, status, reason, why);
}

/* makeSetting(count, flags, saltChars, salt, maxCount): one
 * sha1crypt_make_setting_ex; the setting, or the refusal's verdict. */
static napi_value js_make_setting(napi_env env, napi_callback_info info)
{
    napi_value argv[5];
    uint32_t max_count;
    bytes salt;
    if (get_args(env, info, 5, argv) == NULL ||
        get_u32(env, argv[4], &max_count) != 0)
        return NULL;
    sha1crypt_options opt = options_with(max_count, 0);
    if (new_setting_from(env, argv, &opt, &salt) != 0)
        return NULL;
    char out[SHA1CRYPT_OUTPUT_SIZE];
    sha1crypt_result res;
    const int status = sha1crypt_make_setting_ex(&opt, out, sizeof out, &res);
    (void)status;
    bytes_free(&salt);
    return verdict_value(env, &res, out, false);
}

/* identify(s): the scheme of s when verify reads it under no ceiling,
 * SHA1CRYPT_SCHEME_SHA1, _WRAPPED or _ARGON2ID; SHA1CRYPT_SCHEME_NONE
 * when not. One library call. */
static napi_value js_identify(napi_env env, napi_callback_info info)
{
    napi_value argv[1], r;
    if (get_args(env, info, 1, argv) == NULL)
        return NULL;
    bytes s;
    if (bytes_from(env, argv[0], SHA1CRYPT_AS_STORED, true, &s) != 0)
        return NULL;
    int scheme = SHA1CRYPT_SCHEME_NONE;
    if (argon2_reads(&s)) {
        sha1crypt_argon2_options opt = SHA1CRYPT_ARGON2_OPTIONS_INIT;
        opt.max_count = SHA1CRYPT_NO_CEILING;
        opt.max_m_cost = UINT32_MAX;
        opt.max_t_cost = UINT32_MAX;
        sha1crypt_argon2_result res;
        if (sha1crypt_inspect_any(s.p, s.n, &opt, &res) == SHA1CRYPT_OK)
            scheme = res.scheme;
    } else if (sha1crypt_identify(s.p, s.n) == 1) {
        scheme = SHA1CRYPT_SCHEME_SHA1;
    }
    bytes_free(&s);
    CHECK(env, napi_create_int32(env, scheme, &r));
    return r;
}

/* The Argon2id calls, async (on libuv's pool) and sync. */
#define ARGON2_CALLS(name, op)                                                \
    static napi_value js_##name(napi_env env, napi_callback_info info)        \
    {                                                                         \
        return argon2_call(env, info, op, true);                              \
    }                                                                         \
    static napi_value js_##name##_sync(napi_env env, napi_callback_info info) \
    {                                                                         \
        return argon2_call(env, info, op, false);                             \
    }
ARGON2_CALLS(wrap, A2_WRAP)
ARGON2_CALLS(verify_any, A2_VERIFY)
ARGON2_CALLS(verify_and_upgrade, A2_UPGRADE)

#ifdef SHA1CRYPT_NODE_COUNTED
/* The test build's count of the calls into the library (test/counted). */
napi_value counted_library_calls(napi_env env, napi_callback_info info);
#endif

NAPI_MODULE_INIT()
{
    if (jobs_init(env) != 0)
        return NULL;
    static const struct {
        const char *name;
        napi_callback fn;
    } fns[] = {
        {"hash", js_hash},
        {"verify", js_verify},
        {"hashBatch", js_hash_batch},
        {"verifyBatch", js_verify_batch},
        {"verifyAnyBatch", js_verify_any_batch},
        {"hashSync", js_hash_sync},
        {"verifySync", js_verify_sync},
        {"explain", js_explain},
        {"makeSetting", js_make_setting},
        {"identify", js_identify},
        {"parse", js_parse},
        {"needsRehash", js_needs_rehash},
        {"laneStats", js_lane_stats},
        {"batchWidth", js_batch_width},
        {"wrap", js_wrap},
        {"wrapSync", js_wrap_sync},
        {"verifyAny", js_verify_any},
        {"verifyAnySync", js_verify_any_sync},
        {"verifyAndUpgrade", js_verify_and_upgrade},
        {"verifyAndUpgradeSync", js_verify_and_upgrade_sync},
#ifdef SHA1CRYPT_NODE_COUNTED
        {"libraryCalls", counted_library_calls},
#endif
    };
    const struct {
        const char *name;
        int64_t value;
    } consts[] = {
        {"HASH_MAX", SHA1CRYPT_HASH_MAX},
        {"SALT_MAX", SHA1CRYPT_SALT_MAX},
        {"SALT_DEFAULT", SHA1CRYPT_SALT_DEFAULT},
        {"COUNT_DEFAULT", SHA1CRYPT_COUNT_DEFAULT},
        {"COUNT_DEFAULT_MIN", SHA1CRYPT_COUNT_DEFAULT_MIN},
        {"VERIFY_MAX_DEFAULT", SHA1CRYPT_VERIFY_MAX_DEFAULT},
        {"OK", SHA1CRYPT_OK},
        {"MISMATCH", SHA1CRYPT_MISMATCH},
        {"AS_SETTING", SHA1CRYPT_AS_SETTING},
        {"AS_STORED", SHA1CRYPT_AS_STORED},
        {"AS_PARSE", SHA1CRYPT_AS_PARSE},
        {"AS_PASSWORD", SHA1CRYPT_AS_PASSWORD},
        {"NO_CEILING", SHA1CRYPT_NO_CEILING},
        {"REHASH_COUNT_LOW", SHA1CRYPT_REHASH_COUNT_LOW},
        {"REHASH_SALT_SHORT", SHA1CRYPT_REHASH_SALT_SHORT},
        {"REHASH_TOO_LONG", SHA1CRYPT_REHASH_TOO_LONG},
        {"KIND_INPUT", SHA1CRYPT_KIND_INPUT},
        {"KIND_LIMIT", SHA1CRYPT_KIND_LIMIT},
        {"KIND_SYSTEM", SHA1CRYPT_KIND_SYSTEM},
        {"KIND_STOPPED", SHA1CRYPT_KIND_STOPPED},
        {"COUNT_EXACT", SHA1CRYPT_COUNT_EXACT},
        {"ARGON2_AVAILABLE", sha1crypt_argon2_available()},
        {"SCHEME_SHA1", SHA1CRYPT_SCHEME_SHA1},
        {"SCHEME_WRAPPED", SHA1CRYPT_SCHEME_WRAPPED},
        {"SCHEME_ARGON2ID", SHA1CRYPT_SCHEME_ARGON2ID},
    };
    for (size_t i = 0; i < sizeof fns / sizeof fns[0]; ++i) {
        napi_value f;
        CHECK(env, napi_create_function(env, fns[i].name, NAPI_AUTO_LENGTH,
                                        fns[i].fn, NULL, &f));
        CHECK(env, napi_set_named_property(env, exports, fns[i].name, f));
    }
    static const struct {
        const char *name;
        const char *value;
    } strings[] = {
        {"WRAPPED_PREFIX", SHA1CRYPT_WRAPPED_PREFIX},
        {"ARGON2ID_PREFIX", SHA1CRYPT_ARGON2ID_PREFIX},
    };
    for (size_t i = 0; i < sizeof strings / sizeof strings[0]; ++i) {
        napi_value v;
        CHECK(env, napi_create_string_utf8(env, strings[i].value,
                                           NAPI_AUTO_LENGTH, &v));
        CHECK(env, napi_set_named_property(env, exports, strings[i].name, v));
    }
    for (size_t i = 0; i < sizeof consts / sizeof consts[0]; ++i) {
        napi_value v;
        CHECK(env, napi_create_int64(env, consts[i].value, &v));
        CHECK(env, napi_set_named_property(env, exports, consts[i].name, v));
    }
    return exports;
}
