/* SPDX-License-Identifier: MIT */
/*
 * The addon's Argon2id calls (see argon2.h): wrapping a stored $sha1$
 * string, verifying a wrapped or $argon2id$ one, and verifying with an
 * upgrade to a plain $argon2id$ string. Each makes one library call; the
 * async ones run it on libuv's pool (one Argon2id each, never batched),
 * where it refuses what it would not hash before any allocation.
 */
#include "argon2.h"

#include <stdlib.h>
#include <string.h>

#include <sha1crypt_argon2.h>

#include "values.h"

typedef struct {
    enum argon2_op op;
    bytes pw;     /* none for a wrap */
    bytes stored;
    sha1crypt_argon2_options opt;
    stop_flag stop;
    sha1crypt_argon2_result res;
    napi_async_work work;
    napi_deferred deferred;
} a2_job;

static int a2_run(a2_job *j, const sha1crypt_argon2_options *opt)
{
    switch (j->op) {
    case A2_WRAP:
        return sha1crypt_wrap(j->stored.p, j->stored.n, opt, &j->res);
    case A2_VERIFY:
        return sha1crypt_verify_any(j->pw.p, j->pw.n, j->stored.p, j->stored.n,
                                    opt, &j->res);
    default:
        return sha1crypt_verify_and_upgrade(j->pw.p, j->pw.n, j->stored.p,
                                            j->stored.n, opt, &j->res);
    }
}

/* What a call decided, as index.js reads it: a wrap's string; a verify's
 * status (SHA1CRYPT_OK or SHA1CRYPT_MISMATCH); an upgrade's [status, new
 * string or null]; or for a refusal [status, kind, reason, why, 0, 0], as
 * verdict_value gives it. */
static napi_value a2_value(napi_env env, enum argon2_op op,
                           const sha1crypt_argon2_result *res)
{
    napi_value r = NULL, v;
    const bool answered = res->status == SHA1CRYPT_OK ||
                          (op != A2_WRAP && res->status == SHA1CRYPT_MISMATCH);
    if (!answered) {
        sha1crypt_result vr;
        memset(&vr, 0, sizeof vr);
        vr.status = res->status;
        vr.kind = res->kind;
        vr.reason = res->reason;
        memcpy(vr.why, res->why, sizeof vr.why);
        vr.why[sizeof vr.why - 1] = '\0';
        return verdict_value(env, &vr, NULL, false);
    }
    if (op == A2_WRAP) {
        napi_create_string_utf8(env, res->out, NAPI_AUTO_LENGTH, &r);
        return r;
    }
    if (op == A2_VERIFY) {
        napi_create_int32(env, res->status, &r);
        return r;
    }
    if (napi_create_array_with_length(env, 2, &r) != napi_ok)
        return NULL;
    if (napi_create_int32(env, res->status, &v) == napi_ok)
        napi_set_element(env, r, 0, v);
    if (res->upgrade == 1)
        napi_create_string_utf8(env, res->out, NAPI_AUTO_LENGTH, &v);
    else
        napi_get_null(env, &v);
    napi_set_element(env, r, 1, v);
    return r;
}

napi_value argon2_verdict(napi_env env, const sha1crypt_argon2_result *res)
{
    return a2_value(env, A2_VERIFY, res);
}

static void a2_free(napi_env env, a2_job *j)
{
    bytes_free(&j->pw);
    bytes_free(&j->stored);
    stop_flag_free(env, &j->stop);
    if (j->work != NULL)
        napi_delete_async_work(env, j->work);
    sha1crypt_wipe(&j->res, sizeof j->res);
    free(j);
}

static void a2_execute(napi_env env, void *data)
{
    (void)env;
    a2_job *j = data;
    sha1crypt_argon2_options opt = j->opt;
    opt.progress = progress_of(&j->stop);
    opt.progress_arg = j->stop.flag;
    const int rc = a2_run(j, &opt);
    (void)rc;
    bytes_free(&j->pw);
}

static void a2_complete(napi_env env, napi_status status, void *data)
{
    a2_job *j = data;
    if (status != napi_ok)
        reject_with(env, j->deferred, "sha1crypt: the work was cancelled");
    else
        napi_resolve_deferred(env, j->deferred, a2_value(env, j->op, &j->res));
    a2_free(env, j);
}

/* Reads [pw,] stored, maxCount[, stopFlag] into j. 0, or -1 thrown. */
static int a2_args(napi_env env, const napi_value *argv, bool async,
                   a2_job *j)
{
    const napi_value *at = argv;
    uint32_t max_count;
    if (j->op != A2_WRAP &&
        bytes_from(env, *at++, SHA1CRYPT_AS_PASSWORD, false, &j->pw) != 0)
        return -1;
    if (bytes_from(env, *at++, SHA1CRYPT_AS_STORED, true, &j->stored) != 0 ||
        get_u32(env, *at++, &max_count) != 0)
        return -1;
    const sha1crypt_argon2_options defaults = SHA1CRYPT_ARGON2_OPTIONS_INIT;
    j->opt = defaults;
    j->opt.max_count = max_count;
    if (async && stop_flag_from(env, *at, &j->stop) != 0)
        return -1;
    return 0;
}

napi_value argon2_call(napi_env env, napi_callback_info info,
                       enum argon2_op op, bool async)
{
    const size_t want = (op == A2_WRAP ? 2 : 3) + (async ? 1 : 0);
    size_t argc = want;
    napi_value argv[4], promise = NULL, name;
    CHECK(env, napi_get_cb_info(env, info, &argc, argv, NULL, NULL));
    if (argc < want) {
        napi_throw_type_error(env, NULL, "too few arguments");
        return NULL;
    }
    a2_job *j = calloc(1, sizeof *j);
    if (j == NULL) {
        napi_throw_error(env, "ERR_MEMORY_ALLOCATION_FAILED", "out of memory");
        return NULL;
    }
    j->op = op;
    if (a2_args(env, argv, async, j) != 0)
        goto fail;
    if (!async) {
        const int rc = a2_run(j, &j->opt);
        (void)rc;
        napi_value r = a2_value(env, op, &j->res);
        a2_free(env, j);
        return r;
    }
    if (napi_create_string_utf8(env, "sha1crypt.argon2", NAPI_AUTO_LENGTH,
                                &name) != napi_ok ||
        napi_create_async_work(env, NULL, name, a2_execute, a2_complete, j,
                               &j->work) != napi_ok ||
        napi_create_promise(env, &j->deferred, &promise) != napi_ok) {
        throw_last(env);
        goto fail;
    }
    /* One library call, on the pool: it refuses what it would not hash. */
    if (napi_queue_async_work(env, j->work) != napi_ok) {
        reject_with(env, j->deferred, "sha1crypt: the work could not be queued");
        a2_free(env, j);
    }
    return promise;
fail:
    a2_free(env, j);
    return NULL;
}

static bool starts_with(const bytes *s, const char *prefix)
{
    const size_t n = strlen(prefix);
    return s->n >= n && memcmp(s->p, prefix, n) == 0;
}

bool argon2_reads(const bytes *s)
{
    return starts_with(s, SHA1CRYPT_WRAPPED_PREFIX) ||
           starts_with(s, SHA1CRYPT_ARGON2ID_PREFIX);
}
