/* SPDX-License-Identifier: MIT */
/*
 * sha1crypt.node: the C library's entry points for Node.js, on Node-API.
 *
 * A thin layer: it copies arguments, runs hash chains on libuv's thread
 * pool and hands back the library's status codes; index.js turns them into
 * results and errors and gives the documented API. Defaults, limits and
 * the parsing of hash strings stay in the library.
 *
 * Every copy of a password made here is wiped once its chain has run,
 * before the memory is freed. The module keeps no JavaScript value between
 * calls outside a call's own data (context-aware: it loads in any number
 * of worker threads); the only process-wide state is the queue of the
 * self-filling lanes below, which holds plain C data.
 *
 * Self-filling lanes. libuv's pool has a few threads, and under load calls
 * wait for one, each to run a single chain, while a thread of the pool
 * could run several chains at once in the library's batch lanes. So each
 * async hash or verify puts its job on a process-wide queue when it is
 * made, and when its work starts on a pool thread:
 *
 *  - if its job is still queued, the work takes it; and when more jobs are
 *    queued than the pool has idle threads to start them, it takes others
 *    too (the most recently queued, up to the width of the library's batch
 *    plan, of the same kind, ceiling and a similar count), and runs them
 *    all as one batch;
 *  - if another work's batch has its job, it takes queued jobs that no
 *    idle thread will start soon, as above, and runs them (rather than
 *    hold a pool thread idle); with none left, it waits for its job.
 *
 * Jobs are taken from the tail of the queue, so the works of taken jobs
 * come last in the pool's first-in-first-out order. A job's promise does
 * not wait for its own work: the work that ran it posts it back to its
 * JavaScript thread (through that thread's thread-safe function) as soon
 * as the batch ends, so under a burst the results come as the batches
 * finish, not when the pool reaches the last work. With no more jobs
 * queued than idle threads, each job runs alone, as the single call, and
 * no job ever waits for others to arrive. A job that can be aborted (it
 * carries a signal) never joins a batch: the progress callback stops a
 * whole batch, and one caller's abort must not stop the jobs of others.
 */
#include <node_api.h>

#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <sha1crypt.h>

/* Clears memory that held a password, with a fill the compiler keeps. */
static void wipe(void *p, size_t n)
{
    sha1crypt_wipe(p, n);
}

/* Bytes copied out of a JavaScript value, NUL-terminated; wiped and freed
 * by bytes_free. */
typedef struct {
    char *p;
    size_t n;
} bytes;

static void bytes_free(bytes *b)
{
    if (b->p != NULL) {
        wipe(b->p, b->n + 1);
        free(b->p);
    }
    b->p = NULL;
    b->n = 0;
}

/* Whether b holds a NUL byte before its end: as a C string it would be
 * read shorter than given, so the calls that take one refuse it
 * (SHA1CRYPT_EINVAL, which sha1crypt_explain words from the whole). */
static bool has_nul(const bytes *b)
{
    return memchr(b->p, '\0', b->n) != NULL;
}

/* Throws when a Node-API call failed and threw nothing itself. */
static void throw_last(napi_env env)
{
    bool pending = false;
    napi_is_exception_pending(env, &pending);
    if (!pending) {
        const napi_extended_error_info *info = NULL;
        napi_get_last_error_info(env, &info);
        napi_throw_error(env, NULL,
                         info != NULL && info->error_message != NULL
                             ? info->error_message
                             : "Node-API call failed");
    }
}

#define CHECK(env, call)                                                      \
    do {                                                                      \
        if ((call) != napi_ok) {                                              \
            throw_last(env);                                                  \
            return NULL;                                                      \
        }                                                                     \
    } while (0)

/* What a string read as `as` is called in messages. */
static const char *noun_of(int as)
{
    return as == SHA1CRYPT_AS_PASSWORD  ? "password"
           : as == SHA1CRYPT_AS_SETTING ? "setting"
                                        : "hash string";
}

/* Copies v, a string (written as UTF-8) or the bytes of a TypedArray or
 * DataView, into b. index.js refuses detached views, lone surrogates and
 * NUL bytes before any call gets here, in the library's words; unless
 * allow_nul, a NUL byte is refused here too, as the C string would end
 * there and a shorter password or hash string than given would be used.
 * 0, or -1 with a TypeError thrown (the message never holds v's content). */
static int bytes_from(napi_env env, napi_value v, int as, bool allow_nul,
                      bytes *b)
{
    char msg[SHA1CRYPT_WHY_SIZE + 64];
    const char *what = noun_of(as);
    napi_valuetype t;
    b->p = NULL;
    b->n = 0;
    if (napi_typeof(env, v, &t) != napi_ok)
        goto fail;
    if (t == napi_string) {
        size_t n = 0;
        if (napi_get_value_string_utf8(env, v, NULL, 0, &n) != napi_ok)
            goto fail;
        b->p = malloc(n + 1);
        if (b->p == NULL)
            goto nomem;
        b->n = n;
        if (napi_get_value_string_utf8(env, v, b->p, n + 1, &n) != napi_ok ||
            n != b->n)
            goto fail;
        b->p[n] = '\0';
    } else {
        bool is_ta = false, is_dv = false;
        void *data = NULL;
        size_t n = 0;
        napi_is_typedarray(env, v, &is_ta);
        if (!is_ta)
            napi_is_dataview(env, v, &is_dv);
        if (is_ta) {
            napi_typedarray_type type;
            size_t length = 0;
            if (napi_get_typedarray_info(env, v, &type, &length, &data, NULL,
                                         NULL) != napi_ok)
                goto fail;
            size_t size;
            switch (type) {
            case napi_int8_array:
            case napi_uint8_array:
            case napi_uint8_clamped_array:
                size = 1;
                break;
            case napi_int16_array:
            case napi_uint16_array:
                size = 2;
                break;
            case napi_int32_array:
            case napi_uint32_array:
            case napi_float32_array:
                size = 4;
                break;
            case napi_float64_array:
            case napi_bigint64_array:
            case napi_biguint64_array:
                size = 8;
                break;
            default:
                /* A kind newer than this list (Float16Array, say): its
                 * element size is not known here, and guessing would hash
                 * some other bytes than the caller's. */
                snprintf(msg, sizeof msg,
                         "%s is a TypedArray of a kind not supported; pass "
                         "its bytes as a Uint8Array or Buffer",
                         what);
                napi_throw_type_error(env, "ERR_INVALID_ARG_TYPE", msg);
                return -1;
            }
            n = length * size;
        } else if (is_dv) {
            if (napi_get_dataview_info(env, v, &n, &data, NULL, NULL) !=
                napi_ok)
                goto fail;
        } else {
            snprintf(msg, sizeof msg,
                     "%s must be a string, Buffer, TypedArray or DataView",
                     what);
            napi_throw_type_error(env, "ERR_INVALID_ARG_TYPE", msg);
            return -1;
        }
        b->p = malloc(n + 1);
        if (b->p == NULL)
            goto nomem;
        b->n = n;
        if (n > 0)
            memcpy(b->p, data, n);
        b->p[n] = '\0';
    }
    if (!allow_nul && has_nul(b)) {
        const int rc = sha1crypt_explain(b->p, b->n, as, UINT32_MAX, NULL,
                                         msg, sizeof msg);
        (void)rc;
        bytes_free(b);
        napi_throw_type_error(env, "ERR_INVALID_ARG_VALUE", msg);
        return -1;
    }
    return 0;
nomem:
    napi_throw_error(env, "ERR_MEMORY_ALLOCATION_FAILED", "out of memory");
    return -1;
fail:
    bytes_free(b);
    throw_last(env);
    return -1;
}

static int get_u32(napi_env env, napi_value v, uint32_t *out)
{
    if (napi_get_value_uint32(env, v, out) != napi_ok) {
        throw_last(env);
        return -1;
    }
    return 0;
}

static int get_bool(napi_env env, napi_value v, bool *out)
{
    if (napi_get_value_bool(env, v, out) != napi_ok) {
        throw_last(env);
        return -1;
    }
    return 0;
}

/*
 * A stop flag: an Int32Array over an ArrayBuffer of index.js's, set to 1
 * with Atomics.store on the JavaScript thread when the call's signal
 * aborts, read by the progress callback on the hashing thread. The
 * reference keeps the array alive until the call is complete; the memory
 * of an ArrayBuffer made by its constructor never moves.
 */
typedef struct {
    napi_ref ref;
    int32_t *flag;
} stop_flag;

static int stop_flag_from(napi_env env, napi_value v, stop_flag *s)
{
    napi_valuetype t;
    s->ref = NULL;
    s->flag = NULL;
    if (napi_typeof(env, v, &t) != napi_ok)
        goto fail;
    if (t == napi_null || t == napi_undefined)
        return 0;
    bool is_ta = false;
    napi_typedarray_type type;
    size_t length = 0;
    void *data = NULL;
    if (napi_is_typedarray(env, v, &is_ta) != napi_ok)
        goto fail;
    if (!is_ta ||
        napi_get_typedarray_info(env, v, &type, &length, &data, NULL, NULL) !=
            napi_ok ||
        type != napi_int32_array || length < 1) {
        napi_throw_type_error(env, NULL, "stop flag must be an Int32Array");
        return -1;
    }
    if (napi_create_reference(env, v, 1, &s->ref) != napi_ok)
        goto fail;
    s->flag = data;
    return 0;
fail:
    throw_last(env);
    return -1;
}

static void stop_flag_free(napi_env env, stop_flag *s)
{
    if (s->ref != NULL)
        napi_delete_reference(env, s->ref);
    s->ref = NULL;
    s->flag = NULL;
}

/* The progress callback: nonzero, stopping the chain, once the flag is set. */
static int stopped(void *arg)
{
    return __atomic_load_n((const int32_t *)arg, __ATOMIC_RELAXED) != 0;
}

static sha1crypt_progress_fn progress_of(const stop_flag *s)
{
    return s->flag != NULL ? stopped : NULL;
}

/* ------------------------------------------------------------------------
 * Single async jobs and the queue of the self-filling lanes.
 */

enum job_kind { JOB_HASH, JOB_VERIFY };

enum job_state {
    JOB_ALONE,  /* not shared: runs alone on its own work */
    JOB_QUEUED, /* on the queue, to be taken by its work or another */
    JOB_TAKEN,  /* being hashed by some work */
    JOB_DONE    /* status (and out) are final */
};

/* A JavaScript thread's end of the lanes: the thread-safe function that
 * hands it the jobs that other works ran. Freed when its thread is gone
 * and no job points to it any more. Under queue_lock: alive, refs. */
typedef struct {
    napi_threadsafe_function tsfn;
    bool alive;    /* false once its thread's environment is torn down */
    unsigned refs; /* its environment's, and one per live job */
} lanes_env;

typedef struct job {
    /* What to hash, written on the JavaScript thread before the job is
     * queued, read by whichever work takes it. */
    enum job_kind kind;
    bytes pw;
    bytes text; /* the setting or the stored hash string */
    uint32_t max_count;
    uint32_t count; /* the count to hash, for grouping jobs into batches */
    stop_flag stop;
    bool shared; /* queued, so that other works may take it */
    lanes_env *home; /* the thread that made it */

    /* The result, written by the work that hashes the job. */
    int status;
    char out[SHA1CRYPT_OUTPUT_SIZE];

    /* Under queue_lock. refs: the job's own work until its complete step,
     * and one per posting to its thread not yet delivered. */
    enum job_state state;
    unsigned refs;
    struct job *prev, *next;

    /* The JavaScript side, used on its thread only. */
    bool as_buffer;
    bool settled; /* its promise is resolved or rejected */
    napi_async_work work;
    napi_deferred deferred;
} job;

/* The most jobs in one batch, for the arrays on the stack: wider than any
 * of the library's batch plans. */
enum { lanes_cap = 64 };

/* Jobs per batch: as many as the library's batch plan for this CPU runs
 * at once, set when the module is first loaded. */
static size_t lane_width = 1;

/* How much the counts in one batch may differ: the batch ends when its
 * longest chain does, so a short job batched with a long one would wait. */
static bool counts_close(uint32_t lo, uint32_t hi)
{
    return (uint64_t)hi * 3 <= (uint64_t)lo * 4;
}

static pthread_mutex_t queue_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t queue_done = PTHREAD_COND_INITIALIZER;
static job *queue_head, *queue_tail; /* the jobs in state JOB_QUEUED */
static size_t queue_length;
static unsigned works_running; /* works in their execute step */
static unsigned pool_threads;  /* as libuv reads UV_THREADPOOL_SIZE */
static double jobs_batched;    /* jobs run in a batch of two or more */

static void read_pool_threads(void)
{
    const size_t w = sha1crypt_batch_width();
    lane_width = w < 1 ? 1 : w > lanes_cap ? lanes_cap : w;
    const char *s = getenv("UV_THREADPOOL_SIZE");
    long n = s != NULL ? strtol(s, NULL, 10) : 0;
    if (n <= 0)
        n = 4;
    if (n > 1024)
        n = 1024;
    pool_threads = (unsigned)n;
}

static void queue_push(job *j)
{
    j->state = JOB_QUEUED;
    j->next = NULL;
    j->prev = queue_tail;
    if (queue_tail != NULL)
        queue_tail->next = j;
    else
        queue_head = j;
    queue_tail = j;
    ++queue_length;
}

static void queue_unlink(job *j)
{
    if (j->prev != NULL)
        j->prev->next = j->next;
    else
        queue_head = j->next;
    if (j->next != NULL)
        j->next->prev = j->prev;
    else
        queue_tail = j->prev;
    j->prev = j->next = NULL;
    --queue_length;
}

/* Runs jobs, n of them of one kind and ceiling, then wipes their
 * passwords. No lock is held: the jobs are in state JOB_TAKEN, so no
 * other thread touches them. */
static void run_jobs(job **jobs, size_t n)
{
    if (n == 1) {
        job *j = jobs[0];
        if (j->kind == JOB_HASH)
            j->status = sha1crypt_hash_progress(j->pw.p, j->text.p, j->out,
                                                sizeof j->out,
                                                progress_of(&j->stop),
                                                j->stop.flag);
        else
            j->status = sha1crypt_verify_progress(j->pw.p, j->text.p,
                                                  j->max_count,
                                                  progress_of(&j->stop),
                                                  j->stop.flag);
    } else if (jobs[0]->kind == JOB_HASH) {
        sha1crypt_hash_job hj[lanes_cap];
        for (size_t i = 0; i < n; ++i)
            hj[i] = (sha1crypt_hash_job){jobs[i]->pw.p, jobs[i]->text.p,
                                         jobs[i]->out, sizeof jobs[i]->out, 0};
        /* Every job gets its own status; the call's is SHA1CRYPT_OK. */
        const int rc = sha1crypt_hash_batch(hj, n);
        (void)rc;
        for (size_t i = 0; i < n; ++i)
            jobs[i]->status = hj[i].status;
    } else {
        sha1crypt_verify_job vj[lanes_cap];
        for (size_t i = 0; i < n; ++i)
            vj[i] = (sha1crypt_verify_job){jobs[i]->pw.p, jobs[i]->text.p, 0};
        const int rc = sha1crypt_verify_batch_max(vj, n, jobs[0]->max_count);
        (void)rc;
        for (size_t i = 0; i < n; ++i)
            jobs[i]->status = vj[i].status;
    }
    for (size_t i = 0; i < n; ++i)
        bytes_free(&jobs[i]->pw);
}

/* Under queue_lock: the number of queued jobs that no idle thread of the
 * pool is there to start soon. */
static size_t queue_surplus(void)
{
    const unsigned idle =
        pool_threads > works_running ? pool_threads - works_running : 0;
    return queue_length > idle ? queue_length - idle : 0;
}

/* Under queue_lock: takes first, a queued job, into batch and, when more
 * jobs are queued than the pool has idle threads to start them, up to
 * lane_width - 1 others that can share its batch, newest first. Returns the
 * number taken. */
static size_t take_batch(job *first, job **batch)
{
    size_t n = 0;
    queue_unlink(first);
    first->state = JOB_TAKEN;
    batch[n++] = first;
    size_t extra = queue_surplus();
    uint32_t lo = first->count, hi = first->count;
    for (job *j = queue_tail; j != NULL && n < lane_width && extra > 0;) {
        job *prev = j->prev;
        const uint32_t l = j->count < lo ? j->count : lo;
        const uint32_t h = j->count > hi ? j->count : hi;
        if (j->kind == first->kind && j->max_count == first->max_count &&
            counts_close(l, h)) {
            queue_unlink(j);
            j->state = JOB_TAKEN;
            batch[n++] = j;
            lo = l;
            hi = h;
            --extra;
        }
        j = prev;
    }
    return n;
}

static void post_home(job *j);

static void job_execute(napi_env env, void *data)
{
    (void)env;
    job *own = data;
    if (!own->shared) {
        run_jobs(&own, 1);
        own->state = JOB_DONE;
        return;
    }
    pthread_mutex_lock(&queue_lock);
    ++works_running;
    /* Its own job first, when still queued; while another work's batch
     * has it, the jobs that no idle thread will start soon (the thread
     * would wait otherwise); then it waits for its job. */
    while (own->state != JOB_DONE) {
        job *first = own->state == JOB_QUEUED ? own
                     : queue_surplus() > 0    ? queue_tail
                                              : NULL;
        if (first == NULL) {
            pthread_cond_wait(&queue_done, &queue_lock);
            continue;
        }
        job *batch[lanes_cap];
        const size_t n = take_batch(first, batch);
        pthread_mutex_unlock(&queue_lock);
        run_jobs(batch, n);
        pthread_mutex_lock(&queue_lock);
        for (size_t i = 0; i < n; ++i) {
            batch[i]->state = JOB_DONE;
            if (batch[i] != own)
                post_home(batch[i]);
        }
        if (n > 1)
            jobs_batched += (double)n;
        if (n > 1 || first != own)
            pthread_cond_broadcast(&queue_done);
    }
    --works_running;
    pthread_mutex_unlock(&queue_lock);
}

static void lanes_env_unref(lanes_env *le)
{
    if (le != NULL && --le->refs == 0)
        free(le);
}

/* Under queue_lock: drops a reference to j, freeing it with the last. Its
 * Node-API parts are gone by then (job_release). */
static void job_unref(job *j)
{
    if (--j->refs > 0)
        return;
    lanes_env_unref(j->home);
    bytes_free(&j->pw);
    bytes_free(&j->text);
    wipe(j->out, sizeof j->out);
    free(j);
}

/* Releases j's Node-API parts on its thread, then its work's reference. */
static void job_release(napi_env env, job *j)
{
    bytes_free(&j->pw);
    bytes_free(&j->text);
    stop_flag_free(env, &j->stop);
    if (j->work != NULL)
        napi_delete_async_work(env, j->work);
    j->work = NULL;
    pthread_mutex_lock(&queue_lock);
    job_unref(j);
    pthread_mutex_unlock(&queue_lock);
}

/* Under queue_lock: hands j, done by a work other than its own, back to
 * its thread at once, rather than when the pool reaches its own work. */
static void post_home(job *j)
{
    lanes_env *le = j->home;
    if (le == NULL || !le->alive)
        return;
    ++j->refs;
    if (napi_call_threadsafe_function(le->tsfn, j, napi_tsfn_nonblocking) !=
        napi_ok)
        --j->refs;
}

/* The result of a hash: the hash string (a Buffer when the setting was
 * one), or the status when it failed. */
static napi_value hash_result(napi_env env, int status, const char *out,
                              bool as_buffer)
{
    napi_value r = NULL;
    if (status != SHA1CRYPT_OK)
        napi_create_int32(env, status, &r);
    else if (as_buffer)
        napi_create_buffer_copy(env, strlen(out), out, NULL, &r);
    else
        napi_create_string_utf8(env, out, strlen(out), &r);
    return r;
}

/* Settles j's promise with its result. */
static void job_settle(napi_env env, job *j)
{
    napi_value r;
    if (j->kind == JOB_HASH)
        r = hash_result(env, j->status, j->out, j->as_buffer);
    else
        napi_create_int32(env, j->status, &r);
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
    pthread_mutex_lock(&queue_lock);
    job_unref(j);
    pthread_mutex_unlock(&queue_lock);
}

static void job_complete(napi_env env, napi_status status, void *data)
{
    job *j = data;
    if (j->shared) {
        /* Done, unless the work was cancelled before it ran: the job may
         * then still be queued, or in another work's batch. */
        pthread_mutex_lock(&queue_lock);
        if (j->state == JOB_QUEUED)
            queue_unlink(j);
        while (j->state == JOB_TAKEN)
            pthread_cond_wait(&queue_done, &queue_lock);
        pthread_mutex_unlock(&queue_lock);
    }
    if (j->settled) {
        /* Its result came through job_delivered. */
    } else if (status != napi_ok) {
        napi_value err;
        napi_create_string_utf8(env, "sha1crypt: the work was cancelled",
                                NAPI_AUTO_LENGTH, &err);
        napi_value e;
        napi_create_error(env, NULL, err, &e);
        napi_reject_deferred(env, j->deferred, e);
        j->settled = true;
    } else {
        job_settle(env, j);
    }
    job_release(env, j);
}

/* Rejects the promise of a work that could not be queued (no exception
 * is pending then: the call returns the promise). */
static void reject_unqueued(napi_env env, napi_deferred deferred)
{
    napi_value msg, err;
    if (napi_create_string_utf8(env, "sha1crypt: the work could not be queued",
                                NAPI_AUTO_LENGTH, &msg) == napi_ok &&
        napi_create_error(env, NULL, msg, &err) == napi_ok)
        napi_reject_deferred(env, deferred, err);
}

/* The count a job will hash, or 0 when none can be read (a bare salt, a
 * malformed string): such a job runs alone. */
static uint32_t count_of(const char *text)
{
    sha1crypt_info info;
    return sha1crypt_parse(text, &info) == SHA1CRYPT_OK ? info.count : 0;
}

/* hash(pw, setting, asBuffer, stopFlag, lanes) and
 * verify(pw, stored, maxCount, stopFlag, lanes): Promises of what the
 * library returns. */
static napi_value start_job(napi_env env, napi_callback_info info,
                            enum job_kind kind)
{
    size_t argc = 5;
    napi_value argv[5];
    CHECK(env, napi_get_cb_info(env, info, &argc, argv, NULL, NULL));
    if (argc < 5) {
        napi_throw_type_error(env, NULL, "five arguments expected");
        return NULL;
    }
    job *j = calloc(1, sizeof *j);
    if (j == NULL) {
        napi_throw_error(env, "ERR_MEMORY_ALLOCATION_FAILED", "out of memory");
        return NULL;
    }
    j->kind = kind;
    j->state = JOB_ALONE;
    j->refs = 1;
    if (napi_get_instance_data(env, (void **)&j->home) != napi_ok)
        j->home = NULL;
    if (j->home != NULL) {
        pthread_mutex_lock(&queue_lock);
        ++j->home->refs;
        pthread_mutex_unlock(&queue_lock);
    }
    bool lanes = false;
    napi_value promise = NULL, name;
    if (bytes_from(env, argv[0], SHA1CRYPT_AS_PASSWORD, false, &j->pw) != 0 ||
        bytes_from(env, argv[1],
                   kind == JOB_HASH ? SHA1CRYPT_AS_SETTING
                                    : SHA1CRYPT_AS_STORED,
                   false, &j->text) != 0)
        goto fail;
    if (kind == JOB_HASH) {
        if (get_bool(env, argv[2], &j->as_buffer) != 0)
            goto fail;
    } else if (get_u32(env, argv[2], &j->max_count) != 0) {
        goto fail;
    }
    if (stop_flag_from(env, argv[3], &j->stop) != 0 ||
        get_bool(env, argv[4], &lanes) != 0)
        goto fail;
    if (napi_create_string_utf8(env, kind == JOB_HASH ? "sha1crypt.hash"
                                                      : "sha1crypt.verify",
                                NAPI_AUTO_LENGTH, &name) != napi_ok ||
        napi_create_async_work(env, NULL, name, job_execute, job_complete, j,
                               &j->work) != napi_ok ||
        napi_create_promise(env, &j->deferred, &promise) != napi_ok) {
        throw_last(env);
        goto fail;
    }
    j->count = count_of(j->text.p);
    /* A count above the ceiling is refused without hashing: alone. */
    if (lanes && j->stop.flag == NULL && j->count > 1 &&
        (kind == JOB_HASH || j->count <= j->max_count)) {
        j->shared = true;
        pthread_mutex_lock(&queue_lock);
        queue_push(j);
        pthread_mutex_unlock(&queue_lock);
    }
    if (napi_queue_async_work(env, j->work) != napi_ok) {
        pthread_mutex_lock(&queue_lock);
        if (j->state == JOB_QUEUED)
            queue_unlink(j);
        while (j->state == JOB_TAKEN)
            pthread_cond_wait(&queue_done, &queue_lock);
        pthread_mutex_unlock(&queue_lock);
        reject_unqueued(env, j->deferred);
        job_release(env, j);
    }
    return promise;
fail:
    job_release(env, j);
    return NULL;
}

static napi_value js_hash(napi_env env, napi_callback_info info)
{
    return start_job(env, info, JOB_HASH);
}

static napi_value js_verify(napi_env env, napi_callback_info info)
{
    return start_job(env, info, JOB_VERIFY);
}

/* ------------------------------------------------------------------------
 * Batches: verifyMany and hashMany, a part of at most a few lanes' worth
 * of jobs per async work, so that a long list spreads over the pool.
 */

typedef struct {
    enum job_kind kind;
    size_t n;
    bytes *pw;
    bytes *text;
    char (*out)[SHA1CRYPT_OUTPUT_SIZE];
    bool *as_buffer;
    int *status;
    uint32_t max_count;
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
        wipe(b->out, b->n * sizeof *b->out);
    free(b->pw);
    free(b->text);
    free(b->out);
    free(b->as_buffer);
    free(b->status);
    stop_flag_free(env, &b->stop);
    if (b->work != NULL)
        napi_delete_async_work(env, b->work);
    free(b);
}

static void batch_execute(napi_env env, void *data)
{
    (void)env;
    batch *b = data;
    enum { part = 64 }; /* jobs per library call, for the stack arrays */
    int stopped_all = 0;
    for (size_t at = 0; at < b->n; at += part) {
        const size_t k = b->n - at < part ? b->n - at : part;
        if (b->kind == JOB_HASH) {
            sha1crypt_hash_job hj[part];
            for (size_t i = 0; i < k; ++i)
                hj[i] = (sha1crypt_hash_job){b->pw[at + i].p,
                                             b->text[at + i].p, b->out[at + i],
                                             sizeof b->out[at + i], 0};
            if (stopped_all) {
                for (size_t i = 0; i < k; ++i)
                    b->status[at + i] = SHA1CRYPT_ECANCELED;
                continue;
            }
            if (sha1crypt_hash_batch_progress(hj, k, progress_of(&b->stop),
                                              b->stop.flag) ==
                SHA1CRYPT_ECANCELED)
                stopped_all = 1;
            for (size_t i = 0; i < k; ++i)
                b->status[at + i] = hj[i].status;
        } else {
            sha1crypt_verify_job vj[part];
            for (size_t i = 0; i < k; ++i)
                vj[i] = (sha1crypt_verify_job){b->pw[at + i].p,
                                               b->text[at + i].p, 0};
            if (stopped_all) {
                for (size_t i = 0; i < k; ++i)
                    b->status[at + i] = SHA1CRYPT_ECANCELED;
                continue;
            }
            if (sha1crypt_verify_batch_progress(vj, k, b->max_count,
                                                progress_of(&b->stop),
                                                b->stop.flag) ==
                SHA1CRYPT_ECANCELED)
                stopped_all = 1;
            for (size_t i = 0; i < k; ++i)
                b->status[at + i] = vj[i].status;
        }
    }
    for (size_t i = 0; i < b->n; ++i)
        bytes_free(&b->pw[i]);
}

static void batch_complete(napi_env env, napi_status status, void *data)
{
    batch *b = data;
    napi_value r = NULL;
    if (status != napi_ok) {
        napi_value msg;
        napi_create_string_utf8(env, "sha1crypt: the work was cancelled",
                                NAPI_AUTO_LENGTH, &msg);
        napi_create_error(env, NULL, msg, &r);
        napi_reject_deferred(env, b->deferred, r);
    } else {
        napi_create_array_with_length(env, b->n, &r);
        for (size_t i = 0; i < b->n; ++i) {
            napi_value v;
            if (b->kind == JOB_HASH)
                v = hash_result(env, b->status[i], b->out[i], b->as_buffer[i]);
            else
                napi_create_int32(env, b->status[i], &v);
            napi_set_element(env, r, (uint32_t)i, v);
        }
        napi_resolve_deferred(env, b->deferred, r);
    }
    batch_free(env, b);
}

/* hashBatch(pws, settings, asBuffer, stopFlag) and
 * verifyBatch(pws, storeds, maxCount, stopFlag): Promises of an array of
 * what the library returns for each job. */
static napi_value start_batch(napi_env env, napi_callback_info info,
                              enum job_kind kind)
{
    size_t argc = 4;
    napi_value argv[4];
    CHECK(env, napi_get_cb_info(env, info, &argc, argv, NULL, NULL));
    if (argc < 4) {
        napi_throw_type_error(env, NULL, "four arguments expected");
        return NULL;
    }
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
    const size_t cells = n > 0 ? n : 1;
    b->pw = calloc(cells, sizeof *b->pw);
    b->text = calloc(cells, sizeof *b->text);
    b->status = calloc(cells, sizeof *b->status);
    if (kind == JOB_HASH) {
        b->out = calloc(cells, sizeof *b->out);
        b->as_buffer = calloc(cells, sizeof *b->as_buffer);
    }
    napi_value promise = NULL, name;
    if (b->pw == NULL || b->text == NULL || b->status == NULL ||
        (kind == JOB_HASH && (b->out == NULL || b->as_buffer == NULL))) {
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
        if (bytes_from(env, pw, SHA1CRYPT_AS_PASSWORD, false, &b->pw[i]) !=
                0 ||
            bytes_from(env, text,
                       kind == JOB_HASH ? SHA1CRYPT_AS_SETTING
                                        : SHA1CRYPT_AS_STORED,
                       false, &b->text[i]) != 0)
            goto fail;
        if (kind == JOB_HASH) {
            napi_value flag;
            if (napi_get_element(env, argv[2], i, &flag) != napi_ok ||
                get_bool(env, flag, &b->as_buffer[i]) != 0) {
                throw_last(env);
                goto fail;
            }
        }
    }
    b->n = n;
    if (kind == JOB_VERIFY && get_u32(env, argv[2], &b->max_count) != 0)
        goto fail;
    if (stop_flag_from(env, argv[3], &b->stop) != 0)
        goto fail;
    if (napi_create_string_utf8(env, kind == JOB_HASH ? "sha1crypt.hashMany"
                                                      : "sha1crypt.verifyMany",
                                NAPI_AUTO_LENGTH, &name) != napi_ok ||
        napi_create_async_work(env, NULL, name, batch_execute, batch_complete,
                               b, &b->work) != napi_ok ||
        napi_create_promise(env, &b->deferred, &promise) != napi_ok) {
        throw_last(env);
        goto fail;
    }
    if (napi_queue_async_work(env, b->work) != napi_ok) {
        reject_unqueued(env, b->deferred);
        batch_free(env, b);
    }
    return promise;
fail:
    batch_free(env, b);
    return NULL;
}

static napi_value js_hash_batch(napi_env env, napi_callback_info info)
{
    return start_batch(env, info, JOB_HASH);
}

static napi_value js_verify_batch(napi_env env, napi_callback_info info)
{
    return start_batch(env, info, JOB_VERIFY);
}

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

/* hashSync(pw, setting, asBuffer) */
static napi_value js_hash_sync(napi_env env, napi_callback_info info)
{
    napi_value argv[3];
    bool as_buffer = false;
    if (get_args(env, info, 3, argv) == NULL ||
        get_bool(env, argv[2], &as_buffer) != 0)
        return NULL;
    bytes pw, setting;
    if (bytes_from(env, argv[0], SHA1CRYPT_AS_PASSWORD, false, &pw) != 0)
        return NULL;
    if (bytes_from(env, argv[1], SHA1CRYPT_AS_SETTING, false, &setting) != 0) {
        bytes_free(&pw);
        return NULL;
    }
    char out[SHA1CRYPT_OUTPUT_SIZE];
    const int status = sha1crypt_hash_r(pw.p, setting.p, out, sizeof out);
    bytes_free(&pw);
    bytes_free(&setting);
    napi_value r = hash_result(env, status, out, as_buffer);
    wipe(out, sizeof out);
    return r;
}

/* verifySync(pw, stored, maxCount) */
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
    if (bytes_from(env, argv[1], SHA1CRYPT_AS_STORED, false, &stored) != 0) {
        bytes_free(&pw);
        return NULL;
    }
    const int status = sha1crypt_verify_max(pw.p, stored.p, max_count);
    bytes_free(&pw);
    bytes_free(&stored);
    napi_value r;
    CHECK(env, napi_create_int32(env, status, &r));
    return r;
}

/* parse(s): [count, salt, digest or null, canonical] as strings or
 * Buffers after s, or the status. */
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
        bytes_free(&s);
        CHECK(env, napi_create_int32(env, status, &r));
        return r;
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

/* needsRehash(stored, minCount, minSaltChars): the status. */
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
    const int status = has_nul(&s) ? SHA1CRYPT_EINVAL
                                   : sha1crypt_needs_rehash(s.p, min_count,
                                                            min_salt);
    bytes_free(&s);
    CHECK(env, napi_create_int32(env, status, &r));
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

/* The arguments (count, flags, saltChars) of makeSetting and
 * explainSetting. 0, or -1 with an exception thrown. */
static int setting_args(napi_env env, napi_callback_info info,
                        uint32_t *count, uint32_t *flags, uint32_t *salt_chars)
{
    napi_value argv[3];
    if (get_args(env, info, 3, argv) == NULL ||
        get_u32(env, argv[0], count) != 0 ||
        get_u32(env, argv[1], flags) != 0 ||
        get_u32(env, argv[2], salt_chars) != 0)
        return -1;
    return 0;
}

/* makeSetting(count, flags, saltChars): a setting with a drawn salt, or
 * the status. */
static napi_value js_make_setting(napi_env env, napi_callback_info info)
{
    uint32_t count, flags, salt_chars;
    if (setting_args(env, info, &count, &flags, &salt_chars) != 0)
        return NULL;
    char out[SHA1CRYPT_OUTPUT_SIZE];
    const int status =
        sha1crypt_make_setting(count, flags, NULL, salt_chars, out, sizeof out);
    return hash_result(env, status, out, false);
}

/* explainSetting(count, flags, saltChars): [status, reason, why]. */
static napi_value js_explain_setting(napi_env env, napi_callback_info info)
{
    uint32_t count, flags, salt_chars;
    if (setting_args(env, info, &count, &flags, &salt_chars) != 0)
        return NULL;
    int reason = SHA1CRYPT_WHY_NONE;
    char why[SHA1CRYPT_WHY_SIZE];
    const int status = sha1crypt_explain_setting(
        count, flags, NULL, salt_chars, &reason, why, sizeof why);
    return refusal_of(env, status, reason, why);
}

/* identify(s): whether verify reads s. */
static napi_value js_identify(napi_env env, napi_callback_info info)
{
    napi_value argv[1], r;
    if (get_args(env, info, 1, argv) == NULL)
        return NULL;
    bytes s;
    if (bytes_from(env, argv[0], SHA1CRYPT_AS_STORED, true, &s) != 0)
        return NULL;
    const int yes = sha1crypt_identify(s.p, s.n);
    bytes_free(&s);
    CHECK(env, napi_get_boolean(env, yes == 1, &r));
    return r;
}

/* status(status): [kind, sentence] of a status of the library's. */
static napi_value js_status(napi_env env, napi_callback_info info)
{
    napi_value argv[1], r, v;
    int32_t status;
    if (get_args(env, info, 1, argv) == NULL)
        return NULL;
    CHECK(env, napi_get_value_int32(env, argv[0], &status));
    CHECK(env, napi_create_array_with_length(env, 2, &r));
    CHECK(env, napi_create_int32(env, sha1crypt_status_kind(status), &v));
    CHECK(env, napi_set_element(env, r, 0, v));
    CHECK(env, napi_create_string_utf8(env, sha1crypt_strerror(status),
                                       NAPI_AUTO_LENGTH, &v));
    CHECK(env, napi_set_element(env, r, 1, v));
    return r;
}

/* laneStats(): how many jobs, in the whole process, ran in a batch
 * shared with others. */
static napi_value js_lane_stats(napi_env env, napi_callback_info info)
{
    (void)info;
    pthread_mutex_lock(&queue_lock);
    const double n = jobs_batched;
    pthread_mutex_unlock(&queue_lock);
    napi_value r;
    CHECK(env, napi_create_double(env, n, &r));
    return r;
}

static pthread_once_t init_once = PTHREAD_ONCE_INIT;

/* The environment is going away: no work posts to it any more. Runs
 * before the thread-safe function's own teardown (hooks run in the reverse
 * order of their adding). */
static void lanes_env_close(void *arg)
{
    lanes_env *le = arg;
    pthread_mutex_lock(&queue_lock);
    le->alive = false;
    pthread_mutex_unlock(&queue_lock);
    napi_release_threadsafe_function(le->tsfn, napi_tsfn_abort);
    pthread_mutex_lock(&queue_lock);
    lanes_env_unref(le);
    pthread_mutex_unlock(&queue_lock);
}

/* This thread's end of the lanes, as the module instance's data. */
static int lanes_env_open(napi_env env)
{
    lanes_env *le = calloc(1, sizeof *le);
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

NAPI_MODULE_INIT()
{
    pthread_once(&init_once, read_pool_threads);
    if (lanes_env_open(env) != 0)
        return NULL;
    static const struct {
        const char *name;
        napi_callback fn;
    } fns[] = {
        {"hash", js_hash},
        {"verify", js_verify},
        {"hashBatch", js_hash_batch},
        {"verifyBatch", js_verify_batch},
        {"hashSync", js_hash_sync},
        {"verifySync", js_verify_sync},
        {"explain", js_explain},
        {"explainSetting", js_explain_setting},
        {"makeSetting", js_make_setting},
        {"identify", js_identify},
        {"status", js_status},
        {"parse", js_parse},
        {"needsRehash", js_needs_rehash},
        {"laneStats", js_lane_stats},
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
        {"WHY_DIGEST_CHAR", SHA1CRYPT_WHY_DIGEST_CHAR},
        {"KIND_INPUT", SHA1CRYPT_KIND_INPUT},
        {"KIND_LIMIT", SHA1CRYPT_KIND_LIMIT},
        {"KIND_SYSTEM", SHA1CRYPT_KIND_SYSTEM},
        {"KIND_STOPPED", SHA1CRYPT_KIND_STOPPED},
        {"COUNT_EXACT", SHA1CRYPT_COUNT_EXACT},
        {"BATCH_LANES", (int64_t)lane_width},
    };
    for (size_t i = 0; i < sizeof fns / sizeof fns[0]; ++i) {
        napi_value f;
        CHECK(env, napi_create_function(env, fns[i].name, NAPI_AUTO_LENGTH,
                                        fns[i].fn, NULL, &f));
        CHECK(env, napi_set_named_property(env, exports, fns[i].name, f));
    }
    for (size_t i = 0; i < sizeof consts / sizeof consts[0]; ++i) {
        napi_value v;
        CHECK(env, napi_create_int64(env, consts[i].value, &v));
        CHECK(env, napi_set_named_property(env, exports, consts[i].name, v));
    }
    return exports;
}
