/* SPDX-License-Identifier: MIT */
/*
 * lane_pool: see lane_pool.h. Jobs are taken from the tail of the queue,
 * so the works of taken jobs come last in the pool's first-in-first-out
 * order. With no more jobs queued than idle threads, each job runs alone,
 * as the single call, and no job ever waits for others to arrive. A job
 * that can be stopped never joins a batch: the progress callback stops a
 * whole batch, and one caller's stop must not stop the jobs of others.
 */
#include "lane_pool.h"

#include <pthread.h>
#include <stdlib.h>

enum job_state {
    JOB_ALONE,   /* not shared: runs alone on its own work */
    JOB_QUEUED,  /* on the queue, to be taken by its work or another */
    JOB_TAKEN,   /* being hashed by some thread */
    JOB_HANDING, /* done by another thread, its done callback running */
    JOB_DONE     /* status and out are final */
};

struct lane_pool {
    pthread_mutex_t lock;
    pthread_cond_t done; /* a batch ended, or a hand-over */
    lane_job *head, *tail; /* the jobs in state JOB_QUEUED */
    size_t length;
    unsigned running; /* threads in lane_pool_run */
    unsigned threads; /* the owner's worker threads */
    double batched;   /* jobs run in a batch of two or more */
};

lane_pool *lane_pool_create(unsigned threads)
{
    lane_pool *p = calloc(1, sizeof *p);
    if (p == NULL)
        return NULL;
    if (pthread_mutex_init(&p->lock, NULL) != 0) {
        free(p);
        return NULL;
    }
    if (pthread_cond_init(&p->done, NULL) != 0) {
        pthread_mutex_destroy(&p->lock);
        free(p);
        return NULL;
    }
    p->threads = threads > 0 ? threads : 1;
    return p;
}

void lane_pool_destroy(lane_pool *p)
{
    if (p == NULL)
        return;
    pthread_cond_destroy(&p->done);
    pthread_mutex_destroy(&p->lock);
    free(p);
}

size_t lane_pool_width(const lane_pool *p)
{
    (void)p;
    /* The first call has the library choose its plan; later ones read the
     * choice, which its re-checks may change. */
    const size_t w = sha1crypt_batch_width();
    return w < 1 ? 1 : w > SHA1CRYPT_BATCH_WIDTH_MAX ? SHA1CRYPT_BATCH_WIDTH_MAX
                                                     : w;
}

double lane_pool_batched(lane_pool *p)
{
    pthread_mutex_lock(&p->lock);
    const double n = p->batched;
    pthread_mutex_unlock(&p->lock);
    return n;
}

/* The progress callback: nonzero, stopping the chain, once the flag is set. */
static int stopped(void *arg)
{
    return __atomic_load_n((const int32_t *)arg, __ATOMIC_RELAXED) != 0;
}

/* How much the counts in one batch may differ: the batch ends when its
 * longest chain does, so a short job batched with a long one would wait. */
static bool counts_close(uint32_t lo, uint32_t hi)
{
    return (uint64_t)hi * 3 <= (uint64_t)lo * 4;
}

/* The probe's progress callback: stops before the first HMAC. */
static int stop_at_once(void *arg)
{
    (void)arg;
    return 1;
}

/* Runs j alone under opt. */
static int run_one(lane_job *j, const sha1crypt_options *opt)
{
    if (j->kind == LANE_HASH)
        return sha1crypt_hash_ex(j->pw, j->pw_len, j->text, j->text_len,
                                 j->out, sizeof j->out, opt, &j->result);
    return sha1crypt_verify_ex(j->pw, j->pw_len, j->text, j->text_len, opt,
                               &j->result);
}

static void queue_push(lane_pool *p, lane_job *j)
{
    j->state = JOB_QUEUED;
    j->next = NULL;
    j->prev = p->tail;
    if (p->tail != NULL)
        p->tail->next = j;
    else
        p->head = j;
    p->tail = j;
    ++p->length;
}

static void queue_unlink(lane_pool *p, lane_job *j)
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
    --p->length;
}

static void wipe_password(lane_job *j)
{
    if (j->pw != NULL)
        sha1crypt_wipe(j->pw, j->pw_len + 1);
}

bool lane_pool_probe(lane_job *j)
{
    sha1crypt_options opt = j->opt;
    opt.progress = stop_at_once;
    opt.progress_arg = NULL;
    const int status = run_one(j, &opt);
    if (status == SHA1CRYPT_ECANCELED) {
        j->count = j->result.count;
        return true;
    }
    wipe_password(j);
    return false;
}

/* Runs n jobs of one kind, ceiling and flags, then wipes their
 * passwords. No lock is held: the jobs are taken, so no other thread
 * touches them. */
static void run_jobs(lane_job **jobs, size_t n)
{
    if (n == 1) {
        lane_job *j = jobs[0];
        sha1crypt_options opt = j->opt;
        opt.progress = j->stop != NULL ? stopped : NULL;
        opt.progress_arg = (void *)j->stop;
        const int rc = run_one(j, &opt);
        (void)rc;
    } else {
        /* Shared jobs carry no stop flag: no progress callback. */
        sha1crypt_options opt = jobs[0]->opt;
        opt.progress = NULL;
        opt.progress_arg = NULL;
        if (jobs[0]->kind == LANE_HASH) {
            sha1crypt_hash_item items[SHA1CRYPT_BATCH_WIDTH_MAX];
            for (size_t i = 0; i < n; ++i)
                items[i] = (sha1crypt_hash_item){
                    jobs[i]->pw,   jobs[i]->pw_len, jobs[i]->text,
                    jobs[i]->text_len, jobs[i]->out, sizeof jobs[i]->out,
                    &jobs[i]->result, 0, 0};
            /* Every item gets its own verdict; the call's is OK. */
            const int rc = sha1crypt_hash_batch_ex(items, n, &opt);
            (void)rc;
        } else {
            sha1crypt_verify_item items[SHA1CRYPT_BATCH_WIDTH_MAX];
            for (size_t i = 0; i < n; ++i)
                items[i] = (sha1crypt_verify_item){
                    jobs[i]->pw, jobs[i]->pw_len, jobs[i]->text,
                    jobs[i]->text_len, &jobs[i]->result, 0, 0};
            const int rc = sha1crypt_verify_batch_ex(items, n, &opt);
            (void)rc;
        }
    }
    for (size_t i = 0; i < n; ++i)
        wipe_password(jobs[i]);
}

void lane_pool_submit(lane_pool *p, lane_job *j, bool share)
{
    j->state = JOB_ALONE;
    j->prev = j->next = NULL;
    if (!share || j->stop != NULL || j->count <= 1)
        return;
    pthread_mutex_lock(&p->lock);
    queue_push(p, j);
    pthread_mutex_unlock(&p->lock);
}

/* Under the lock: the number of queued jobs that no idle thread is there
 * to start soon. */
static size_t queue_surplus(const lane_pool *p)
{
    const unsigned idle =
        p->threads > p->running ? p->threads - p->running : 0;
    return p->length > idle ? p->length - idle : 0;
}

/* Under the lock: takes first, a queued job, into batch and, when more
 * jobs are queued than the pool has idle threads to start them, up to
 * width - 1 others that can share its batch, newest first. Returns the
 * number taken. */
static size_t take_batch(lane_pool *p, lane_job *first, lane_job **batch,
                         size_t width)
{
    size_t n = 0;
    queue_unlink(p, first);
    first->state = JOB_TAKEN;
    batch[n++] = first;
    size_t extra = queue_surplus(p);
    uint32_t lo = first->count, hi = first->count;
    for (lane_job *j = p->tail; j != NULL && n < width && extra > 0;) {
        lane_job *prev = j->prev;
        const uint32_t l = j->count < lo ? j->count : lo;
        const uint32_t h = j->count > hi ? j->count : hi;
        if (j->kind == first->kind &&
            j->opt.max_count == first->opt.max_count &&
            j->opt.flags == first->opt.flags && counts_close(l, h)) {
            queue_unlink(p, j);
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

void lane_pool_run(lane_pool *p, lane_job *own)
{
    if (own->state == JOB_ALONE) {
        run_jobs(&own, 1);
        own->state = JOB_DONE;
        return;
    }
    size_t width = 1;
    bool asked = false;
    pthread_mutex_lock(&p->lock);
    ++p->running;
    /* Its own job first, when still queued; while another thread's batch
     * has it, the jobs that no idle thread will start soon (the thread
     * would wait otherwise); then it waits for its job. */
    while (own->state != JOB_DONE) {
        lane_job *first = own->state == JOB_QUEUED ? own
                          : queue_surplus(p) > 0   ? p->tail
                                                   : NULL;
        if (first == NULL) {
            pthread_cond_wait(&p->done, &p->lock);
            continue;
        }
        /* The width is asked for once a batch would hold others: the
         * first ask has the library choose its plan, without the lock. */
        if (width == 1 && !asked && queue_surplus(p) > 1) {
            pthread_mutex_unlock(&p->lock);
            width = lane_pool_width(p);
            asked = true;
            pthread_mutex_lock(&p->lock);
            continue; /* the queue may have changed meanwhile */
        }
        lane_job *batch[SHA1CRYPT_BATCH_WIDTH_MAX];
        const size_t n = take_batch(p, first, batch, width);
        pthread_mutex_unlock(&p->lock);
        run_jobs(batch, n);
        pthread_mutex_lock(&p->lock);
        /* Handed over without the lock: a done callback may need another
         * lock that a thread holds while it submits. JOB_HANDING keeps the
         * job's owner waiting in lane_pool_withdraw until it returns. */
        size_t handed = 0;
        for (size_t i = 0; i < n; ++i) {
            if (batch[i] != own && batch[i]->done != NULL) {
                batch[i]->state = JOB_HANDING;
                batch[handed++] = batch[i];
            } else {
                batch[i]->state = JOB_DONE;
            }
        }
        if (n > 1)
            p->batched += (double)n;
        if (handed > 0) {
            pthread_mutex_unlock(&p->lock);
            for (size_t i = 0; i < handed; ++i)
                batch[i]->done(batch[i]);
            pthread_mutex_lock(&p->lock);
            for (size_t i = 0; i < handed; ++i)
                batch[i]->state = JOB_DONE;
        }
        if (n > 1 || first != own)
            pthread_cond_broadcast(&p->done);
    }
    --p->running;
    pthread_mutex_unlock(&p->lock);
}

bool lane_pool_withdraw(lane_pool *p, lane_job *j)
{
    pthread_mutex_lock(&p->lock);
    if (j->state == JOB_QUEUED) {
        queue_unlink(p, j);
        j->state = JOB_ALONE;
    }
    while (j->state == JOB_TAKEN || j->state == JOB_HANDING)
        pthread_cond_wait(&p->done, &p->lock);
    const bool done = j->state == JOB_DONE;
    pthread_mutex_unlock(&p->lock);
    return done;
}
