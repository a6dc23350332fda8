// SPDX-License-Identifier: MIT
// Many threads hashing at once through the reentrant API get what one
// thread gets. Run under ThreadSanitizer in CI.

#include <gtest/gtest.h>

#include <sha1crypt.h>
#include <sha1crypt.hpp>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// Derives a setting and a password from a job index, so that threads can recompute the same inputs
// without sharing them. One test compares eight threads' hashes with a table filled beforehand by
// a single thread; the other has each thread verify hashes it has just made under new salts.
// Results go into per-thread slots, read only after the joins.
std::string setting_for(int i)
{
    return "$sha1$" + std::to_string(50 + i % 7) + "$salt" + std::to_string(i) +
           "$";
}

std::string password_for(int i)
{
    // Index 0 gives the empty password; index 28 gives 28 times 'c'.
    return std::string(size_t(i % 90), char('a' + i % 26));
}

TEST(threads, hash_r_agrees_with_one_thread)
{
    constexpr int n = 64;
    std::vector<std::string> want(n);
    for (int i = 0; i < n; ++i) {
        char out[SHA1CRYPT_OUTPUT_SIZE];
        ASSERT_EQ(sha1crypt_hash_r(password_for(i).c_str(),
                                   setting_for(i).c_str(), out, sizeof out),
                  SHA1CRYPT_OK);
        want[size_t(i)] = out;
    }

    std::vector<std::vector<std::string>> got(8, std::vector<std::string>(n));
    std::vector<std::thread> pool;
    for (size_t t = 0; t < got.size(); ++t)
        pool.emplace_back([&, t] {
            for (int r = 0; r < n; ++r) {
                // Staggers the threads: thread 7 starts at index 35 and wraps past 63 to 0, still
                // covering all 64.
                const int i = (r + int(t) * 5) % n;
                char out[SHA1CRYPT_OUTPUT_SIZE];
                // A failed call leaves its slot empty, which the final comparison reports.
                if (sha1crypt_hash_r(password_for(i).c_str(),
                                     setting_for(i).c_str(), out,
                                     sizeof out) == SHA1CRYPT_OK)
                    got[t][size_t(i)] = out;
            }
        });
    for (auto &th : pool)
        th.join();
    for (const auto &g : got)
        EXPECT_EQ(g, want);
}

// The C++ interface, new salts and verification included.
TEST(threads, cpp_api_concurrent)
{
    // Int elements are separate objects; the packed bits of vector<bool> would race.
    std::vector<int> ok(8, 0);
    std::vector<std::thread> pool;
    for (size_t t = 0; t < ok.size(); ++t)
        pool.emplace_back([&, t] {
            for (int r = 0; r < 4; ++r) {
                const std::string pw = password_for(int(t) * 4 + r);
                const std::string h =
                    sha1crypt::hash(pw, sha1crypt::gensalt(200));
                if (sha1crypt::verify(pw, h) && !sha1crypt::verify(pw + "x", h))
                    ++ok[t];
            }
        });
    for (auto &th : pool)
        th.join();
    for (int o : ok)
        EXPECT_EQ(o, 4);
}

} // namespace

// Threads that ask for the batch width while the plan is being chosen wait
// for the choice: each gets the width the batches then run at. ctest runs
// each test in a fresh process, where the first of these calls makes the
// choice.
TEST(threads, batch_width_is_the_settled_one_for_every_thread)
{
    constexpr int n = 4;
    std::atomic<int> ready{0};
    size_t width[n] = {};
    std::vector<std::thread> pool;
    for (int t = 0; t < n; ++t)
        pool.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < n) {
            }
            width[t] = sha1crypt_batch_width();
        });
    for (auto &t : pool)
        t.join();
    const size_t settled = sha1crypt_batch_width();
    EXPECT_LE(settled, size_t(SHA1CRYPT_BATCH_WIDTH_MAX));
    for (int t = 0; t < n; ++t)
        EXPECT_EQ(width[t], settled) << "thread " << t;
}
