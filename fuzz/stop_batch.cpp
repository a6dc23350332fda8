// SPDX-License-Identifier: MIT
// Fuzz target: the stoppable batch calls, stopped at the K-th callback,
// and the batch ceiling, against the single calls job by job.
//
// Input: K (0: no stop), a ceiling byte, then up to 16 jobs of a count
// byte, a salt-length byte and a password up to a NUL. A count byte up to
// 64 is the count; one above 200 a ten-digit count (4000000000 and up),
// hashed only when the batch is stopped, so that the long counts beside
// 64-byte salts (the bound of the first HMAC's message) are reached
// cheaply; others are their value modulo 65. Each job verifies against a
// stored string of its count and salt (hashed for small counts, a made-up
// digest for long ones, every fourth one wrong, every fifth with a digest
// character outside the alphabet) and hashes under the setting of the same
// count and salt.
//
// sha1crypt_verify_batch_progress, sha1crypt_hash_batch_progress,
// sha1crypt_verify_batch_ex and sha1crypt_hash_batch_ex run with the stop,
// sha1crypt_verify_batch_max with the ceiling alone. Each job must get the
// single call's answer, or SHA1CRYPT_ECANCELED (with the failure token for
// a hash) once the batch was stopped, and a job whose count the stop
// leaves no room for must be cancelled; the call returns
// SHA1CRYPT_ECANCELED exactly when the callback stopped it.

#include <sha1crypt.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "setting_model.h"

using namespace fuzz_model;

namespace {

constexpr size_t max_jobs = 16;

struct job {
    uint32_t count;
    bool long_count;
    std::string pw, setting, stored;
};

struct stop {
    unsigned left;
    bool fired = false;
};

int stop_at(void *arg)
{
    stop *s = static_cast<stop *>(arg);
    if (s->left == 0 || --s->left != 0)
        return 0;
    s->fired = true;
    return 1;
}

std::vector<job> take(const uint8_t *data, size_t size, bool may_stop)
{
    std::vector<job> jobs;
    size_t i = 2;
    while (i < size && jobs.size() < max_jobs) {
        job j;
        const unsigned c = data[i++];
        const unsigned sl = i < size ? data[i++] : 0;
        j.long_count = c > 200 && may_stop;
        j.count = c <= 64 ? c : j.long_count ? 4000000000u + c : c % 65;
        size_t n = 0;
        while (i + n < size && data[i + n] != 0)
            ++n;
        j.pw.assign(reinterpret_cast<const char *>(data) + i, n);
        i += n + 1;
        const std::string salt(1 + sl % SHA1CRYPT_STORED_SALT_MAX,
                               alphabet[(sl * 7) % 64]);
        j.setting = "$sha1$" + std::to_string(j.count) + "$" + salt + "$";
        char out[SHA1CRYPT_OUTPUT_SIZE];
        if (!j.long_count &&
            sha1crypt_hash_r(j.pw.c_str(), j.setting.c_str(), out,
                             sizeof out) == SHA1CRYPT_OK)
            j.stored = out;
        else
            j.stored = j.setting + std::string(SHA1CRYPT_DIGEST_CHARS, 'A');
        if (jobs.size() % 4 == 3)
            j.stored.back() = j.stored.back() == 'B' ? 'C' : 'B';
        if (jobs.size() % 5 == 4)
            j.stored.back() = '!'; // told after hashing, as alone

        jobs.push_back(std::move(j));
    }
    return jobs;
}

// The single call's answer for job j, or no_single when it would hash a
// long count (the batch must then cancel it).
constexpr int no_single = INT32_MIN;

int single_verify(const job &j, uint32_t ceiling)
{
    if (j.long_count) {
        // Refused before any hashing, or never done.
        const int rc = sha1crypt_explain(j.stored.c_str(), j.stored.size(),
                                         SHA1CRYPT_AS_STORED, ceiling,
                                         nullptr, nullptr, 0);
        return rc != SHA1CRYPT_OK ? rc : no_single;
    }
    return sha1crypt_verify_max(j.pw.c_str(), j.stored.c_str(), ceiling);
}

void check_job(int got, int single, bool stopped)
{
    if (single == no_single)
        FUZZ_CHECK(got == SHA1CRYPT_ECANCELED);
    else
        FUZZ_CHECK(got == single || (stopped && got == SHA1CRYPT_ECANCELED));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const unsigned k = size > 0 ? data[0] % 8 : 0;
    const uint32_t ceiling =
        size > 1 ? (data[1] == 255 ? SHA1CRYPT_NO_CEILING : data[1] % 70) : 0;
    const std::vector<job> jobs = take(data, size, k != 0);
    const size_t n = jobs.size();
    std::vector<int> verify_single(n), hash_single(n);
    std::vector<std::string> hash_out(n);
    for (size_t i = 0; i < n; ++i) {
        verify_single[i] = single_verify(jobs[i], ceiling);
        if (jobs[i].long_count) {
            const int rc = sha1crypt_explain(
                jobs[i].setting.c_str(), jobs[i].setting.size(),
                SHA1CRYPT_AS_SETTING, SHA1CRYPT_NO_CEILING, nullptr, nullptr,
                0);
            hash_single[i] = rc != SHA1CRYPT_OK ? rc : no_single;
            continue;
        }
        char out[SHA1CRYPT_OUTPUT_SIZE];
        hash_single[i] = sha1crypt_hash_r(jobs[i].pw.c_str(),
                                          jobs[i].setting.c_str(), out,
                                          sizeof out);
        hash_out[i] = out;
    }

    // The old batch calls, stopped at K.
    {
        std::vector<sha1crypt_verify_job> v(n);
        for (size_t i = 0; i < n; ++i)
            v[i] = {jobs[i].pw.c_str(), jobs[i].stored.c_str(), 99};
        stop s{k};
        const int rc = sha1crypt_verify_batch_progress(
            v.data(), n, ceiling, k != 0 ? stop_at : nullptr, &s);
        FUZZ_CHECK(rc == (s.fired ? SHA1CRYPT_ECANCELED : SHA1CRYPT_OK));
        for (size_t i = 0; i < n; ++i)
            check_job(v[i].status, verify_single[i], s.fired);
    }
    {
        std::vector<sha1crypt_hash_job> h(n);
        std::vector<std::string> outs(n, std::string(SHA1CRYPT_OUTPUT_SIZE, 'x'));
        for (size_t i = 0; i < n; ++i)
            h[i] = {jobs[i].pw.c_str(), jobs[i].setting.c_str(),
                    outs[i].data(), outs[i].size(), 99};
        stop s{k};
        const int rc = sha1crypt_hash_batch_progress(
            h.data(), n, k != 0 ? stop_at : nullptr, &s);
        FUZZ_CHECK(rc == (s.fired ? SHA1CRYPT_ECANCELED : SHA1CRYPT_OK));
        for (size_t i = 0; i < n; ++i) {
            check_job(h[i].status, hash_single[i], s.fired);
            if (h[i].status == SHA1CRYPT_OK)
                FUZZ_CHECK(hash_out[i] == outs[i].c_str());
            else
                FUZZ_CHECK(std::strcmp(outs[i].c_str(), "*0") == 0);
        }
    }

    // The per-item calls, with each item's verdict.
    {
        std::vector<sha1crypt_verify_item> v(n);
        std::vector<sha1crypt_result> res(n);
        for (size_t i = 0; i < n; ++i)
            v[i] = {jobs[i].pw.c_str(),     jobs[i].pw.size(),
                    jobs[i].stored.c_str(), jobs[i].stored.size(),
                    &res[i],                99,
                    99};
        stop s{k};
        sha1crypt_options o = SHA1CRYPT_OPTIONS_INIT;
        o.max_count = ceiling;
        o.progress = k != 0 ? stop_at : nullptr;
        o.progress_arg = &s;
        const int rc = sha1crypt_verify_batch_ex(v.data(), n, &o);
        FUZZ_CHECK(rc == (s.fired ? SHA1CRYPT_ECANCELED : SHA1CRYPT_OK));
        for (size_t i = 0; i < n; ++i) {
            check_job(v[i].status, verify_single[i], s.fired);
            FUZZ_CHECK(res[i].status == v[i].status &&
                       res[i].reason == v[i].reason);
            if (v[i].status == SHA1CRYPT_ECANCELED) {
                FUZZ_CHECK(v[i].reason == SHA1CRYPT_WHY_STOPPED);
                continue;
            }
            // The single call's verdict, word for word.
            sha1crypt_options one = SHA1CRYPT_OPTIONS_INIT;
            one.max_count = ceiling;
            sha1crypt_result r;
            FUZZ_CHECK(sha1crypt_verify_ex(jobs[i].pw.c_str(),
                                           jobs[i].pw.size(),
                                           jobs[i].stored.c_str(),
                                           jobs[i].stored.size(), &one,
                                           &r) == res[i].status);
            FUZZ_CHECK(r.status == res[i].status && r.reason == res[i].reason);
            FUZZ_CHECK(std::strcmp(r.why, res[i].why) == 0);
            FUZZ_CHECK(r.count == res[i].count && r.salt_len == res[i].salt_len);
        }
    }
    {
        std::vector<sha1crypt_hash_item> h(n);
        std::vector<sha1crypt_result> res(n);
        std::vector<std::string> outs(n, std::string(SHA1CRYPT_OUTPUT_SIZE, 'x'));
        for (size_t i = 0; i < n; ++i)
            h[i] = {jobs[i].pw.c_str(), jobs[i].pw.size(),
                    jobs[i].setting.c_str(), jobs[i].setting.size(),
                    outs[i].data(), outs[i].size(), &res[i], 99, 99};
        stop s{k};
        sha1crypt_options o = SHA1CRYPT_OPTIONS_INIT;
        o.max_count = SHA1CRYPT_NO_CEILING;
        o.progress = k != 0 ? stop_at : nullptr;
        o.progress_arg = &s;
        const int rc = sha1crypt_hash_batch_ex(h.data(), n, &o);
        FUZZ_CHECK(rc == (s.fired ? SHA1CRYPT_ECANCELED : SHA1CRYPT_OK));
        for (size_t i = 0; i < n; ++i) {
            check_job(h[i].status, hash_single[i], s.fired);
            FUZZ_CHECK(res[i].status == h[i].status);
            if (h[i].status == SHA1CRYPT_OK) {
                FUZZ_CHECK(hash_out[i] == outs[i].c_str());
                FUZZ_CHECK(res[i].count == jobs[i].count);
            } else {
                FUZZ_CHECK(std::strcmp(outs[i].c_str(), "*0") == 0);
            }
        }
    }

    // The ceiling alone, without a stop: long counts are refused by it.
    {
        const uint32_t c = ceiling < 65 ? ceiling : 64;
        std::vector<sha1crypt_verify_job> v(n);
        for (size_t i = 0; i < n; ++i)
            v[i] = {jobs[i].pw.c_str(), jobs[i].stored.c_str(), 99};
        FUZZ_CHECK(sha1crypt_verify_batch_max(v.data(), n, c) == SHA1CRYPT_OK);
        for (size_t i = 0; i < n; ++i)
            FUZZ_CHECK(v[i].status == single_verify(jobs[i], c));
    }
    return 0;
}
