// SPDX-License-Identifier: MIT
// The batch calls: many independent jobs, several HMAC chains in flight at
// once on one core.
//
// Each job is checked and started exactly as the single call does it (the
// plan functions of crypt.h, then the first HMAC), and its chain then runs
// in a lane beside the chains of other jobs. All lanes advance together by
// the smallest number of iterations any of them has left; a lane whose
// chain ends is finished (its hash string written, or compared) and takes
// the next job, so that a batch of mixed counts keeps its lanes full.

#include <sha1crypt.h>

#include <cstring>

#include "chain_digest.h"
#include "crypt.h"
#include "hmac_sha1.h"
#include "sha1.h"
#include "wipe.h"

using namespace sha1crypt::detail;

namespace {

// As many lanes as the widest implementation runs at once.
constexpr size_t max_lanes = sha1_lanes_max;

// The chains in flight. The pad states and digests are key material; the
// holder of this struct wipes it.
struct lane_set {
    uint32_t ist[max_lanes][5];
    uint32_t ost[max_lanes][5];
    uint8_t md[max_lanes][20];
    uint32_t left[max_lanes]; // iterations still to run
    size_t job[max_lanes];
    hash_plan plan[max_lanes];

    // Moves lane from into lane to, which is done with.
    void move(size_t from, size_t to) noexcept
    {
        std::memcpy(ist[to], ist[from], sizeof ist[to]);
        std::memcpy(ost[to], ost[from], sizeof ost[to]);
        std::memcpy(md[to], md[from], sizeof md[to]);
        left[to] = left[from];
        job[to] = job[from];
        plan[to] = plan[from];
    }
};

// Starts the chain of pw under plan in lane i: the pad states and the
// first HMAC, over salt, prefix and count, as write_hash computes them.
void start_chain(const sha1_impl &impl, const char *pw, const hash_plan &plan,
                 lane_set &ls, size_t i) noexcept
{
    char msg[message_max];
    const size_t dl = put_message(msg, plan.count, plan.salt, plan.salt_len);
    const size_t pl =
        plan.pl == SHA1CRYPT_NUL_TERMINATED ? std::strlen(pw) : plan.pl;
    const hmac_sha1_key key(pw, pl, impl);
    key.mac(msg, dl, ls.md[i]);
    std::memcpy(ls.ist[i], key.inner_state(), sizeof ls.ist[i]);
    std::memcpy(ls.ost[i], key.outer_state(), sizeof ls.ost[i]);
    ls.left[i] = plan.count > 1 ? plan.count - 1 : 0;
    ls.plan[i] = plan;
}

// The jobs of sha1crypt_hash_batch.
struct hash_jobs {
    sha1crypt_hash_job *jobs;

    // Plans job j as sha1crypt_hash_r does; a refused job gets its status
    // and failure token here. True when the job is to be hashed.
    bool plan(size_t j, hash_plan &plan) const noexcept
    {
        sha1crypt_hash_job &job = jobs[j];
        const char *token = failure_token(job.setting);
        job.status = plan_hash_r(job.pw, job.setting, job.out, job.out_size,
                                 plan)
                         .status;
        if (job.status == SHA1CRYPT_OK)
            return true;
        write_failure(job.out, job.out_size, token);
        return false;
    }
    const char *password(size_t j) const noexcept { return jobs[j].pw; }

    // Writes the hash string of the finished chain of job j. Built apart
    // from out and copied, as sha1crypt_hash_r does: the setting, and so
    // the salt, may be the output's own memory.
    void finish(size_t j, const hash_plan &plan,
                const uint8_t md[20]) const noexcept
    {
        char res[SHA1CRYPT_OUTPUT_SIZE];
        put_hash(res, plan.count, plan.salt, plan.salt_len, md);
        std::memcpy(jobs[j].out, res, plan.len() + 1);
        wipe(res, sizeof res);
    }

    // Job j was stopped before its chain ended. Its setting is intact, as
    // nothing has been written to out since its plan.
    void cancel(size_t j) const noexcept
    {
        sha1crypt_hash_job &job = jobs[j];
        job.status = SHA1CRYPT_ECANCELED;
        write_failure(job.out, job.out_size, failure_token(job.setting));
    }
};

// The jobs of sha1crypt_verify_batch.
struct verify_jobs {
    sha1crypt_verify_job *jobs;
    uint32_t max_count;

    bool plan(size_t j, hash_plan &plan) const noexcept
    {
        sha1crypt_verify_job &job = jobs[j];
        job.status = plan_verify(job.pw, job.stored, max_count, plan).status;
        return job.status == SHA1CRYPT_OK;
    }
    const char *password(size_t j) const noexcept { return jobs[j].pw; }

    // Compares the recomputed string with the stored one in constant time.
    void finish(size_t j, const hash_plan &plan,
                const uint8_t md[20]) const noexcept
    {
        char res[SHA1CRYPT_OUTPUT_SIZE];
        put_hash(res, plan.count, plan.salt, plan.salt_len, md);
        jobs[j].status = compare_hash(res, plan, jobs[j].stored);
        wipe(res, sizeof res);
    }

    void cancel(size_t j) const noexcept
    {
        jobs[j].status = SHA1CRYPT_ECANCELED;
    }
};

// The items of sha1crypt_verify_batch_ex: as verify_jobs, with each
// item's verdict.
struct verify_items {
    sha1crypt_verify_item *items;
    uint32_t max_count;

    void answer(sha1crypt_verify_item &item, const refusal &r,
                const hash_plan *plan) const noexcept
    {
        item.status = r.status;
        item.reason = r.reason;
        fill_result(item.result, r, SHA1CRYPT_AS_STORED, item.stored, plan);
    }
    bool plan(size_t j, hash_plan &plan) const noexcept
    {
        sha1crypt_verify_item &item = items[j];
        plan = {};
        refusal r = check_string(item.pw, item.pw_len, SHA1CRYPT_AS_PASSWORD);
        if (!r.refused())
            r = check_string(item.stored, item.stored_len,
                             SHA1CRYPT_AS_STORED);
        if (!r.refused())
            r = plan_verify(item.pw, item.stored, max_count, plan);
        plan.pl = item.pw_len;
        if (!r.refused())
            return true;
        answer(item, r, &plan);
        return false;
    }
    const char *password(size_t j) const noexcept { return items[j].pw; }

    void finish(size_t j, const hash_plan &plan,
                const uint8_t md[20]) const noexcept
    {
        char res[SHA1CRYPT_OUTPUT_SIZE];
        put_hash(res, plan.count, plan.salt, plan.salt_len, md);
        const int status = compare_hash(res, plan, items[j].stored);
        wipe(res, sizeof res);
        answer(items[j], after_hashing(status, items[j].stored), &plan);
    }

    void cancel(size_t j) const noexcept
    {
        refusal r = refuse(SHA1CRYPT_WHY_STOPPED, SHA1CRYPT_ECANCELED);
        answer(items[j], r, nullptr);
    }
};

// The items of sha1crypt_hash_batch_ex: as hash_jobs, with each item's
// verdict; an item without a setting has a new one made in its output.
struct hash_items {
    sha1crypt_hash_item *items;
    const call_options &o;

    void answer(sha1crypt_hash_item &item, const refusal &r,
                const hash_plan *plan, const char *base) const noexcept
    {
        item.status = r.status;
        item.reason = r.reason;
        fill_result(item.result, r, SHA1CRYPT_AS_SETTING, base, plan);
    }
    bool plan(size_t j, hash_plan &plan) const noexcept
    {
        sha1crypt_hash_item &item = items[j];
        plan = {};
        const char *token = failure_token(item.setting);
        refusal r = check_string(item.pw, item.pw_len, SHA1CRYPT_AS_PASSWORD);
        if (!r.refused() && item.out == nullptr)
            r = refuse(SHA1CRYPT_WHY_ARGUMENT);
        if (!r.refused() && item.setting != nullptr)
            r = check_string(item.setting, item.setting_len,
                             SHA1CRYPT_AS_SETTING);
        const char *setting = item.setting;
        if (!r.refused() && setting == nullptr) {
            // Made in the item's output, which the hash string later
            // replaces, as a setting may be its own output buffer.
            r = make_setting(o.count, o.flags & SHA1CRYPT_COUNT_EXACT,
                             o.salt, o.salt_len, o.max_count, item.out,
                             item.out_size);
            setting = item.out;
        }
        if (!r.refused())
            r = plan_hash(setting, item.out_size, o.max_count,
                          (o.flags & SHA1CRYPT_SETTING_PREFIXED) != 0, true,
                          plan);
        plan.pl = item.pw_len;
        if (!r.refused())
            return true;
        write_failure(item.out, item.out_size, token);
        answer(item, r, item.setting != nullptr ? &plan : nullptr,
               item.setting);
        return false;
    }
    const char *password(size_t j) const noexcept { return items[j].pw; }

    void finish(size_t j, const hash_plan &plan,
                const uint8_t md[20]) const noexcept
    {
        sha1crypt_hash_item &item = items[j];
        char res[SHA1CRYPT_OUTPUT_SIZE];
        put_hash(res, plan.count, plan.salt, plan.salt_len, md);
        std::memcpy(item.out, res, plan.len() + 1);
        wipe(res, sizeof res);
        hash_plan written = plan;
        written.salt = item.out + magic_len + count_digits(plan.count) + 1;
        answer(item, {}, &written, item.out);
    }

    void cancel(size_t j) const noexcept
    {
        sha1crypt_hash_item &item = items[j];
        write_failure(item.out, item.out_size,
                      item.setting != nullptr ? failure_token(item.setting)
                                              : "*0");
        answer(item, refuse(SHA1CRYPT_WHY_STOPPED, SHA1CRYPT_ECANCELED),
               nullptr, nullptr);
    }
};

// The lanes a batch of n jobs runs on: the plan's width, or for a plan
// whose lanes come in sets, as few whole sets as take the jobs in the same
// number of passes: 64 jobs on three sets of 16 lanes run as two passes of
// 32, not one of 48 and one of 16.
size_t lanes_for(const sha1_impl &impl, size_t n) noexcept
{
    const size_t width = impl.chain_multi == nullptr ? 1 : impl.chain_lanes;
    if (impl.chain_set == 0 || n <= width)
        return width;
    const size_t passes = (n + width - 1) / width;
    const size_t per = (n + passes - 1) / passes;
    const size_t sets = (per + impl.chain_set - 1) / impl.chain_set;
    return sets * impl.chain_set < width ? sets * impl.chain_set : width;
}

// Runs every job of the batch on the implementation chosen for batches; false when the
// callback stopped it, every unfinished job then cancelled. Kept out of
// line so that the caller's wipe_stack() covers its frame: the lanes, and
// whatever the chain functions spilled below it.
template <class Jobs>
__attribute__((noinline)) bool run_batch(const Jobs &jobs, size_t n,
                                         const progress &pg) noexcept
{
    const sha1_impl &impl = sha1_batch_rechecked();
    static_assert(max_lanes >= sha1_lanes_max);
    const size_t width = lanes_for(impl, n);
    wiped<lane_set> lanes;
    lane_set &ls = lanes.v;
    size_t next = 0; // the next job to start
    size_t k = 0;    // lanes in flight, 0 to k - 1
    // Iterations run since the callback was last asked; a started job
    // counts as one. The callback is asked before anything is hashed.
    uint32_t since = SHA1CRYPT_PROGRESS_STEP;
    const auto poll = [&]() noexcept {
        if (pg.fn == nullptr || since < SHA1CRYPT_PROGRESS_STEP)
            return false;
        since = 0;
        return pg.stop();
    };
    bool stopped = false;
    for (;;) {
        // Finished lanes give their place to the last lane in flight. They
        // are finished before the callback is asked, so that a stop loses
        // no job whose chain has ended.
        for (size_t i = 0; i < k;) {
            if (ls.left[i] != 0) {
                ++i;
                continue;
            }
            jobs.finish(ls.job[i], ls.plan[i], ls.md[i]);
            if (i != k - 1)
                ls.move(k - 1, i);
            --k;
        }
        // Free lanes take the next jobs; a job of count 0 or 1 is done
        // with its first HMAC.
        while (k < width && next < n && !(stopped = poll())) {
            const size_t j = next++;
            hash_plan plan;
            if (!jobs.plan(j, plan))
                continue;
            ++since;
            start_chain(impl, jobs.password(j), plan, ls, k);
            ls.job[k] = j;
            if (ls.left[k] == 0)
                jobs.finish(j, plan, ls.md[k]);
            else
                ++k;
        }
        if (stopped || k == 0 || (stopped = poll()))
            break;

        uint32_t step = ls.left[0];
        for (size_t i = 1; i < k; ++i)
            step = ls.left[i] < step ? ls.left[i] : step;
        if (pg.fn != nullptr && step > SHA1CRYPT_PROGRESS_STEP)
            step = SHA1CRYPT_PROGRESS_STEP;
        if (k < impl.chain_multi_min || k == 1) {
            for (size_t i = 0; i < k; ++i)
                impl.chain(ls.ist[i], ls.ost[i], ls.md[i], step);
        } else {
            impl.chain_multi(ls.ist, ls.ost, ls.md, k, step);
        }
        for (size_t i = 0; i < k; ++i)
            ls.left[i] -= step;
        since += step;
    }
    if (!stopped)
        return true;
    for (size_t i = 0; i < k; ++i)
        jobs.cancel(ls.job[i]);
    for (; next < n; ++next)
        jobs.cancel(next);
    return false;
}

// The jobs of chain_digest_batch: planned by their caller, each chain's
// digest handed back raw.
struct digest_jobs {
    digest_job *jobs;

    bool plan(size_t j, hash_plan &plan) const noexcept
    {
        plan = jobs[j].plan;
        jobs[j].done = false;
        return true;
    }
    const char *password(size_t j) const noexcept { return jobs[j].pw; }

    void finish(size_t j, const hash_plan &, const uint8_t md[20]) const noexcept
    {
        std::memcpy(jobs[j].md, md, 20);
        jobs[j].done = true;
    }

    void cancel(size_t j) const noexcept { jobs[j].done = false; }
};

} // namespace

namespace sha1crypt::detail {

bool chain_digest_batch(digest_job *jobs, size_t n, const progress &pg) noexcept
{
    const bool done = n == 0 || run_batch(digest_jobs{jobs}, n, pg);
    wipe_stack();
    return done;
}

} // namespace sha1crypt::detail

extern "C" {

int sha1crypt_hash_batch(sha1crypt_hash_job *jobs, size_t n) noexcept
{
    return sha1crypt_hash_batch_progress(jobs, n, nullptr, nullptr);
}

int sha1crypt_verify_batch(sha1crypt_verify_job *jobs, size_t n) noexcept
{
    return sha1crypt_verify_batch_progress(jobs, n, UINT32_MAX, nullptr,
                                           nullptr);
}

int sha1crypt_verify_batch_max(sha1crypt_verify_job *jobs, size_t n,
                               uint32_t max_count) noexcept
{
    return sha1crypt_verify_batch_progress(jobs, n, max_count, nullptr,
                                           nullptr);
}

int sha1crypt_hash_batch_progress(sha1crypt_hash_job *jobs, size_t n,
                                  sha1crypt_progress_fn progress,
                                  void *arg) noexcept
{
    if (jobs == nullptr && n != 0)
        return SHA1CRYPT_EINVAL;
    if (n == 0)
        return SHA1CRYPT_OK;
    const bool done = run_batch(hash_jobs{jobs}, n, {progress, arg});
    wipe_stack();
    return done ? SHA1CRYPT_OK : SHA1CRYPT_ECANCELED;
}

int sha1crypt_verify_batch_progress(sha1crypt_verify_job *jobs, size_t n,
                                    uint32_t max_count,
                                    sha1crypt_progress_fn progress,
                                    void *arg) noexcept
{
    if (jobs == nullptr && n != 0)
        return SHA1CRYPT_EINVAL;
    if (n == 0)
        return SHA1CRYPT_OK;
    const bool done =
        run_batch(verify_jobs{jobs, max_count}, n, {progress, arg});
    wipe_stack();
    return done ? SHA1CRYPT_OK : SHA1CRYPT_ECANCELED;
}

int sha1crypt_verify_batch_ex(sha1crypt_verify_item *items, size_t n,
                              const sha1crypt_options *opt) noexcept
{
    call_options o;
    if ((items == nullptr && n != 0) || read_options(opt, o).refused())
        return SHA1CRYPT_EINVAL;
    if (n == 0)
        return SHA1CRYPT_OK;
    const bool done = run_batch(verify_items{items, o.max_count}, n, o.pg);
    wipe_stack();
    return done ? SHA1CRYPT_OK : SHA1CRYPT_ECANCELED;
}

int sha1crypt_hash_batch_ex(sha1crypt_hash_item *items, size_t n,
                            const sha1crypt_options *opt) noexcept
{
    call_options o;
    if ((items == nullptr && n != 0) || read_options(opt, o).refused())
        return SHA1CRYPT_EINVAL;
    if (n == 0)
        return SHA1CRYPT_OK;
    const bool done = run_batch(hash_items{items, o}, n, o.pg);
    wipe_stack();
    return done ? SHA1CRYPT_OK : SHA1CRYPT_ECANCELED;
}

} // extern "C"
