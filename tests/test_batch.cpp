// SPDX-License-Identifier: MIT
// The batch calls against the single ones, job by job, on every SHA-1 path
// of this CPU: random batches of 1 to 100 jobs with mixed counts (0, 1 and
// counts that end in different lanes at different times), valid and
// invalid settings and arguments. The single calls are run on the portable
// path, so that a fault of a fast path's multi-chain code cannot hide in
// the reference; they are checked against OpenSSL elsewhere.

#include <gtest/gtest.h>

#include <sha1crypt.h>
#include <sha1crypt.hpp>

#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "impl_support.h"
#include "sha1.h"

using namespace sha1crypt::detail;
using namespace impl_support;

namespace {

constexpr char alphabet[] =
    "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

class batch : public testing::TestWithParam<const sha1_impl *> {
protected:
    std::mt19937 rng{20260101};

    std::string text(size_t n, bool crypt_chars)
    {
        std::string s(n, '\0');
        for (auto &c : s)
            c = crypt_chars ? alphabet[rng() % 64] : char(1 + rng() % 255);
        return s;
    }

    // Mostly small counts, so that chains end at many different times;
    // now and then 0, 1 or a longer one.
    uint32_t count()
    {
        switch (rng() % 8) {
        case 0:
            return rng() % 2;
        case 1:
            return 150 + rng() % 150;
        default:
            return 2 + rng() % 40;
        }
    }

    // A setting of one of the kinds the single call takes or refuses. Bare
    // settings, whose counts are drawn for the default cost, are left to
    // their own test.
    std::string setting()
    {
        const std::string salt = text(1 + rng() % 20, true);
        switch (rng() % 10) {
        case 0:
            return "$sha1$" + std::to_string(count()); // no '$' after it
        case 1:
            return "$sha1$" + std::to_string(count()) + "$" +
                   text(SHA1CRYPT_SALT_MAX + 1, true) + "$";
        case 2: // refused, and its token is "*1"
            return "*0" + text(SHA1CRYPT_SALT_MAX + 1, true);
        case 3:
            return "$sha1$ +" + std::to_string(count()) + "$" + salt;
        default:
            return "$sha1$" + std::to_string(count()) + "$" + salt +
                   (rng() % 2 ? "$" : "");
        }
    }

    // The single call's result on the portable path.
    static std::pair<int, std::string> reference(const char *pw,
                                                 const char *setting,
                                                 bool null_out,
                                                 size_t out_size)
    {
        forced_impl f(&sha1_portable);
        std::vector<char> out(out_size + 1, 'x');
        const int rc = sha1crypt_hash_r(pw, setting,
                                        null_out ? nullptr : out.data(),
                                        out_size);
        return {rc, std::string(out.data(), out_size)};
    }
};

INSTANTIATE_TEST_SUITE_P(impl, batch, every_impl(), impl_name);

// The paths with a multi-chain function; those that run one chain at a
// time get no instance (rather than a skip that ctest would show without
// its reason), and a CPU with none of them no test.
std::vector<const sha1_impl *> multi_chain_impls()
{
    std::vector<const sha1_impl *> impls;
    for (const sha1_impl *impl : sha1_available())
        if (impl->chain_multi != nullptr)
            impls.push_back(impl);
    return impls;
}

class batch_multi : public batch {};
INSTANTIATE_TEST_SUITE_P(impl, batch_multi, testing::ValuesIn(multi_chain_impls()),
                         impl_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(batch_multi);

// The multi-chain function of each path against the portable chain, from
// arbitrary pad states, for every lane count it takes.
TEST_P(batch_multi, multi_chain_from_random_states)
{
    const sha1_impl &impl = *GetParam();
    for (int round = 0; round < 100; ++round) {
        const size_t k = 1 + rng() % impl.chain_lanes;
        const uint32_t n = round < 95 ? rng() % 50 : 1000 + rng() % 1000;
        uint32_t ist[sha1_lanes_max][5], ost[sha1_lanes_max][5];
        uint8_t md[sha1_lanes_max][20], want[sha1_lanes_max][20];
        for (size_t i = 0; i < k; ++i) {
            for (int w = 0; w < 5; ++w) {
                ist[i][w] = uint32_t(rng());
                ost[i][w] = uint32_t(rng());
            }
            for (auto &b : md[i])
                b = uint8_t(rng());
            std::memcpy(want[i], md[i], 20);
            hmac_chain_portable(ist[i], ost[i], want[i], n);
        }
        impl.chain_multi(ist, ost, md, k, n);
        for (size_t i = 0; i < k; ++i)
            ASSERT_EQ(hex(md[i], 20), hex(want[i], 20))
                << "round " << round << ", lane " << i << " of " << k
                << ", " << n << " iterations";
    }
}

TEST(batch_avx512, plans_run_or_skipped)
{
    expect_avx512_plans_or_skip();
}

TEST_P(batch, hash_jobs_match_hash_r)
{
    for (int round = 0; round < 30; ++round) {
        const size_t n = round == 0 ? 1 : 1 + rng() % 100;
        std::vector<std::string> pws(n), settings(n);
        std::vector<std::vector<char>> outs(n);
        std::vector<sha1crypt_hash_job> jobs(n);
        struct shape {
            bool null_pw, null_setting, null_out, in_place;
            size_t out_size;
        };
        std::vector<shape> shapes(n);
        for (size_t j = 0; j < n; ++j) {
            pws[j] = text(rng() % 80, false);
            settings[j] = setting();
            shape &s = shapes[j];
            const unsigned r = rng() % 20;
            s = {r == 0, r == 1, r == 2, r == 3 || r == 4,
                 r == 5 ? size_t(rng() % 60) : SHA1CRYPT_OUTPUT_SIZE};
            outs[j].assign(s.out_size + 1, 'x');
            if (s.in_place && settings[j].size() < s.out_size)
                std::memcpy(outs[j].data(), settings[j].c_str(),
                            settings[j].size() + 1);
            else
                s.in_place = false;
            jobs[j] = {s.null_pw ? nullptr : pws[j].c_str(),
                       s.null_setting ? nullptr
                       : s.in_place  ? outs[j].data()
                                     : settings[j].c_str(),
                       s.null_out ? nullptr : outs[j].data(), s.out_size,
                       12345};
        }
        {
            forced_impl f(GetParam());
            ASSERT_EQ(sha1crypt_hash_batch(jobs.data(), n), SHA1CRYPT_OK);
        }
        for (size_t j = 0; j < n; ++j) {
            const shape &s = shapes[j];
            const auto [rc, out] = reference(
                s.null_pw ? nullptr : pws[j].c_str(),
                s.null_setting ? nullptr : settings[j].c_str(), s.null_out,
                s.out_size);
            const std::string got(outs[j].data(), s.out_size);
            SCOPED_TRACE("round " + std::to_string(round) + ", job " +
                         std::to_string(j) + " of " + std::to_string(n) +
                         ", setting " + settings[j]);
            ASSERT_EQ(jobs[j].status, rc);
            ASSERT_EQ(outs[j][s.out_size], 'x') << "written past out_size";
            // Bytes past the hash string are not the call's to write.
            const size_t used = rc == SHA1CRYPT_OK
                                    ? std::strlen(out.c_str()) + 1
                                    : std::min<size_t>(s.out_size, 3);
            ASSERT_EQ(got.substr(0, used), out.substr(0, used));
        }
    }
}

TEST_P(batch, verify_jobs_match_verify)
{
    for (int round = 0; round < 30; ++round) {
        const size_t n = 1 + rng() % 100;
        std::vector<std::string> pws(n), stored(n);
        std::vector<sha1crypt_verify_job> jobs(n);
        for (size_t j = 0; j < n; ++j) {
            pws[j] = text(rng() % 80, false);
            const std::string setting = "$sha1$" + std::to_string(count()) +
                                        "$" + text(1 + rng() % 20, true) + "$";
            stored[j] = sha1crypt::hash(pws[j], setting);
            switch (rng() % 8) {
            case 0: // another password
                pws[j] += 'x';
                break;
            case 1: // a digest character changed
                stored[j].back() = stored[j].back() == 'a' ? 'b' : 'a';
                break;
            case 2: // not a complete hash string
                stored[j].pop_back();
                break;
            case 3: // a count no hash string carries
                stored[j] = "$sha1$0" + stored[j].substr(6);
                break;
            default:
                break;
            }
            const unsigned r = rng() % 30;
            jobs[j] = {r == 0 ? nullptr : pws[j].c_str(),
                       r == 1 ? nullptr : stored[j].c_str(), 12345};
        }
        {
            forced_impl f(GetParam());
            ASSERT_EQ(sha1crypt_verify_batch(jobs.data(), n), SHA1CRYPT_OK);
        }
        forced_impl f(&sha1_portable);
        for (size_t j = 0; j < n; ++j)
            ASSERT_EQ(jobs[j].status, sha1crypt_verify(jobs[j].pw,
                                                       jobs[j].stored))
                << "round " << round << ", job " << j << ": " << stored[j];
    }
}

// One long chain beside many short ones: the short jobs come and go in the
// other lanes while the long one runs, and every job still gets its own
// result.
TEST_P(batch, long_chain_among_short_ones)
{
    std::vector<uint32_t> counts = {3000, 0, 1, 2, 3};
    for (uint32_t c = 4; counts.size() < 40; c += 7)
        counts.push_back(c);
    counts.push_back(2999);
    const size_t n = counts.size();
    std::vector<std::string> settings(n);
    std::vector<std::vector<char>> outs(n, std::vector<char>(SHA1CRYPT_OUTPUT_SIZE));
    std::vector<sha1crypt_hash_job> jobs(n);
    for (size_t j = 0; j < n; ++j) {
        settings[j] = "$sha1$" + std::to_string(counts[j]) + "$salt" +
                      std::to_string(j) + "$";
        jobs[j] = {"password", settings[j].c_str(), outs[j].data(),
                   SHA1CRYPT_OUTPUT_SIZE, 12345};
    }
    {
        forced_impl f(GetParam());
        ASSERT_EQ(sha1crypt_hash_batch(jobs.data(), n), SHA1CRYPT_OK);
    }
    for (size_t j = 0; j < n; ++j) {
        ASSERT_EQ(jobs[j].status, SHA1CRYPT_OK) << settings[j];
        EXPECT_EQ(std::string(outs[j].data()),
                  reference("password", settings[j].c_str(), false,
                            SHA1CRYPT_OUTPUT_SIZE)
                      .second.c_str())
            << settings[j];
    }
}

// Chains longer than a step of the progress callback, among short ones:
// capped steps change no result, and a stop leaves the finished jobs'
// results and cancels the rest, on every path.
TEST_P(batch, progress_steps_and_stops)
{
    const uint32_t step = SHA1CRYPT_PROGRESS_STEP;
    const std::vector<uint32_t> counts = {5,        step + 2, 700, 2 * step,
                                          3,        step,     40,  step + 1,
                                          2 * step, 9,        1,   step - 1};
    const size_t n = counts.size();
    std::vector<std::string> settings(n), want(n);
    for (size_t j = 0; j < n; ++j) {
        settings[j] = "$sha1$" + std::to_string(counts[j]) + "$s" +
                      std::to_string(j) + "$";
        want[j] = reference("pw", settings[j].c_str(), false,
                            SHA1CRYPT_OUTPUT_SIZE)
                      .second.c_str();
    }
    struct stopper {
        unsigned calls = 0, stop_at = 0;
        static int fn(void *arg)
        {
            auto *s = static_cast<stopper *>(arg);
            return ++s->calls == s->stop_at ? 1 : 0;
        }
    };
    // A run that never stops counts the calls; then runs stopped at the
    // second call and at the last, which a path of many lanes makes the
    // same.
    unsigned calls = 0;
    for (unsigned stop_at : {0u, 2u, ~0u}) {
        if (stop_at == ~0u)
            stop_at = calls;
        std::vector<std::vector<char>> outs(
            n, std::vector<char>(SHA1CRYPT_OUTPUT_SIZE));
        std::vector<sha1crypt_hash_job> jobs(n);
        for (size_t j = 0; j < n; ++j)
            jobs[j] = {"pw", settings[j].c_str(), outs[j].data(),
                       SHA1CRYPT_OUTPUT_SIZE, 12345};
        stopper st{0, stop_at};
        int rc;
        {
            forced_impl f(GetParam());
            rc = sha1crypt_hash_batch_progress(jobs.data(), n, stopper::fn,
                                               &st);
        }
        if (stop_at == 0)
            calls = st.calls;
        EXPECT_EQ(rc, stop_at == 0 ? SHA1CRYPT_OK : SHA1CRYPT_ECANCELED);
        size_t done = 0;
        for (size_t j = 0; j < n; ++j) {
            SCOPED_TRACE(settings[j] + ", stop at call " +
                         std::to_string(stop_at));
            if (jobs[j].status == SHA1CRYPT_OK) {
                ++done;
                EXPECT_EQ(std::string(outs[j].data()), want[j]);
            } else {
                EXPECT_NE(stop_at, 0u);
                EXPECT_EQ(jobs[j].status, SHA1CRYPT_ECANCELED);
                EXPECT_STREQ(outs[j].data(), "*0");
            }
        }
        EXPECT_EQ(done == n, stop_at == 0);
        // The first job ends within the first step.
        EXPECT_EQ(jobs[0].status, SHA1CRYPT_OK);
    }
}

// A bare setting's count is drawn anew by each call, for the default
// cost: the batch's string carries a count in the default range, with the
// salt, and verifies. The jobs beside it finish long before it does.
TEST_P(batch, bare_setting_among_short_jobs)
{
    const char *settings[] = {"$sha1$3$ab$", "NaCl", "$sha1$0$cd",
                              "$sha1$40$ef$"};
    char outs[4][SHA1CRYPT_OUTPUT_SIZE];
    sha1crypt_hash_job jobs[4];
    for (int j = 0; j < 4; ++j)
        jobs[j] = {"pw", settings[j], outs[j], sizeof outs[j], 12345};
    {
        forced_impl f(GetParam());
        ASSERT_EQ(sha1crypt_hash_batch(jobs, 4), SHA1CRYPT_OK);
    }
    for (int j = 0; j < 4; ++j) {
        ASSERT_EQ(jobs[j].status, SHA1CRYPT_OK) << settings[j];
        if (j != 1) {
            EXPECT_EQ(std::string(outs[j]),
                      reference("pw", settings[j], false,
                                SHA1CRYPT_OUTPUT_SIZE)
                          .second.c_str());
        }
    }
    sha1crypt_info info;
    ASSERT_EQ(sha1crypt_parse(outs[1], &info), SHA1CRYPT_OK);
    EXPECT_GT(info.count, SHA1CRYPT_COUNT_DEFAULT / 4 * 3);
    EXPECT_LE(info.count, SHA1CRYPT_COUNT_DEFAULT);
    EXPECT_EQ(std::string(info.salt, info.salt_len), "NaCl");
    EXPECT_EQ(sha1crypt_verify("pw", outs[1]), SHA1CRYPT_OK);
}

// The C++ wrappers: each result is the single call's, a job whose string
// holds a NUL byte fails alone, and an empty batch gives an empty result.
TEST(batch_cpp, results_job_by_job)
{
    using namespace std::string_literals;
    const std::string pw_nul = "pass\0word"s, setting_nul = "$sha1$4$ab\0c$"s;
    const sha1crypt::hash_request requests[] = {
        {"password", "$sha1$5$NaCl$"},
        {"", "$sha1$0$salt"},
        {pw_nul, "$sha1$4$ab$"},
        {"password", setting_nul},
        {"password", "$sha1$9"},
        {"another", "$sha1$12$pepper$"},
    };
    const auto results = sha1crypt::hash_batch(requests);
    ASSERT_EQ(results.size(), std::size(requests));
    for (size_t i : {0, 1, 5}) {
        ASSERT_TRUE(results[i].ok()) << i;
        EXPECT_EQ(results[i].hash,
                  sha1crypt::hash(requests[i].password, requests[i].setting));
    }
    for (size_t i : {2, 3, 4}) {
        EXPECT_EQ(results[i].status, SHA1CRYPT_EINVAL) << i;
        EXPECT_EQ(results[i].hash, "") << i;
    }

    const sha1crypt::verify_request checks[] = {
        {"password", results[0].hash},
        {"Password", results[0].hash},
        {"", results[1].hash},
        {pw_nul, results[0].hash},
        {"another", results[5].hash},
        {"another", "$sha1$12$pepper$"},
    };
    const std::vector<bool> ok = sha1crypt::verify_batch(checks);
    EXPECT_EQ(ok, (std::vector<bool>{true, false, true, false, true, false}));

    EXPECT_TRUE(sha1crypt::hash_batch({}).empty());
    EXPECT_TRUE(sha1crypt::verify_batch({}).empty());
}

// Batches on several threads at once, on the detected path: each thread's
// lanes are its own.
TEST(batch_threads, concurrent_batches_match_hash_r)
{
    constexpr int threads = 4, n = 24;
    std::vector<std::string> want(threads * n), got(threads * n);
    std::vector<std::string> settings(threads * n);
    for (int i = 0; i < threads * n; ++i) {
        settings[i] = "$sha1$" + std::to_string(i % 37) + "$t" +
                      std::to_string(i) + "$";
        char out[SHA1CRYPT_OUTPUT_SIZE];
        ASSERT_EQ(sha1crypt_hash_r("pw", settings[i].c_str(), out,
                                   sizeof out),
                  SHA1CRYPT_OK);
        want[i] = out;
    }
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            char outs[n][SHA1CRYPT_OUTPUT_SIZE];
            sha1crypt_hash_job jobs[n];
            for (int j = 0; j < n; ++j)
                jobs[j] = {"pw", settings[t * n + j].c_str(), outs[j],
                           sizeof outs[j], 0};
            for (int round = 0; round < 5; ++round) {
                if (sha1crypt_hash_batch(jobs, n) != SHA1CRYPT_OK)
                    return;
                for (int j = 0; j < n; ++j)
                    got[t * n + j] = outs[j];
            }
        });
    for (auto &th : pool)
        th.join();
    EXPECT_EQ(got, want);
}

TEST(batch_arguments, null_and_empty_batches)
{
    EXPECT_EQ(sha1crypt_hash_batch(nullptr, 0), SHA1CRYPT_OK);
    EXPECT_EQ(sha1crypt_hash_batch(nullptr, 1), SHA1CRYPT_EINVAL);
    EXPECT_EQ(sha1crypt_verify_batch(nullptr, 0), SHA1CRYPT_OK);
    EXPECT_EQ(sha1crypt_verify_batch(nullptr, 3), SHA1CRYPT_EINVAL);
    // n = 0 touches no job.
    sha1crypt_hash_job h{"pw", "$sha1$5$salt$", nullptr, 0, 12345};
    sha1crypt_verify_job v{"pw", "$sha1$5$salt$", 12345};
    EXPECT_EQ(sha1crypt_hash_batch(&h, 0), SHA1CRYPT_OK);
    EXPECT_EQ(sha1crypt_verify_batch(&v, 0), SHA1CRYPT_OK);
    EXPECT_EQ(h.status, 12345);
    EXPECT_EQ(v.status, 12345);
}

} // namespace
