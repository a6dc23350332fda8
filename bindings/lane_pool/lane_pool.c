/* SPDX-License-Identifier: MIT */
/*
 * lane_pool: see lane_pool.h. Jobs are taken from the tail of the queue,
 * so the works of taken jobs come last in the pool's first-in-first-out
 * order. With no more jobs queued than idle threads, each job runs alone,
 * as the single call, and no job ever waits for others to arrive. A job
 * that can be stopped never joins a batch: the progress callback stops a
 * whole batch, and one caller's stop must not stop the jobs of others.
 *
 * The pool knows nothing of a job before the library's one call answers
 * it: not its count, nor whether it is refused. Jobs of different counts
 * may share a batch; the batch's progress callback hands each job back
 * as soon as the library has answered it, so that a short chain does not
 * wait for a long one, nor a refusal for any chain.
 */
#include "lane_pool.h"

#include <limits.h>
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

/* Whether b can share a batch with a: one library call, under one
 * options struct, runs them. A hash under a new setting shares only with
 * others whose settings are made alike (the same count, a drawn salt of
 * the same length: each item draws its own). */
static bool can_share(const lane_job *a, const lane_job *b)
{
    if (a->kind != b->kind || a->opt.max_count != b->opt.max_count ||
        a->opt.flags != b->opt.flags)
        return false;
    if (a->kind == LANE_VERIFY)
        return true;
    if ((a->text == NULL) != (b->text == NULL))
        return false;
    return a->text != NULL ||
           (a->opt.count == b->opt.count && a->opt.salt == NULL &&
            b->opt.salt == NULL && a->opt.salt_len == b->opt.salt_len);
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

/* A status no call of the library returns: an item not answered yet. */
enum { unanswered = INT_MIN };

/* A batch in the library's hands. */
typedef struct {
    lane_pool *pool;
    lane_job **jobs;
    lane_job *own; /* the job of the thread running it */
    size_t n;
    const int *status[SHA1CRYPT_BATCH_WIDTH_MAX]; /* the items' statuses */
    bool handed[SHA1CRYPT_BATCH_WIDTH_MAX]; /* given to done already */
} batch_run;

/* Hands job i of the batch to its owner while the batch runs on: its
 * password wiped (the library reads it no more once it has answered the
 * job), its done callback called with no lock held. A job not the
 * thread's own is then done, and may be freed by its owner at once: the
 * pool touches it no more. */
static void hand_back(batch_run *r, size_t i)
{
    lane_job *j = r->jobs[i];
    lane_pool *p = r->pool;
    r->handed[i] = true;
    wipe_password(j);
    if (j == r->own) {
        j->done(j); /* its own run marks it done when the batch ends */
        return;
    }
    pthread_mutex_lock(&p->lock);
    j->state = JOB_HANDING;
    pthread_mutex_unlock(&p->lock);
    j->done(j);
    pthread_mutex_lock(&p->lock);
    j->state = JOB_DONE;
    pthread_cond_broadcast(&p->done);
    pthread_mutex_unlock(&p->lock);
}

/* The batch's progress callback, between the library's steps: the jobs it
 * has answered since (an item's status is written once, when it is
 * answered) go back to their owners. Never stops the batch: shared jobs
 * carry no stop flag. */
static int hand_back_answered(void *arg)
{
    batch_run *r = arg;
    for (size_t i = 0; i < r->n; ++i)
        if (!r->handed[i] && *r->status[i] != unanswered &&
            r->jobs[i]->done != NULL)
            hand_back(r, i);
    return 0;
}

/* Runs the batch's n jobs of one kind and options in one library call,
 * the jobs answered meanwhile handed back; then wipes the passwords of
 * the others. No lock is held: the jobs are taken, so no other thread
 * touches them. */
static void run_batch(batch_run *r)
{
    lane_job **jobs = r->jobs;
    const size_t n = r->n;
    sha1crypt_options opt = jobs[0]->opt;
    opt.progress = hand_back_answered;
    opt.progress_arg = r;
    if (jobs[0]->kind == LANE_HASH) {
        sha1crypt_hash_item items[SHA1CRYPT_BATCH_WIDTH_MAX];
        for (size_t i = 0; i < n; ++i) {
            items[i] = (sha1crypt_hash_item){
                jobs[i]->pw,   jobs[i]->pw_len, jobs[i]->text,
                jobs[i]->text_len, jobs[i]->out, sizeof jobs[i]->out,
                &jobs[i]->result, unanswered, 0};
            r->status[i] = &items[i].status;
        }
        /* Every item gets its own verdict; the call's is OK. */
        const int rc = sha1crypt_hash_batch_ex(items, n, &opt);
        (void)rc;
    } else {
        sha1crypt_verify_item items[SHA1CRYPT_BATCH_WIDTH_MAX];
        for (size_t i = 0; i < n; ++i) {
            items[i] = (sha1crypt_verify_item){
                jobs[i]->pw, jobs[i]->pw_len, jobs[i]->text,
                jobs[i]->text_len, &jobs[i]->result, unanswered, 0};
            r->status[i] = &items[i].status;
        }
        const int rc = sha1crypt_verify_batch_ex(items, n, &opt);
        (void)rc;
    }
    for (size_t i = 0; i < n; ++i)
        if (!r->handed[i])
            wipe_password(jobs[i]);
}

/* Runs j alone, with its stop flag, then wipes its password. */
static void run_alone(lane_job *j)
{
    sha1crypt_options opt = j->opt;
    opt.progress = j->stop != NULL ? stopped : NULL;
    opt.progress_arg = (void *)j->stop;
    const int rc = run_one(j, &opt);
    (void)rc;
    wipe_password(j);
}

void lane_pool_submit(lane_pool *p, lane_job *j, bool share)
{
    j->state = JOB_ALONE;
    j->prev = j->next = NULL;
    if (!share || j->stop != NULL)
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
    for (lane_job *j = p->tail; j != NULL && n < width && extra > 0;) {
        lane_job *prev = j->prev;
        if (can_share(first, j)) {
            queue_unlink(p, j);
            j->state = JOB_TAKEN;
            batch[n++] = j;
            --extra;
        }
        j = prev;
    }
    return n;
}

void lane_pool_run(lane_pool *p, lane_job *own)
{
    if (own->state == JOB_ALONE) {
        run_alone(own);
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
        batch_run r = {.pool = p, .jobs = batch, .own = own};
        const size_t n = take_batch(p, first, batch, width);
        r.n = n;
        pthread_mutex_unlock(&p->lock);
        if (n == 1)
            run_alone(first);
        else
            run_batch(&r);
        pthread_mutex_lock(&p->lock);
        /* Handed over without the lock: a done callback may need another
         * lock that a thread holds while it submits. JOB_HANDING keeps the
         * job's owner waiting in lane_pool_withdraw until it returns. A job
         * handed back while the batch ran is its owner's already. */
        size_t handed = 0;
        for (size_t i = 0; i < n; ++i) {
            if (r.handed[i]) {
                if (batch[i] == own)
                    own->state = JOB_DONE;
            } else if (batch[i] != own && batch[i]->done != NULL) {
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
