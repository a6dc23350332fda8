/* SPDX-License-Identifier: MIT */
/*
 * The addon's async calls (see jobs.h).
 *
 * Single jobs share a process-wide lane pool (bindings/lane_pool): each
 * async hash or verify is submitted when it is made and run by its work
 * on a pool thread, which under load runs other queued jobs with it in
 * the library's batch lanes. A job that another work ran is posted back
 * to its JavaScript thread through that thread's thread-safe function as
 * soon as its batch ends, so under a burst the results come as the
 * batches finish, not when the pool reaches the last work. The pool holds
 * plain C data: the module stays context-aware (it loads in any number of
 * worker threads, each with its own end of the lanes).
 */
#include "jobs.h"

#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include "argon2.h"
#include "lane_pool.h"
#include "values.h"

/* A JavaScript thread's end of the lanes: the thread-safe function that
 * hands it the jobs that other works ran. Freed when its thread is gone
 * and no job points to it any more. Under home_lock: alive, refs. */
typedef struct {
    napi_threadsafe_function tsfn;
    bool alive;    /* false once its thread's environment is torn down */
    unsigned refs; /* its environment's, and one per live job */
} lanes_env;

static pthread_mutex_t home_lock = PTHREAD_MUTEX_INITIALIZER;

static lane_pool *pool;
static pthread_once_t pool_once = PTHREAD_ONCE_INIT;

typedef struct {
    lane_job lane; /* first: a lane_job * is a job * */
    bytes pw;
    bytes text; /* the setting or the stored hash string */
    bytes salt; /* a new setting's salt, when given */
    stop_flag stop;
    lanes_env *home; /* the thread that made it */
    /* The job's own work until its complete step, and one per posting to
     * its thread not yet delivered (atomic). */
    unsigned refs;

    /* The JavaScript side, used on its thread only. */
    bool as_buffer;
    bool settled; /* its promise is resolved or rejected */
    napi_async_work work;
    napi_deferred deferred;
} job;

/* The pool, for as many threads as libuv reads from UV_THREADPOOL_SIZE. */
static void pool_create(void)
{
    const char *s = getenv("UV_THREADPOOL_SIZE");
    long n = s != NULL ? strtol(s, NULL, 10) : 0;
    if (n <= 0)
        n = 4;
    if (n > 1024)
        n = 1024;
    pool = lane_pool_create((unsigned)n);
}

static void lanes_env_unref(lanes_env *le)
{
    if (le == NULL)
        return;
    pthread_mutex_lock(&home_lock);
    const bool last = --le->refs == 0;
    pthread_mutex_unlock(&home_lock);
    if (last)
        free(le);
}

/* Drops a reference to j, freeing it with the last. Its Node-API parts
 * are gone by then (job_release). */
static void job_unref(job *j)
{
    if (__atomic_sub_fetch(&j->refs, 1, __ATOMIC_ACQ_REL) > 0)
        return;
    lanes_env_unref(j->home);
    bytes_free(&j->pw);
    bytes_free(&j->text);
    bytes_free(&j->salt);
    sha1crypt_wipe(j->lane.out, sizeof j->lane.out);
    free(j);
}

/* Releases j's Node-API parts on its thread, then its work's reference. */
static void job_release(napi_env env, job *j)
{
    bytes_free(&j->pw);
    bytes_free(&j->text);
    bytes_free(&j->salt);
    stop_flag_free(env, &j->stop);
    if (j->work != NULL)
        napi_delete_async_work(env, j->work);
    j->work = NULL;
    job_unref(j);
}

/* The lane pool's done callback, on the pool thread that ran j in another
 * job's batch: hands j back to its thread at once, rather than when the
 * pool reaches its own work. j's own work holds a reference meanwhile. */
static void job_done_elsewhere(lane_job *lj)
{
    job *j = (job *)lj;
    pthread_mutex_lock(&home_lock);
    lanes_env *le = j->home;
    if (le != NULL && le->alive) {
        __atomic_add_fetch(&j->refs, 1, __ATOMIC_ACQ_REL);
        if (napi_call_threadsafe_function(le->tsfn, j,
                                          napi_tsfn_nonblocking) != napi_ok)
            __atomic_sub_fetch(&j->refs, 1, __ATOMIC_ACQ_REL);
    }
    pthread_mutex_unlock(&home_lock);
}

/* Settles j's promise with its verdict. */
static void job_settle(napi_env env, job *j)
{
    napi_value r = verdict_value(
        env, &j->lane.result, j->lane.kind == LANE_HASH ? j->lane.out : NULL,
        j->as_buffer);
    napi_resolve_deferred(env, j->deferred, r);
    j->settled = true;
}

/* On a job's thread, a job that another work ran: settled at once. env is
 * null when the thread is going away; the job is then only let go. */
static void job_delivered(napi_env env, napi_value fn, void *context,
                          void *data)
{
    (void)fn;
    (void)context;
    job *j = data;
    if (env != NULL && !j->settled)
        job_settle(env, j);
    job_unref(j);
}

static void job_execute(napi_env env, void *data)
{
    (void)env;
    job *j = data;
    lane_pool_run(pool, &j->lane);
}

static void job_complete(napi_env env, napi_status status, void *data)
{
    job *j = data;
    /* A work cancelled before it ran may have had its job run in another
     * work's batch, or still queued. */
    const bool done = status == napi_ok || lane_pool_withdraw(pool, &j->lane);
    if (j->settled) {
        /* Its result came through job_delivered. */
    } else if (!done) {
        reject_with(env, j->deferred, "sha1crypt: the work was cancelled");
        j->settled = true;
    } else {
        job_settle(env, j);
    }
    job_release(env, j);
}

/* The arguments of start_job after the password and the string:
 * hash: [count, flags, saltChars, salt, maxCount, asBuffer, stopFlag,
 * lanes]; verify: [maxCount, stopFlag, lanes]. */
enum { hash_argc = 10, verify_argc = 5 };

/* hash(pw, setting, count, flags, saltChars, salt, maxCount, asBuffer,
 * stopFlag, lanes): setting a "$sha1$" setting, or null for a new one made
 * from count, flags (SHA1CRYPT_COUNT_EXACT), saltChars and salt (null:
 * drawn). verify(pw, stored, maxCount, stopFlag, lanes). Promises of the
 * verdict (verdict_value). The job makes one library call, on the pool:
 * the one that hashes it (and makes its new setting) refuses it, so a
 * refusal settles after a hop to the pool, handed back before the chains
 * of its batch have run. */
static napi_value start_job(napi_env env, napi_callback_info info,
                            enum lane_kind kind)
{
    const size_t want = kind == LANE_HASH ? hash_argc : verify_argc;
    size_t argc = want;
    napi_value argv[hash_argc];
    CHECK(env, napi_get_cb_info(env, info, &argc, argv, NULL, NULL));
    if (argc < want) {
        napi_throw_type_error(env, NULL, "too few arguments");
        return NULL;
    }
    job *j = calloc(1, sizeof *j);
    if (j == NULL) {
        napi_throw_error(env, "ERR_MEMORY_ALLOCATION_FAILED", "out of memory");
        return NULL;
    }
    j->lane.kind = kind;
    j->refs = 1;
    if (napi_get_instance_data(env, (void **)&j->home) != napi_ok)
        j->home = NULL;
    if (j->home != NULL) {
        pthread_mutex_lock(&home_lock);
        ++j->home->refs;
        pthread_mutex_unlock(&home_lock);
    }
    bool lanes = false;
    uint32_t max_count;
    napi_value promise = NULL, name;
    napi_valuetype t = napi_undefined;
    const napi_value *rest = kind == LANE_HASH ? argv + 6 : argv + 2;
    if (bytes_from(env, argv[0], SHA1CRYPT_AS_PASSWORD, false, &j->pw) != 0)
        goto fail;
    if (napi_typeof(env, argv[1], &t) != napi_ok) {
        throw_last(env);
        goto fail;
    }
    if (!(kind == LANE_HASH && t == napi_null) &&
        bytes_from(env, argv[1],
                   kind == LANE_HASH ? SHA1CRYPT_AS_SETTING
                                     : SHA1CRYPT_AS_STORED,
                   true, &j->text) != 0)
        goto fail;
    if (get_u32(env, rest[0], &max_count) != 0)
        goto fail;
    j->lane.opt = options_with(max_count, kind == LANE_HASH
                                              ? SHA1CRYPT_SETTING_PREFIXED
                                              : 0);
    if (kind == LANE_HASH && get_bool(env, rest[1], &j->as_buffer) != 0)
        goto fail;
    if (stop_flag_from(env, rest[kind == LANE_HASH ? 2 : 1], &j->stop) != 0 ||
        get_bool(env, rest[kind == LANE_HASH ? 3 : 2], &lanes) != 0)
        goto fail;
    if (napi_create_string_utf8(env, kind == LANE_HASH ? "sha1crypt.hash"
                                                       : "sha1crypt.verify",
                                NAPI_AUTO_LENGTH, &name) != napi_ok ||
        napi_create_async_work(env, NULL, name, job_execute, job_complete, j,
                               &j->work) != napi_ok ||
        napi_create_promise(env, &j->deferred, &promise) != napi_ok) {
        throw_last(env);
        goto fail;
    }
    j->lane.pw = j->pw.p;
    j->lane.pw_len = j->pw.n;
    j->lane.text = j->text.p; /* NULL for a new setting */
    j->lane.text_len = j->text.n;
    j->lane.stop = j->stop.flag;
    j->lane.done = job_done_elsewhere;
    j->lane.owner = j;
    /* A new setting: made by the call that hashes under it, from the
     * options' count and salt. */
    if (kind == LANE_HASH && t == napi_null &&
        new_setting_from(env, argv + 2, &j->lane.opt, &j->salt) != 0)
        goto fail;
    lane_pool_submit(pool, &j->lane, lanes);
    if (napi_queue_async_work(env, j->work) == napi_ok)
        return promise;
    /* Another work may have run the job meanwhile. */
    if (!lane_pool_withdraw(pool, &j->lane)) {
        reject_with(env, j->deferred,
                    "sha1crypt: the work could not be queued");
        j->settled = true;
    }
    if (!j->settled)
        job_settle(env, j);
    job_release(env, j);
    return promise;
fail:
    job_release(env, j);
    return NULL;
}

napi_value js_hash(napi_env env, napi_callback_info info)
{
    return start_job(env, info, LANE_HASH);
}

napi_value js_verify(napi_env env, napi_callback_info info)
{
    return start_job(env, info, LANE_VERIFY);
}

/* ------------------------------------------------------------------------
 * Batches: verifyMany and hashMany, a part of at most a few lanes' worth
 * of jobs per async work, so that a long list spreads over the pool. One
 * per-item call of the library's per part: every item gets its verdict.
 */

typedef struct {
    enum lane_kind kind;
    bool any; /* a verify of $sha1$, wrapped and $argon2id$ strings */
    size_t n;
    bytes *pw;
    bytes *text;
    char (*out)[SHA1CRYPT_OUTPUT_SIZE];
    bool *as_buffer;
    sha1crypt_result *result;
    sha1crypt_hash_item *hash_items; /* the library's items, one kind */
    sha1crypt_verify_item *verify_items;
    sha1crypt_any_job *any_jobs;
    sha1crypt_argon2_result *any_result;
    uint32_t max_count;
    sha1crypt_options hash_opt; /* hash: the items' new settings */
    bytes salt;                 /* hash: their salt, when given */
    stop_flag stop;
    napi_async_work work;
    napi_deferred deferred;
} batch;

static void batch_free(napi_env env, batch *b)
{
    for (size_t i = 0; i < b->n; ++i) {
        if (b->pw != NULL)
            bytes_free(&b->pw[i]);
        if (b->text != NULL)
            bytes_free(&b->text[i]);
    }
    if (b->out != NULL)
        sha1crypt_wipe(b->out, b->n * sizeof *b->out);
    free(b->pw);
    free(b->text);
    free(b->out);
    free(b->as_buffer);
    free(b->result);
    free(b->hash_items);
    free(b->verify_items);
    free(b->any_jobs);
    if (b->any_result != NULL)
        sha1crypt_wipe(b->any_result, b->n * sizeof *b->any_result);
    free(b->any_result);
    bytes_free(&b->salt);
    stop_flag_free(env, &b->stop);
    if (b->work != NULL)
        napi_delete_async_work(env, b->work);
    free(b);
}

static void batch_execute(napi_env env, void *data)
{
    (void)env;
    batch *b = data;
    sha1crypt_options opt = b->kind == LANE_HASH
                                ? b->hash_opt
                                : options_with(b->max_count, 0);
    opt.progress = progress_of(&b->stop);
    opt.progress_arg = b->stop.flag;
    if (b->any) {
        /* The $sha1$ chains of $sha1$ and wrapped strings in the lanes,
         * then each Argon2id, every item with its verdict. */
        sha1crypt_argon2_options aopt = SHA1CRYPT_ARGON2_OPTIONS_INIT;
        aopt.max_count = b->max_count;
        aopt.progress = opt.progress;
        aopt.progress_arg = opt.progress_arg;
        for (size_t i = 0; i < b->n; ++i)
            b->any_jobs[i] = (sha1crypt_any_job){
                b->pw[i].p, b->pw[i].n, b->text[i].p, b->text[i].n,
                &b->any_result[i], 0, 0};
        const int rc = sha1crypt_verify_any_batch(b->any_jobs, b->n, &aopt);
        (void)rc;
    } else if (b->kind == LANE_HASH) {
        sha1crypt_hash_item *items = b->hash_items;
        for (size_t i = 0; i < b->n; ++i)
            items[i] = (sha1crypt_hash_item){
                b->pw[i].p, b->pw[i].n,   b->text[i].p, b->text[i].n,
                b->out[i],  sizeof b->out[i], &b->result[i], 0, 0};
        /* Every item gets its own verdict; a stop gives the items not
         * finished SHA1CRYPT_ECANCELED. */
        const int rc = sha1crypt_hash_batch_ex(items, b->n, &opt);
        (void)rc;
    } else {
        sha1crypt_verify_item *items = b->verify_items;
        for (size_t i = 0; i < b->n; ++i)
            items[i] = (sha1crypt_verify_item){
                b->pw[i].p, b->pw[i].n, b->text[i].p, b->text[i].n,
                &b->result[i], 0, 0};
        const int rc = sha1crypt_verify_batch_ex(items, b->n, &opt);
        (void)rc;
    }
    for (size_t i = 0; i < b->n; ++i)
        bytes_free(&b->pw[i]);
}

static void batch_complete(napi_env env, napi_status status, void *data)
{
    batch *b = data;
    napi_value r = NULL;
    if (status != napi_ok) {
        reject_with(env, b->deferred, "sha1crypt: the work was cancelled");
    } else {
        napi_create_array_with_length(env, b->n, &r);
        for (size_t i = 0; i < b->n; ++i)
            napi_set_element(env, r, (uint32_t)i,
                             b->any ? argon2_verdict(env, &b->any_result[i]) :
                             verdict_value(env, &b->result[i],
                                           b->kind == LANE_HASH ? b->out[i]
                                                                : NULL,
                                           b->kind == LANE_HASH &&
                                               b->as_buffer[i]));
        napi_resolve_deferred(env, b->deferred, r);
    }
    batch_free(env, b);
}

/* hashBatch(pws, settings, asBuffer, maxCount, stopFlag, count, flags,
 * saltChars, salt) and verifyBatch(pws, storeds, maxCount, stopFlag):
 * Promises of an array of verdicts, one per item. A null setting is a new
 * one, made by the batch call from count, flags, saltChars and salt, as
 * hash() takes them. */
static napi_value start_batch(napi_env env, napi_callback_info info,
                              enum lane_kind kind, bool any)
{
    const size_t want = kind == LANE_HASH ? 9 : 4;
    size_t argc = want;
    napi_value argv[9];
    CHECK(env, napi_get_cb_info(env, info, &argc, argv, NULL, NULL));
    if (argc < want) {
        napi_throw_type_error(env, NULL, "too few arguments");
        return NULL;
    }
    const napi_value *rest = argv + (kind == LANE_HASH ? 3 : 2);
    uint32_t n = 0, m = 0;
    bool is_array = false;
    CHECK(env, napi_is_array(env, argv[0], &is_array));
    if (!is_array) {
        napi_throw_type_error(env, NULL, "an array of passwords expected");
        return NULL;
    }
    CHECK(env, napi_get_array_length(env, argv[0], &n));
    CHECK(env, napi_get_array_length(env, argv[1], &m));
    if (m != n) {
        napi_throw_type_error(env, NULL, "arrays of one length expected");
        return NULL;
    }
    batch *b = calloc(1, sizeof *b);
    if (b == NULL) {
        napi_throw_error(env, "ERR_MEMORY_ALLOCATION_FAILED", "out of memory");
        return NULL;
    }
    b->kind = kind;
    b->any = any;
    const size_t cells = n > 0 ? n : 1;
    b->pw = calloc(cells, sizeof *b->pw);
    b->text = calloc(cells, sizeof *b->text);
    b->result = calloc(cells, sizeof *b->result);
    if (kind == LANE_HASH) {
        b->out = calloc(cells, sizeof *b->out);
        b->as_buffer = calloc(cells, sizeof *b->as_buffer);
        b->hash_items = calloc(cells, sizeof *b->hash_items);
    } else if (any) {
        b->any_jobs = calloc(cells, sizeof *b->any_jobs);
        b->any_result = calloc(cells, sizeof *b->any_result);
    } else {
        b->verify_items = calloc(cells, sizeof *b->verify_items);
    }
    napi_value promise = NULL, name;
    if (b->pw == NULL || b->text == NULL || b->result == NULL ||
        (kind == LANE_HASH ? b->out == NULL || b->as_buffer == NULL ||
                                 b->hash_items == NULL
         : any             ? b->any_jobs == NULL || b->any_result == NULL
                           : b->verify_items == NULL)) {
        napi_throw_error(env, "ERR_MEMORY_ALLOCATION_FAILED", "out of memory");
        goto fail;
    }
    for (uint32_t i = 0; i < n; ++i) {
        napi_value pw, text;
        if (napi_get_element(env, argv[0], i, &pw) != napi_ok ||
            napi_get_element(env, argv[1], i, &text) != napi_ok) {
            throw_last(env);
            goto fail;
        }
        b->n = i + 1; /* what batch_free frees */
        napi_valuetype t = napi_undefined;
        if (kind == LANE_HASH && napi_typeof(env, text, &t) != napi_ok) {
            throw_last(env);
            goto fail;
        }
        if (bytes_from(env, pw, SHA1CRYPT_AS_PASSWORD, false, &b->pw[i]) !=
                0 ||
            (t != napi_null && bytes_from(env, text,
                       kind == LANE_HASH ? SHA1CRYPT_AS_SETTING
                                         : SHA1CRYPT_AS_STORED,
                       true, &b->text[i]) != 0))
            goto fail;
        if (kind == LANE_HASH) {
            napi_value flag;
            if (napi_get_element(env, argv[2], i, &flag) != napi_ok ||
                get_bool(env, flag, &b->as_buffer[i]) != 0) {
                throw_last(env);
                goto fail;
            }
        }
    }
    b->n = n;
    if (get_u32(env, rest[0], &b->max_count) != 0 ||
        stop_flag_from(env, rest[1], &b->stop) != 0)
        goto fail;
    b->hash_opt = options_with(b->max_count, SHA1CRYPT_SETTING_PREFIXED);
    if (kind == LANE_HASH &&
        new_setting_from(env, rest + 2, &b->hash_opt, &b->salt) != 0)
        goto fail;
    if (napi_create_string_utf8(env, kind == LANE_HASH ? "sha1crypt.hashMany"
                                                       : "sha1crypt.verifyMany",
                                NAPI_AUTO_LENGTH, &name) != napi_ok ||
        napi_create_async_work(env, NULL, name, batch_execute, batch_complete,
                               b, &b->work) != napi_ok ||
        napi_create_promise(env, &b->deferred, &promise) != napi_ok) {
        throw_last(env);
        goto fail;
    }
    if (napi_queue_async_work(env, b->work) != napi_ok) {
        reject_with(env, b->deferred, "sha1crypt: the work could not be queued");
        batch_free(env, b);
    }
    return promise;
fail:
    batch_free(env, b);
    return NULL;
}

napi_value js_hash_batch(napi_env env, napi_callback_info info)
{
    return start_batch(env, info, LANE_HASH, false);
}

napi_value js_verify_batch(napi_env env, napi_callback_info info)
{
    return start_batch(env, info, LANE_VERIFY, false);
}

napi_value js_verify_any_batch(napi_env env, napi_callback_info info)
{
    return start_batch(env, info, LANE_VERIFY, true);
}

napi_value js_batch_width(napi_env env, napi_callback_info info)
{
    (void)info;
    napi_value r;
    CHECK(env, napi_create_uint32(env, (uint32_t)lane_pool_width(pool), &r));
    return r;
}

napi_value js_lane_stats(napi_env env, napi_callback_info info)
{
    (void)info;
    napi_value r;
    CHECK(env, napi_create_double(env, lane_pool_batched(pool), &r));
    return r;
}

/* The environment is going away: no work posts to it any more. Runs
 * before the thread-safe function's own teardown (hooks run in the reverse
 * order of their adding). */
static void lanes_env_close(void *arg)
{
    lanes_env *le = arg;
    pthread_mutex_lock(&home_lock);
    le->alive = false;
    pthread_mutex_unlock(&home_lock);
    napi_release_threadsafe_function(le->tsfn, napi_tsfn_abort);
    lanes_env_unref(le);
}

int jobs_init(napi_env env)
{
    pthread_once(&pool_once, pool_create);
    lanes_env *le = pool != NULL ? calloc(1, sizeof *le) : NULL;
    napi_value name;
    if (le == NULL) {
        napi_throw_error(env, "ERR_MEMORY_ALLOCATION_FAILED", "out of memory");
        return -1;
    }
    if (napi_create_string_utf8(env, "sha1crypt.lanes", NAPI_AUTO_LENGTH,
                                &name) != napi_ok ||
        napi_create_threadsafe_function(env, NULL, NULL, name, 0, 1, NULL,
                                        NULL, NULL, job_delivered,
                                        &le->tsfn) != napi_ok) {
        free(le);
        throw_last(env);
        return -1;
    }
    /* The jobs' own works keep the loop alive; this must not. */
    napi_unref_threadsafe_function(env, le->tsfn);
    le->alive = true;
    le->refs = 1;
    if (napi_add_env_cleanup_hook(env, lanes_env_close, le) != napi_ok ||
        napi_set_instance_data(env, le, NULL, NULL) != napi_ok) {
        throw_last(env);
        return -1;
    }
    return 0;
}
