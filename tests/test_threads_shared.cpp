// SPDX-License-Identifier: MIT
// The C++ interface used by many threads at once on shared inputs: the
// first hash of the process (SHA-1 implementation chosen on first use),
// one stored hash read by all, failures thrown concurrently. Every thread
// must get what one thread alone gets. Run under ThreadSanitizer in CI.

#include <gtest/gtest.h>

#include <sha1crypt.hpp>

#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace {

// Known answers from vectors/scheme_vectors.inc (Python's hmac).
const std::string password = "password";
const std::string stored = "$sha1$24680$abcd$3wFP81Lry5jOiNmYt6Kd9B/MhZSC";

struct outcome {
    bool hashed = false, verified = false, rejected = false, parsed = false,
         policy = false, fresh = false, errors = false;
};

outcome work(int t)
{
    outcome o;
    o.hashed = sha1crypt::hash(password, stored) == stored;
    o.verified = sha1crypt::verify(password, stored) &&
                 !sha1crypt::verify(password + char('a' + t % 26), stored);
    o.rejected = !sha1crypt::verify(std::string("pass\0word", 9), stored) &&
                 !sha1crypt::verify(password, "$sha1$1$abcd$short");
    const auto info = sha1crypt::parse(stored);
    o.parsed = info && info->count == 24680 && info->salt == "abcd";
    o.policy = !sha1crypt::needs_rehash(stored, 24680, 4) &&
               sha1crypt::needs_rehash(stored, 24681, 4);
    const std::string mine = sha1crypt::hash(password, sha1crypt::gensalt(64));
    o.fresh = sha1crypt::verify(password, mine) && mine != stored;
    int thrown = 0;
    // A malformed count, and a salt one over the longest taken.
    for (const std::string &bad :
         {std::string("$sha1$x"), "$sha1$1$" + std::string(65, 'a')}) {
        try {
            (void)sha1crypt::hash(password, bad);
        } catch (const sha1crypt::error &e) {
            thrown += e.status() == SHA1CRYPT_EINVAL;
        }
    }
    try {
        (void)sha1crypt::needs_rehash("not a hash", 1);
    } catch (const sha1crypt::error &e) {
        thrown += e.status() == SHA1CRYPT_EINVAL;
    }
    o.errors = thrown == 3;
    return o;
}

TEST(threads_shared, first_use_shared_inputs_and_errors)
{
    constexpr int n = 16;
    std::vector<outcome> got(n);
    std::latch start(n);
    std::vector<std::thread> pool;
    for (int t = 0; t < n; ++t)
        pool.emplace_back([&, t] {
            start.arrive_and_wait(); // all begin together, before any hash
            got[size_t(t)] = work(t);
        });
    for (auto &th : pool)
        th.join();
    for (int t = 0; t < n; ++t) {
        const outcome &o = got[size_t(t)];
        EXPECT_TRUE(o.hashed && o.verified && o.rejected && o.parsed &&
                    o.policy && o.fresh && o.errors)
            << "thread " << t << ": " << o.hashed << o.verified << o.rejected
            << o.parsed << o.policy << o.fresh << o.errors;
    }
}

} // namespace
