/* SPDX-License-Identifier: MIT */
/*
 * lane_pool: the self-filling batch lanes of a binding's async calls.
 *
 * A binding runs each async hash or verify on a worker thread of its own
 * pool (libuv's, a Python executor's). Under load, calls wait for a
 * thread, each to run a single chain, while one thread could run several
 * chains at once in the library's batch lanes. A lane pool gathers the
 * jobs that are waiting into such batches:
 *
 *  - lane_pool_probe, on the caller's thread, has the library decide the
 *    job's refusals without hashing (they need no worker thread) and read
 *    the count it will run;
 *  - lane_pool_submit, on the caller's thread, queues a job (or marks it
 *    to run alone: one that carries a stop flag or whose count is not
 *    known);
 *  - lane_pool_run, on a worker thread, runs the job: still queued, it is
 *    taken with others when more jobs are queued than the pool has idle
 *    threads (the most recently queued, up to the library's batch width,
 *    of the same kind, ceiling and a close count); taken by another
 *    thread's batch, the thread runs queued jobs no idle thread will start
 *    soon, then waits. It returns when the job is done;
 *  - a job done by a thread other than its own is handed to its done
 *    callback at once, so its owner can settle it before the pool reaches
 *    the job's own work;
 *  - lane_pool_withdraw, for a job whose work will not run (cancelled):
 *    off the queue, or waited for while another thread runs it.
 *
 * The library's verdict calls run the jobs: sha1crypt_verify_ex and
 * sha1crypt_hash_ex alone, sha1crypt_verify_batch_ex and
 * sha1crypt_hash_batch_ex for a batch, each job with its own result.
 * Each password is wiped as soon as its chain has run. The pool holds
 * plain C data and calls nothing but the library and pthreads: no
 * binding's runtime.
 */
#ifndef SHA1CRYPT_LANE_POOL_H
#define SHA1CRYPT_LANE_POOL_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include <sha1crypt.h>

#ifdef __cplusplus
extern "C" {
#endif

enum lane_kind { LANE_HASH, LANE_VERIFY };

typedef struct lane_pool lane_pool;
typedef struct lane_job lane_job;

/* Called on the thread that ran job, when that is not job's own
 * lane_pool_run, with no lock held: it hands the job to its owner and
 * must not call into the pool. The pool touches the job no more once
 * both this and the job's own lane_pool_run (or lane_pool_withdraw) have
 * returned. */
typedef void (*lane_done_fn)(lane_job *job);

struct lane_job {
    /* Set before lane_pool_submit, unchanged after. */
    enum lane_kind kind;
    char *pw;           /* its pw_len + 1 bytes are wiped once the chain
                           has run (the owner frees it) */
    size_t pw_len;
    const char *text;   /* the setting (hash) or stored string (verify) */
    size_t text_len;    /* or SHA1CRYPT_NUL_TERMINATED */
    sha1crypt_options opt; /* ceiling and flags; its progress is the pool's */
    const int32_t *stop; /* nonzero stops the chain (read atomically);
                            NULL for none */
    uint32_t count;     /* the count the chain runs, as lane_pool_probe
                           read it; 0 when unknown (the job runs alone) */
    lane_done_fn done;  /* NULL: the owner waits for lane_pool_run */
    void *owner;        /* the owner's, never read by the pool */

    /* The verdict of the library's call, final once the job is done. */
    sha1crypt_result result;
    char out[SHA1CRYPT_OUTPUT_SIZE]; /* hash: the hash string */

    /* The pool's. */
    int state;
    lane_job *prev, *next;
};

/* Asks the library for the job's verdict with a progress callback that
 * stops before the first HMAC, on the caller's thread: false when the
 * verdict is final without hashing (a refusal: job->result holds it, the
 * password is wiped and the job is not to be submitted); true when the
 * chain would run, job->count then holding its count. One library call,
 * no hashing. */
bool lane_pool_probe(lane_job *job);

/* A pool whose owner runs jobs on `threads` worker threads; NULL when out
 * of memory. */
lane_pool *lane_pool_create(unsigned threads);
void lane_pool_destroy(lane_pool *pool);

/* Jobs per batch: the library's batch width for this CPU
 * (sha1crypt_batch_width). Read when a batch is first formed, not when the
 * pool is made, so that a process that never batches never has the
 * library time its plans. */
size_t lane_pool_width(const lane_pool *pool);

/* Queues job, or marks it to run alone when share is false or it cannot
 * share a batch. On the caller's thread, before its work is queued. */
void lane_pool_submit(lane_pool *pool, lane_job *job, bool share);

/* On a worker thread: runs job (and, under load, others) and returns once
 * job is done. */
void lane_pool_run(lane_pool *pool, lane_job *job);

/* For a submitted job whose lane_pool_run will not be called: takes it off
 * the queue, or waits while another thread runs it. True when it is done
 * (its result final), false when it was never run. */
bool lane_pool_withdraw(lane_pool *pool, lane_job *job);

/* How many jobs have run in a batch of two or more. */
double lane_pool_batched(lane_pool *pool);

#ifdef __cplusplus
}
#endif

#endif
