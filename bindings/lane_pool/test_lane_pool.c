/* SPDX-License-Identifier: MIT */
/*
 * The lane pool without any binding: jobs queued faster than two worker
 * threads start them run in shared batches and give the answers of the
 * known vector; jobs run in another thread's batch are handed to their
 * done callback; passwords are wiped once run; a queued job withdrawn is
 * never run; a job with a stop flag runs alone; a job over its ceiling is
 * refused by the pool's one call, in the library's words; a refusal and a
 * short chain in a batch with long chains are handed back while those
 * still run.
 * Exit status 0 when every check holds.
 */
#include "lane_pool.h"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* From tests/vectors/scheme_vectors.inc (computed with Python's hmac). */
static const char stored[] = "$sha1$24680$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC";
static const char good[] = "password";

enum { jobs_n = 48, threads_n = 2 };

static int failures;

#define EXPECT(cond, ...)                                                     \
    do {                                                                      \
        if (!(cond)) {                                                        \
            fprintf(stderr, "test_lane_pool: " __VA_ARGS__);                  \
            fputc('\n', stderr);                                              \
            ++failures;                                                       \
        }                                                                     \
    } while (0)

static unsigned handed;

static void on_done(lane_job *j)
{
    (void)j;
    __atomic_add_fetch(&handed, 1, __ATOMIC_RELAXED);
}

typedef struct {
    lane_pool *pool;
    lane_job *jobs;
    size_t from, step;
} worker;

/* A worker thread of the owner: runs every step-th job's work. */
static void *work(void *arg)
{
    worker *w = arg;
    for (size_t i = w->from; i < jobs_n; i += w->step)
        lane_pool_run(w->pool, &w->jobs[i]);
    return NULL;
}

static char *copy(const char *s)
{
    const size_t n = strlen(s);
    char *p = malloc(n + 1);
    if (p == NULL)
        abort();
    memcpy(p, s, n + 1);
    return p;
}

static void job_init(lane_job *j, enum lane_kind kind, const char *pw,
                     const char *text)
{
    static const sha1crypt_options defaults = SHA1CRYPT_OPTIONS_INIT;
    memset(j, 0, sizeof *j);
    j->kind = kind;
    j->pw = copy(pw);
    j->pw_len = strlen(pw);
    j->text = text;
    j->text_len = SHA1CRYPT_NUL_TERMINATED;
    j->opt = defaults;
}

static bool wiped(const char *p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (p[i] != 0)
            return false;
    return true;
}

static void test_shared_batches(void)
{
    lane_pool *pool = lane_pool_create(threads_n);
    EXPECT(pool != NULL, "no pool");
    if (pool == NULL)
        return;
    static lane_job jobs[jobs_n];
    for (size_t i = 0; i < jobs_n; ++i) {
        lane_job *j = &jobs[i];
        job_init(j, LANE_VERIFY, i % 3 == 0 ? "wrong" : good, stored);
        j->done = on_done;
        lane_pool_submit(pool, j, true);
    }
    pthread_t t[threads_n];
    worker w[threads_n];
    for (size_t k = 0; k < threads_n; ++k) {
        w[k] = (worker){pool, jobs, k, threads_n};
        pthread_create(&t[k], NULL, work, &w[k]);
    }
    for (size_t k = 0; k < threads_n; ++k)
        pthread_join(t[k], NULL);
    for (size_t i = 0; i < jobs_n; ++i) {
        const int want = i % 3 == 0 ? SHA1CRYPT_MISMATCH : SHA1CRYPT_OK;
        EXPECT(jobs[i].result.status == want, "job %zu: status %d, not %d",
               i, jobs[i].result.status, want);
        EXPECT(wiped(jobs[i].pw, jobs[i].pw_len + 1),
               "job %zu: password not wiped", i);
        EXPECT(lane_pool_withdraw(pool, &jobs[i]), "job %zu: not done", i);
        free(jobs[i].pw);
    }
    const double batched = lane_pool_batched(pool);
    if (lane_pool_width(pool) > 1) {
        EXPECT(batched > 0, "no job shared a batch (width %zu)",
               lane_pool_width(pool));
        EXPECT(handed > 0, "no job was handed to its done callback");
    }
    EXPECT(handed <= jobs_n, "%u hand-overs for %d jobs", handed, jobs_n);
    printf("lane pool: width %zu, %.0f of %d jobs batched, %u handed over\n",
           lane_pool_width(pool), batched, jobs_n, handed);
    lane_pool_destroy(pool);
}

static void test_alone_and_withdrawn(void)
{
    lane_pool *pool = lane_pool_create(1);
    if (pool == NULL) {
        EXPECT(0, "no pool");
        return;
    }
    /* Withdrawn while queued: never run, its password left to its owner. */
    lane_job q;
    job_init(&q, LANE_VERIFY, good, stored);
    lane_pool_submit(pool, &q, true);
    EXPECT(!lane_pool_withdraw(pool, &q), "a withdrawn job was run");
    EXPECT(strcmp(q.pw, good) == 0, "a job never run had its password wiped");
    free(q.pw);

    /* A stop flag set before the run: alone, stopped. */
    static const int32_t stop = 1;
    lane_job s;
    job_init(&s, LANE_HASH, good, "$sha1$1000000$abcd$");
    s.stop = &stop;
    lane_pool_submit(pool, &s, true);
    lane_pool_run(pool, &s);
    EXPECT(s.result.status == SHA1CRYPT_ECANCELED, "stopped hash: status %d",
           s.result.status);
    free(s.pw);

    /* Over its ceiling: refused by the one call that runs it, in the
     * library's words. */
    lane_job c;
    job_init(&c, LANE_VERIFY, good, stored);
    c.opt.max_count = 24679;
    lane_pool_submit(pool, &c, true);
    lane_pool_run(pool, &c);
    EXPECT(c.result.status == SHA1CRYPT_ELIMIT &&
               c.result.kind == SHA1CRYPT_KIND_LIMIT &&
               strstr(c.result.why, "above the ceiling") != NULL,
           "over the ceiling: status %d, \"%s\"", c.result.status,
           c.result.why);
    EXPECT(wiped(c.pw, c.pw_len + 1), "refused job: password not wiped");
    free(c.pw);
    EXPECT(lane_pool_batched(pool) == 0, "a lone job was counted as batched");
    lane_pool_destroy(pool);
}

/* A batch of long chains with a refusal and a short chain in it: both are
 * handed back while the long chains still run. */
enum { long_n = 3, early_n = long_n + 2, pending = -12345 };
static lane_job early[early_n];
static bool long_ran_on[early_n]; /* at the job's hand-back */

static void on_early(lane_job *j)
{
    bool running = true;
    for (size_t i = 0; i < long_n; ++i)
        running = running && early[i].result.status == pending;
    long_ran_on[j - early] = running;
}

static void test_handed_back_early(void)
{
    lane_pool *pool = lane_pool_create(1);
    if (pool == NULL) {
        EXPECT(0, "no pool");
        return;
    }
    if (lane_pool_width(pool) < early_n) {
        printf("lane pool: width %zu, no batch of %d to test\n",
               lane_pool_width(pool), early_n);
        lane_pool_destroy(pool);
        return;
    }
    static const char slow[] = "$sha1$4000000$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC";
    for (size_t i = 0; i < early_n; ++i) {
        lane_job *j = &early[i];
        job_init(j, LANE_VERIFY, good,
                 i < long_n ? slow : i == long_n ? "$sha1$5$abcd" : stored);
        j->result.status = pending;
        j->done = on_early;
        lane_pool_submit(pool, j, true);
    }
    lane_pool_run(pool, &early[0]); /* takes the others in its batch */
    for (size_t i = 1; i < early_n; ++i)
        EXPECT(lane_pool_withdraw(pool, &early[i]), "job %zu not run", i);
    EXPECT(lane_pool_batched(pool) == early_n, "%.0f jobs batched, not %d",
           lane_pool_batched(pool), early_n);
    EXPECT(early[long_n].result.status == SHA1CRYPT_EINVAL,
           "the malformed job: status %d", early[long_n].result.status);
    EXPECT(early[long_n + 1].result.status == SHA1CRYPT_OK,
           "the short job: status %d", early[long_n + 1].result.status);
    EXPECT(long_ran_on[long_n], "the refusal waited for the long chains");
    EXPECT(long_ran_on[long_n + 1], "the short chain waited for the long ones");
    for (size_t i = 0; i < early_n; ++i) {
        EXPECT(wiped(early[i].pw, early[i].pw_len + 1),
               "job %zu: password not wiped", i);
        free(early[i].pw);
    }
    lane_pool_destroy(pool);
}

int main(void)
{
    test_shared_batches();
    test_alone_and_withdrawn();
    test_handed_back_early();
    return failures == 0 ? 0 : 1;
}
