/* SPDX-License-Identifier: MIT */
/* The gathering pool: see pool.h. */
#include "pool.h"

#include <sha1crypt_argon2.h>

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

enum job_state { J_NEW, J_QUEUED, J_RUNNING, J_DONE };

/* A running batch: stop is set (atomically) to stop it. */
typedef struct {
    int stop;
    pool_job **jobs;
    size_t n;
} batch_run;

struct pool_job {
    enum pool_kind kind;
    char *pw;
    size_t pw_len;
    char *text;
    size_t text_len;
    uint32_t max_count;
    uint32_t count; /* the count to hash, for grouping jobs into batches */
    pool_waker *waker;

    int status;
    sha1crypt_result res;        /* a hash's verdict */
    sha1crypt_argon2_result ares; /* a verify's */
    char out[SHA1CRYPT_OUTPUT_SIZE];

    /* Under the pool's lock. */
    enum job_state state;
    bool cancelled;
    batch_run *batch;
    unsigned refs;
    pool_job *prev, *next;
};

struct pool_waker {
    int rfd, wfd;
    unsigned refs; /* atomic */
};

struct pool {
    pthread_mutex_t lock;
    pthread_cond_t work; /* a job was queued, or the pool closes */
    pthread_cond_t done; /* a job is done */
    pool_job *head, *tail;
    size_t width;
    unsigned threads;
    unsigned started;
    pthread_t *tids;
    batch_run **running; /* each worker's running batch, or NULL */
    bool closing;
    double jobs, batched;
    pool *next_pool; /* the registry of pools, for fork */
};

/* ---- wakers */

pool_waker *pool_waker_new(void)
{
    pool_waker *w = calloc(1, sizeof *w);
    if (w == NULL)
        return NULL;
    int fds[2];
    if (pipe(fds) != 0) {
        free(w);
        return NULL;
    }
    for (int i = 0; i < 2; ++i) {
        fcntl(fds[i], F_SETFL, fcntl(fds[i], F_GETFL) | O_NONBLOCK);
        fcntl(fds[i], F_SETFD, FD_CLOEXEC);
    }
    w->rfd = fds[0];
    w->wfd = fds[1];
    w->refs = 1;
    return w;
}

int pool_waker_fd(const pool_waker *w)
{
    return w->rfd;
}

void pool_waker_drain(pool_waker *w)
{
    char buf[256];
    while (read(w->rfd, buf, sizeof buf) > 0) {
    }
}

static void waker_ref(pool_waker *w)
{
    __atomic_add_fetch(&w->refs, 1, __ATOMIC_RELAXED);
}

void pool_waker_unref(pool_waker *w)
{
    if (w == NULL || __atomic_sub_fetch(&w->refs, 1, __ATOMIC_ACQ_REL) > 0)
        return;
    close(w->rfd);
    close(w->wfd);
    free(w);
}

/* One byte; a full pipe already wakes its reader. */
static void waker_ring(pool_waker *w)
{
    const char b = 1;
    ssize_t r;
    do
        r = write(w->wfd, &b, 1);
    while (r < 0 && errno == EINTR);
}

/* ---- jobs */

/* The count a job will hash, for grouping jobs of close counts, or 0 when
 * none can be read (a malformed string, refused by its own call). */
static uint32_t count_of(const char *text)
{
    sha1crypt_info info;
    return sha1crypt_parse(text, &info) == SHA1CRYPT_OK ? info.count : 0;
}

pool_job *pool_job_new(enum pool_kind kind, const char *pw, size_t pw_len,
                       const char *text, size_t text_len, uint32_t max_count,
                       pool_waker *waker)
{
    pool_job *j = calloc(1, sizeof *j);
    if (j == NULL)
        return NULL;
    j->pw = malloc(pw_len + 1);
    j->text = text != NULL ? malloc(text_len + 1) : NULL;
    if (j->pw == NULL || (text != NULL && j->text == NULL)) {
        free(j->pw);
        free(j->text);
        free(j);
        return NULL;
    }
    memcpy(j->pw, pw, pw_len);
    j->pw[pw_len] = '\0';
    j->pw_len = pw_len;
    if (text != NULL) {
        memcpy(j->text, text, text_len);
        j->text[text_len] = '\0';
        j->text_len = text_len;
    }
    j->kind = kind;
    j->max_count = max_count;
    /* A hash under a new setting draws a count for the default. */
    j->count = text != NULL ? count_of(j->text) : SHA1CRYPT_COUNT_DEFAULT;
    j->waker = waker;
    if (waker != NULL)
        waker_ref(waker);
    j->state = J_NEW;
    j->refs = 1;
    return j;
}

static void wipe_password(pool_job *j)
{
    sha1crypt_wipe(j->pw, j->pw_len + 1);
}

/* Under the lock: drops a reference, freeing j with the last. */
static void job_unref(pool_job *j)
{
    if (--j->refs > 0)
        return;
    wipe_password(j);
    sha1crypt_wipe(j->ares.out, sizeof j->ares.out);
    free(j->pw);
    free(j->text);
    pool_waker_unref(j->waker);
    free(j);
}

void pool_job_release(pool *p, pool_job *j)
{
    pthread_mutex_lock(&p->lock);
    job_unref(j);
    pthread_mutex_unlock(&p->lock);
}

void pool_job_verdict(const pool_job *j, int *reason, const char **why)
{
    *reason = j->kind == POOL_HASH ? j->res.reason : j->ares.reason;
    *why = j->kind == POOL_HASH ? j->res.why : j->ares.why;
}

bool pool_job_done(pool *p, pool_job *j, int *status, const char **out)
{
    pthread_mutex_lock(&p->lock);
    const bool done = j->state == J_DONE;
    pthread_mutex_unlock(&p->lock);
    if (done) {
        *status = j->status;
        *out = j->out;
    }
    return done;
}

const char *pool_job_text(const pool_job *j)
{
    return j->text;
}

size_t pool_job_text_len(const pool_job *j)
{
    return j->text_len;
}

/* ---- the queue (under the lock) */

static void queue_unlink(pool *p, pool_job *j)
{
    if (j->prev != NULL)
        j->prev->next = j->next;
    else
        p->head = j->next;
    if (j->next != NULL)
        j->next->prev = j->prev;
    else
        p->tail = j->prev;
    j->prev = j->next = NULL;
}

static void queue_push(pool *p, pool_job *j)
{
    j->state = J_QUEUED;
    j->next = NULL;
    j->prev = p->tail;
    if (p->tail != NULL)
        p->tail->next = j;
    else
        p->head = j;
    p->tail = j;
}

/* How much the counts in one batch may differ: the batch ends when its
 * longest chain does, so a short job batched with a long one would wait. */
static bool counts_close(uint32_t lo, uint32_t hi)
{
    return (uint64_t)hi * 3 <= (uint64_t)lo * 4;
}

/* Takes the oldest job and up to width - 1 others that can share its
 * batch, oldest first. */
static size_t take_batch(pool *p, pool_job **batch)
{
    pool_job *first = p->head;
    size_t n = 0;
    uint32_t lo = first->count, hi = first->count;
    for (pool_job *j = first; j != NULL && n < p->width;) {
        pool_job *next = j->next;
        const uint32_t l = j->count < lo ? j->count : lo;
        const uint32_t h = j->count > hi ? j->count : hi;
        if (j == first || (j->kind == first->kind &&
                           j->max_count == first->max_count &&
                           counts_close(l, h))) {
            queue_unlink(p, j);
            j->state = J_RUNNING;
            batch[n++] = j;
            lo = l;
            hi = h;
        }
        j = next;
    }
    return n;
}

/* ---- running */

static int batch_stopped(void *arg)
{
    return __atomic_load_n(&((batch_run *)arg)->stop, __ATOMIC_RELAXED);
}

/* Runs n jobs of one kind and ceiling with no lock held: they are
 * J_RUNNING, so no other thread touches their inputs or results. One
 * library call, which gives each job its verdict. */
static void run_jobs(pool_job **jobs, size_t n, batch_run *b,
                     void *scratch)
{
    sha1crypt_options opt = SHA1CRYPT_OPTIONS_INIT;
    opt.max_count = jobs[0]->max_count;
    opt.flags = SHA1CRYPT_SETTING_PREFIXED;
    opt.progress = batch_stopped;
    opt.progress_arg = b;
    /* A verify reads $sha1$, wrapped and $argon2id$ strings. */
    sha1crypt_argon2_options aopt = SHA1CRYPT_ARGON2_OPTIONS_INIT;
    aopt.max_count = jobs[0]->max_count;
    aopt.progress = batch_stopped;
    aopt.progress_arg = b;
    if (n == 1) {
        pool_job *j = jobs[0];
        if (j->kind == POOL_HASH)
            j->status = sha1crypt_hash_ex(j->pw, j->pw_len, j->text,
                                          j->text_len, j->out, sizeof j->out,
                                          &opt, &j->res);
        else
            j->status = sha1crypt_verify_any(j->pw, j->pw_len, j->text,
                                             j->text_len, &aopt, &j->ares);
    } else if (jobs[0]->kind == POOL_HASH) {
        sha1crypt_hash_item *hi = scratch;
        for (size_t i = 0; i < n; ++i)
            hi[i] = (sha1crypt_hash_item){
                jobs[i]->pw,  jobs[i]->pw_len,      jobs[i]->text,
                jobs[i]->text_len, jobs[i]->out, sizeof jobs[i]->out,
                &jobs[i]->res, 0, 0};
        /* Every job gets its own verdict; a stop shows in them too. */
        const int rc = sha1crypt_hash_batch_ex(hi, n, &opt);
        (void)rc;
        for (size_t i = 0; i < n; ++i)
            jobs[i]->status = hi[i].status;
    } else {
        sha1crypt_any_job *vi = scratch;
        for (size_t i = 0; i < n; ++i)
            vi[i] = (sha1crypt_any_job){jobs[i]->pw, jobs[i]->pw_len,
                                        jobs[i]->text, jobs[i]->text_len,
                                        &jobs[i]->ares, 0, 0};
        const int rc = sha1crypt_verify_any_batch(vi, n, &aopt);
        (void)rc;
        for (size_t i = 0; i < n; ++i)
            jobs[i]->status = vi[i].status;
    }
}

/* Under the lock: j is done with status (its chain ran, or never will). */
static void finish(pool *p, pool_job *j, int status)
{
    j->status = status;
    wipe_password(j);
    j->state = J_DONE;
    j->batch = NULL;
    p->jobs += 1;
}

typedef struct {
    pool *p;
    unsigned slot;
} worker_arg;

static void *worker(void *arg)
{
    worker_arg wa = *(worker_arg *)arg;
    free(arg);
    pool *p = wa.p;
    const size_t width = p->width;
    pool_job **batch = calloc(width, sizeof *batch);
    void *scratch = calloc(width, sizeof(sha1crypt_hash_item) >
                                          sizeof(sha1crypt_any_job)
                                      ? sizeof(sha1crypt_hash_item)
                                      : sizeof(sha1crypt_any_job));
    pthread_mutex_lock(&p->lock);
    for (;;) {
        while (!p->closing && p->head == NULL)
            pthread_cond_wait(&p->work, &p->lock);
        if (p->head == NULL || batch == NULL || scratch == NULL)
            break;
        const size_t n = take_batch(p, batch);
        batch_run b = {0, batch, n};
        for (size_t i = 0; i < n; ++i)
            batch[i]->batch = &b;
        p->running[wa.slot] = &b;
        pthread_mutex_unlock(&p->lock);
        run_jobs(batch, n, &b, scratch);
        pthread_mutex_lock(&p->lock);
        p->running[wa.slot] = NULL;
        /* A batch is stopped only when all its jobs are (or the pool
         * closes): every job is answered. */
        for (size_t i = 0; i < n; ++i)
            finish(p, batch[i], batch[i]->status);
        if (n > 1)
            p->batched += (double)n;
        pthread_cond_broadcast(&p->done);
        /* Rung without the lock; each job's reference keeps its waker. */
        pthread_mutex_unlock(&p->lock);
        for (size_t i = 0; i < n; ++i)
            if (batch[i]->waker != NULL)
                waker_ring(batch[i]->waker);
        pthread_mutex_lock(&p->lock);
        for (size_t i = 0; i < n; ++i)
            job_unref(batch[i]);
    }
    pthread_mutex_unlock(&p->lock);
    free(batch);
    free(scratch);
    return NULL;
}

/* ---- the pool */

static pthread_mutex_t registry_lock = PTHREAD_MUTEX_INITIALIZER;
static pool *registry;
static pthread_once_t fork_once = PTHREAD_ONCE_INIT;

static void before_fork(void)
{
    pthread_mutex_lock(&registry_lock);
    for (pool *p = registry; p != NULL; p = p->next_pool)
        pthread_mutex_lock(&p->lock);
}

static void after_fork_parent(void)
{
    for (pool *p = registry; p != NULL; p = p->next_pool)
        pthread_mutex_unlock(&p->lock);
    pthread_mutex_unlock(&registry_lock);
}

static void init_conds(pool *p)
{
    pthread_condattr_t a;
    pthread_condattr_init(&a);
    pthread_condattr_setclock(&a, CLOCK_MONOTONIC);
    pthread_cond_init(&p->done, &a);
    pthread_condattr_destroy(&a);
    pthread_cond_init(&p->work, NULL);
}

/* The child has none of the workers: the jobs they ran are done (stopped,
 * their passwords wiped); queued jobs wait for the workers that the next
 * submission starts. */
static void after_fork_child(void)
{
    for (pool *p = registry; p != NULL; p = p->next_pool) {
        for (unsigned i = 0; i < p->threads; ++i) {
            batch_run *b = p->running[i];
            for (size_t k = 0; b != NULL && k < b->n; ++k) {
                finish(p, b->jobs[k], SHA1CRYPT_ECANCELED);
                job_unref(b->jobs[k]);
            }
            p->running[i] = NULL;
        }
        p->started = 0;
        init_conds(p);
        pthread_mutex_unlock(&p->lock);
    }
    pthread_mutex_unlock(&registry_lock);
}

static void fork_handlers(void)
{
    pthread_atfork(before_fork, after_fork_parent, after_fork_child);
}

pool *pool_new(unsigned threads)
{
    pthread_once(&fork_once, fork_handlers);
    pool *p = calloc(1, sizeof *p);
    if (p == NULL)
        return NULL;
    p->threads = threads > 0 ? threads : 1;
    p->tids = calloc(p->threads, sizeof *p->tids);
    p->running = calloc(p->threads, sizeof *p->running);
    if (p->tids == NULL || p->running == NULL ||
        pthread_mutex_init(&p->lock, NULL) != 0) {
        free(p->tids);
        free(p->running);
        free(p);
        return NULL;
    }
    init_conds(p);
    const size_t w = sha1crypt_batch_width();
    p->width = w < 1 ? 1 : w;
    pthread_mutex_lock(&registry_lock);
    p->next_pool = registry;
    registry = p;
    pthread_mutex_unlock(&registry_lock);
    return p;
}

/* Under the lock: starts the workers not running yet, with every signal
 * blocked (the interpreter's main thread handles them). */
static int start_workers(pool *p)
{
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    int rc = 0;
    while (p->started < p->threads) {
        worker_arg *wa = malloc(sizeof *wa);
        if (wa == NULL) {
            rc = -1;
            break;
        }
        *wa = (worker_arg){p, p->started};
        if (pthread_create(&p->tids[p->started], NULL, worker, wa) != 0) {
            free(wa);
            rc = -1;
            break;
        }
        ++p->started;
    }
    pthread_sigmask(SIG_SETMASK, &old, NULL);
    return p->started > 0 ? 0 : rc;
}

int pool_submit(pool *p, pool_job *j)
{
    pthread_mutex_lock(&p->lock);
    int rc = SHA1CRYPT_OK;
    if (p->closing)
        rc = SHA1CRYPT_ECANCELED;
    else if (start_workers(p) != 0)
        rc = SHA1CRYPT_ERANDOM;
    if (rc == SHA1CRYPT_OK) {
        ++j->refs;
        queue_push(p, j);
        pthread_cond_signal(&p->work);
    }
    pthread_mutex_unlock(&p->lock);
    return rc;
}

/* Under the lock. */
static void cancel_locked(pool *p, pool_job *j)
{
    if (j->state == J_QUEUED) {
        queue_unlink(p, j);
        finish(p, j, SHA1CRYPT_ECANCELED);
        pthread_cond_broadcast(&p->done);
        job_unref(j); /* the pool's */
    } else if (j->state == J_RUNNING) {
        /* Stopped when no other caller's job shares its batch: a batch
         * ends with its longest chain, so stopping it for one job would
         * only make the others start again. Sharing, it runs on in its
         * lane, unanswered, and its password is wiped at its end. */
        j->cancelled = true;
        batch_run *b = j->batch;
        size_t live = 0;
        for (size_t i = 0; i < b->n; ++i)
            live += !b->jobs[i]->cancelled;
        if (live == 0)
            __atomic_store_n(&b->stop, 1, __ATOMIC_RELAXED);
    }
}

void pool_cancel(pool *p, pool_job *j)
{
    pthread_mutex_lock(&p->lock);
    cancel_locked(p, j);
    pthread_mutex_unlock(&p->lock);
}

bool pool_wait(pool *p, pool_job *j, int64_t timeout_ns)
{
    struct timespec until;
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += (time_t)(timeout_ns / 1000000000);
    until.tv_nsec += (long)(timeout_ns % 1000000000);
    if (until.tv_nsec >= 1000000000) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000;
    }
    pthread_mutex_lock(&p->lock);
    while (j->state != J_DONE &&
           pthread_cond_timedwait(&p->done, &p->lock, &until) == 0) {
    }
    const bool done = j->state == J_DONE;
    pthread_mutex_unlock(&p->lock);
    return done;
}

void pool_close(pool *p)
{
    pthread_mutex_lock(&p->lock);
    p->closing = true;
    while (p->head != NULL)
        cancel_locked(p, p->head);
    for (unsigned i = 0; i < p->threads; ++i)
        if (p->running[i] != NULL)
            __atomic_store_n(&p->running[i]->stop, 1, __ATOMIC_RELAXED);
    pthread_cond_broadcast(&p->work);
    const unsigned started = p->started;
    p->started = 0;
    pthread_mutex_unlock(&p->lock);
    for (unsigned i = 0; i < started; ++i)
        pthread_join(p->tids[i], NULL);
}

void pool_free(pool *p)
{
    if (p == NULL)
        return;
    pool_close(p);
    pthread_mutex_lock(&registry_lock);
    for (pool **q = &registry; *q != NULL; q = &(*q)->next_pool)
        if (*q == p) {
            *q = p->next_pool;
            break;
        }
    pthread_mutex_unlock(&registry_lock);
    pthread_cond_destroy(&p->work);
    pthread_cond_destroy(&p->done);
    pthread_mutex_destroy(&p->lock);
    free(p->tids);
    free(p->running);
    free(p);
}

size_t pool_width(const pool *p)
{
    return p->width;
}

unsigned pool_threads(const pool *p)
{
    return p->threads;
}

void pool_stats(pool *p, double *jobs, double *batched)
{
    pthread_mutex_lock(&p->lock);
    *jobs = p->jobs;
    *batched = p->batched;
    pthread_mutex_unlock(&p->lock);
}
