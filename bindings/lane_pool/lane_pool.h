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
 *  - lane_pool_submit, on the caller's thread, queues a job (or marks it
 *    to run alone: one that carries a stop flag);
 *  - lane_pool_run, on a worker thread, runs the job: still queued, it is
 *    taken with others when more jobs are queued than the pool has idle
 *    threads (the most recently queued, up to the library's batch width,
 *    of the same kind and options); taken by another
 *    thread's batch, the thread runs queued jobs no idle thread will start
 *    soon, then waits. It returns when the job is done;
 *  - a job done by a thread other than its own is handed to its done
 *    callback at once, so its owner can settle it before the pool reaches
 *    the job's own work; in a batch, a job is handed over as soon as the
 *    library has answered it (a refusal before any chain of the batch
 *    has run its first step, a short chain when it ends), not when the
 *    batch ends;
 *  - lane_pool_withdraw, for a job whose work will not run (cancelled):
 *    off the queue, or waited for while another thread runs it.
 *
 * The library's verdict calls run the jobs: sha1crypt_verify_ex and
 * sha1crypt_hash_ex alone, sha1crypt_verify_batch_ex and
 * sha1crypt_hash_batch_ex for a batch, each job with its own result. A
 * job makes one library call, whatever its outcome: the call that hashes
 * it is the one that refuses it, so a refusal comes from the pool too.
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
    const char *text;   /* the setting (hash; NULL for a new one made from
                           opt's count and salt) or stored string (verify) */
    size_t text_len;    /* or SHA1CRYPT_NUL_TERMINATED */
    sha1crypt_options opt; /* ceiling, flags, a new setting's count and
                              salt; its progress is the pool's */
    const int32_t *stop; /* nonzero stops the chain (read atomically);
                            NULL for none */
    lane_done_fn done;  /* NULL: the owner waits for lane_pool_run */
    void *owner;        /* the owner's, never read by the pool */

    /* The verdict of the library's call, final once the job is done. */
    sha1crypt_result result;
    char out[SHA1CRYPT_OUTPUT_SIZE]; /* hash: the hash string */

    /* The pool's. */
    int state;
    lane_job *prev, *next;
};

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
