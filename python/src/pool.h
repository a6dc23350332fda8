/* SPDX-License-Identifier: MIT */
/*
 * A small pool of threads of its own that gathers single hashes and
 * verifies, submitted from any thread, into the library's batch lanes.
 *
 * A worker takes the oldest queued job and, with it, up to the library's
 * batch width of other queued jobs of the same kind, ceiling and a close
 * count, and runs them as one batch; it never waits for jobs to arrive, so
 * a job alone runs alone, as the single call. Each job's owner learns of
 * its end at once, from the thread that ran it (the done callback), not
 * when some later work is reached.
 *
 * Each job is run by one library call with its options and its own
 * verdict (sha1crypt_verify_any, sha1crypt_hash_ex, or their batches), so
 * that a refusal comes with its reason and sentence. A verify reads
 * $sha1$, wrapped and $argon2id$ strings; settings are $sha1$ settings
 * only (SHA1CRYPT_SETTING_PREFIXED).
 *
 * Every job can be stopped by its owner (pool_cancel): still queued, it is
 * taken off the queue and never hashed; running, its batch is stopped
 * through the library's progress callback (within one progress step) once
 * every job in it is stopped. A stopped job that shares its batch with
 * others' runs on in its lane, unanswered: the batch ends with its longest
 * chain, so stopping it would only make the others start again. One
 * caller's stop thus never fails nor delays another caller's job; the
 * pool's close stops every batch.
 *
 * Each password is wiped as soon as its chain has run, and again when the
 * job is freed. Plain C: the library and pthreads, no Python.
 */
#ifndef SHA1CRYPT_PY_POOL_H
#define SHA1CRYPT_PY_POOL_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include <sha1crypt.h>

enum pool_kind { POOL_HASH, POOL_VERIFY };

typedef struct pool pool;
typedef struct pool_job pool_job;

/* A pipe that a done job writes a byte to, for an event loop that waits on
 * its read end. Counted: each job that will write holds a reference, so
 * the descriptors stay open until the last one is done. */
typedef struct pool_waker pool_waker;

pool_waker *pool_waker_new(void);
int pool_waker_fd(const pool_waker *w);
/* Empties the pipe (on the loop's thread, after it became readable). */
void pool_waker_drain(pool_waker *w);
void pool_waker_unref(pool_waker *w);

/* A new job: its password (pw_len bytes, copied: the copy is the pool's,
 * wiped after its chain and when freed) and text (the setting or the
 * stored string, copied; NULL for a hash under a new setting of the
 * default count and salt size). NULL when out of memory. The caller holds one
 * reference; waker, when not NULL, gets a byte when the job is done. */
pool_job *pool_job_new(enum pool_kind kind, const char *pw, size_t pw_len,
                       const char *text, size_t text_len, uint32_t max_count,
                       pool_waker *waker);

/* The owner's end: drops its reference (the pool may still hold one). */
void pool_job_release(pool *p, pool_job *j);

/* Whether j is done, and then its status and, for a hash, its output. */
bool pool_job_done(pool *p, pool_job *j, int *status, const char **out);
/* The reason and sentence of the job's verdict, once it is done. */
void pool_job_verdict(const pool_job *j, int *reason, const char **why);
const char *pool_job_text(const pool_job *j);
size_t pool_job_text_len(const pool_job *j);

/* A pool of `threads` worker threads (started on first use). NULL when out
 * of memory. */
pool *pool_new(unsigned threads);
/* Stops the pool: queued jobs are cancelled (never hashed), running
 * batches stopped, the threads joined. Every job is then done. */
void pool_close(pool *p);
/* pool_close, then frees it; no job may be left unreleased. */
void pool_free(pool *p);

size_t pool_width(const pool *p);
unsigned pool_threads(const pool *p);

/* Queues j (the pool takes a reference). SHA1CRYPT_OK, or
 * SHA1CRYPT_ECANCELED when the pool is closed, or SHA1CRYPT_ERANDOM when
 * no worker thread could be started. */
int pool_submit(pool *p, pool_job *j);

/* Stops j, as the header says; it is done at once when it was queued,
 * once its batch stops when it was running. Never blocks on a chain. */
void pool_cancel(pool *p, pool_job *j);

/* Waits until j is done or timeout_ns has passed: true when done. */
bool pool_wait(pool *p, pool_job *j, int64_t timeout_ns);

/* Jobs run so far, and how many of them in a batch of two or more. */
void pool_stats(pool *p, double *jobs, double *batched);

#endif
