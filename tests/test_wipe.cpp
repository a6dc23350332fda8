// SPDX-License-Identifier: MIT
// Secrets do not outlive a call. Each entry point runs in a thread whose
// stack is a buffer owned by the test; once the thread has ended, that
// buffer and the library's static storage are searched for anything
// derived from the password: its bytes, the blocks K0 ^ ipad and K0 ^ opad,
// the pad states and the digests of the HMAC chain (secret_scan.h). The
// thread's vector registers are searched too, read right after the call. This
// executable links the library's objects statically, so that every SHA-1
// implementation can be forced in turn, and with -z now, as the shared
// library is linked.

#include <gtest/gtest.h>

#include <sha1crypt.h>
#include <sha1crypt.hpp>

#include <string>

#include "crypt.h"
#include "secret_scan.h"
#include "impl_support.h"
#include "sha1.h"

using namespace sha1crypt::detail;
using namespace impl_support;
using namespace secret_scan;

namespace {

class wiped_after : public testing::TestWithParam<const sha1_impl *> {
protected:
    bytes stack_ = bytes(256 * 1024);
    vector_registers regs_;
};

INSTANTIATE_TEST_SUITE_P(impl, wiped_after, every_impl(), impl_name);

// Passwords shorter than a block, of exactly one, and longer (hashed to
// make K0), none holding a run that the search skips, nor four bytes of
// English that the library's sentences (public, left in the callers'
// result structs) hold too: "the " or " has" would be found in them.
const char *const passwords[] = {
    "Tr0ub4dor&3",
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ+-",
    ("q8#Zt!k2@Lw9$Vr4%Nb6^Jm1&Hc3*Gf5(Dx7)Sa0_Pe8+Ku2=Yi4~Ro6|Tl9;Wn1:Bz3<"
     "Cv5>Mq7?Fj0,Ug2.Xs4/Ak6Ed8Oh1Iy"),
};

// The test's own finder sees a copy that is left behind.
TEST_F(wiped_after, control_finds_an_unwiped_copy)
{
    const std::string pw = passwords[0];
    const needles n = secrets_of(pw, "salt", 3);
    run_on_stack(stack_, [&] {
        volatile char copy[32];
        for (size_t i = 0; i < pw.size(); ++i)
            copy[i] = pw[i];
        (void)copy[0];
    });
    EXPECT_NE(n.find_in(stack_.data(), stack_.size()), "");
}

TEST_P(wiped_after, every_entry_point)
{
    forced_impl f(GetParam());
    for (const char *p : passwords) {
        const std::string pw = p;
        const needles n = secrets_of(pw, "NaCl", 3);
        // A well-formed hash string whose count 5 is above a ceiling of 4.
        const std::string over_ceiling =
            "$sha1$5$NaCl$AAAAAAAAAAAAAAAAAAAAAAAAAAAA";

        struct call {
            const char *name;
            std::function<void()> run;
        } const calls[] = {
            {"__crypt_sha1",
             [&] {
                 ASSERT_NE(__crypt_sha1(pw.c_str(), "$sha1$3$NaCl$"),
                           nullptr);
             }},
            {"sha1crypt_hash_r",
             [&] {
                 char out[SHA1CRYPT_OUTPUT_SIZE];
                 ASSERT_EQ(sha1crypt_hash_r(pw.c_str(), "$sha1$3$NaCl$", out,
                                            sizeof out),
                           SHA1CRYPT_OK);
             }},
            {"sha1crypt_verify",
             [&] {
                 char out[SHA1CRYPT_OUTPUT_SIZE];
                 ASSERT_EQ(sha1crypt_hash_r(pw.c_str(), "$sha1$3$NaCl$", out,
                                            sizeof out),
                           SHA1CRYPT_OK);
                 ASSERT_EQ(sha1crypt_verify(pw.c_str(), out), SHA1CRYPT_OK);
                 ASSERT_EQ(sha1crypt_verify("other", out),
                           SHA1CRYPT_MISMATCH);
             }},
            // More jobs than any path has lanes, so that lanes are
            // refilled; one of count 0 and one of count 1 among them.
            {"sha1crypt_hash_batch",
             [&] {
                 constexpr int n = SHA1CRYPT_BATCH_WIDTH_MAX + 8;
                 char out[n][SHA1CRYPT_OUTPUT_SIZE];
                 sha1crypt_hash_job jobs[n];
                 for (int j = 0; j < n; ++j)
                     jobs[j] = {pw.c_str(),
                                j == 1   ? "$sha1$0$NaCl$"
                                : j == 3 ? "$sha1$1$NaCl$"
                                         : "$sha1$3$NaCl$",
                                out[j], sizeof out[j], 1};
                 ASSERT_EQ(sha1crypt_hash_batch(jobs, n), SHA1CRYPT_OK);
                 for (const auto &j : jobs)
                     ASSERT_EQ(j.status, SHA1CRYPT_OK);
             }},
            {"sha1crypt_verify_batch",
             [&] {
                 char out[SHA1CRYPT_OUTPUT_SIZE];
                 ASSERT_EQ(sha1crypt_hash_r(pw.c_str(), "$sha1$3$NaCl$", out,
                                            sizeof out),
                           SHA1CRYPT_OK);
                 sha1crypt_verify_job jobs[6];
                 for (int j = 0; j < 6; ++j)
                     jobs[j] = {j % 3 == 1 ? "other" : pw.c_str(), out, 1};
                 ASSERT_EQ(sha1crypt_verify_batch(jobs, 6), SHA1CRYPT_OK);
                 for (int j = 0; j < 6; ++j)
                     ASSERT_EQ(jobs[j].status, j % 3 == 1
                                                   ? SHA1CRYPT_MISMATCH
                                                   : SHA1CRYPT_OK);
             }},
            {"sha1crypt::hash_batch and verify_batch",
             [&] {
                 const sha1crypt::hash_request rq[] = {
                     {pw, "$sha1$3$NaCl$"}, {pw, "$sha1$3$NaCl$"}};
                 const auto h = sha1crypt::hash_batch(rq);
                 ASSERT_TRUE(h[0].ok() && h[1].ok());
                 const sha1crypt::verify_request vq[] = {{pw, h[0].hash},
                                                         {pw, h[1].hash}};
                 ASSERT_EQ(sha1crypt::verify_batch(vq),
                           (std::vector<bool>{true, true}));
             }},
            {"sha1crypt::hash and verify",
             [&] {
                 const std::string h = sha1crypt::hash(pw, "$sha1$3$NaCl$");
                 ASSERT_TRUE(sha1crypt::verify(pw, h));
             }},
            // Refused before any hashing: the copies of the password the
            // wrappers made are gone from the registers too.
            {"sha1crypt::verify and verify_status, refused",
             [&] {
                 ASSERT_FALSE(sha1crypt::verify(pw, "$sha1$3$NaCl$"));
                 ASSERT_FALSE(sha1crypt::verify(pw, over_ceiling, 4));
                 ASSERT_EQ(sha1crypt::verify_status(pw, over_ceiling, 4),
                           SHA1CRYPT_ELIMIT);
             }},
            {"sha1crypt::explain as a password",
             [&] {
                 ASSERT_FALSE(sha1crypt::explain(pw, SHA1CRYPT_AS_PASSWORD));
             }},
            {"sha1crypt::verify_ex, hash_ex and inspect",
             [&] {
                 const auto h = sha1crypt::hash_ex(pw, "$sha1$3$NaCl$");
                 ASSERT_TRUE(h.ok());
                 ASSERT_TRUE(sha1crypt::verify_ex(pw, h.hash).ok());
                 ASSERT_EQ(sha1crypt::verify_ex(pw, "$sha1$3$NaCl$").reason,
                           SHA1CRYPT_WHY_NO_DIGEST);
                 sha1crypt::options o;
                 o.max_count = 2;
                 ASSERT_EQ(sha1crypt::hash_ex(pw, "$sha1$3$NaCl$", o).status,
                           SHA1CRYPT_ELIMIT);
                 ASSERT_TRUE(sha1crypt::inspect(h.hash, 1).ok());
             }},
            {"sha1crypt_verify_ex and sha1crypt_hash_ex",
             [&] {
                 char out[SHA1CRYPT_OUTPUT_SIZE];
                 sha1crypt_result r;
                 ASSERT_EQ(sha1crypt_hash_ex(pw.c_str(), pw.size(),
                                             "$sha1$3$NaCl$",
                                             SHA1CRYPT_NUL_TERMINATED, out,
                                             sizeof out, nullptr, &r),
                           SHA1CRYPT_OK);
                 ASSERT_EQ(sha1crypt_verify_ex(pw.c_str(), pw.size(), out,
                                               SHA1CRYPT_NUL_TERMINATED,
                                               nullptr, &r),
                           SHA1CRYPT_OK);
                 ASSERT_EQ(sha1crypt_verify_ex(pw.c_str(), pw.size(),
                                               over_ceiling.c_str(),
                                               over_ceiling.size(), nullptr,
                                               &r),
                           SHA1CRYPT_MISMATCH);
                 sha1crypt_options o = SHA1CRYPT_OPTIONS_INIT;
                 o.max_count = 2;
                 ASSERT_EQ(sha1crypt_verify_ex(pw.c_str(), pw.size(),
                                               over_ceiling.c_str(),
                                               over_ceiling.size(), &o, &r),
                           SHA1CRYPT_ELIMIT);
             }},
            {"sha1crypt_verify_batch_ex and sha1crypt_hash_batch_ex",
             [&] {
                 constexpr int n = 40;
                 char out[n][SHA1CRYPT_OUTPUT_SIZE];
                 sha1crypt_result res[n];
                 sha1crypt_hash_item h[n];
                 sha1crypt_verify_item v[n];
                 for (int j = 0; j < n; ++j)
                     h[j] = {pw.c_str(), pw.size(),
                             j == 5 ? "$6$x$" : "$sha1$3$NaCl$",
                             SHA1CRYPT_NUL_TERMINATED, out[j], sizeof out[j],
                             &res[j], 1, 0};
                 ASSERT_EQ(sha1crypt_hash_batch_ex(h, n, nullptr),
                           SHA1CRYPT_OK);
                 for (int j = 0; j < n; ++j)
                     v[j] = {j % 3 == 1 ? "other" : pw.c_str(),
                             SHA1CRYPT_NUL_TERMINATED,
                             j == 5 ? "$sha1$3$NaCl$" : out[j],
                             SHA1CRYPT_NUL_TERMINATED, &res[j], 1, 0};
                 ASSERT_EQ(sha1crypt_verify_batch_ex(v, n, nullptr),
                           SHA1CRYPT_OK);
                 ASSERT_EQ(v[0].status, SHA1CRYPT_OK);
                 ASSERT_EQ(v[5].reason, SHA1CRYPT_WHY_NO_DIGEST);
             }},
        };
        for (const auto &c : calls) {
            run_on_stack(stack_, [&] {
                vector_registers::clear();
                c.run();
                regs_.read();
            });
            EXPECT_EQ(n.find_in(stack_.data(), stack_.size()), "")
                << c.name << ", password of " << pw.size() << " bytes";
            EXPECT_EQ(n.find_in(regs_.bytes, regs_.size), "")
                << c.name << ", vector registers, password of " << pw.size()
                << " bytes";
            // The library's static storage: the digest buffer is zero, the
            // result buffer holds the (public) hash string and nothing else
            // derived from the password. test_wipe_shared searches all of
            // the shared library's writable segments.
            for (uint8_t b : hmac_buf)
                ASSERT_EQ(b, 0) << c.name;
            EXPECT_EQ(n.find_in(reinterpret_cast<const uint8_t *>(passwd),
                                sizeof passwd),
                      "")
                << c.name;
        }
    }
}

#if defined(__x86_64__)
__attribute__((target("avx512f"))) void load_zmm20(const void *p)
{
    __asm__ volatile("vmovdqu32 (%0), %%zmm20" : : "r"(p) : "xmm20");
}

// The register reader sees a copy left behind: in zmm20, which vzeroall
// does not clear, where the CPU has AVX-512, else in xmm5.
TEST_F(wiped_after, control_finds_a_register_left_behind)
{
    const std::string pw = passwords[1];
    const needles n = secrets_of(pw, "salt", 3);
    vector_registers::clear();
    if (__builtin_cpu_supports("avx512f"))
        load_zmm20(pw.data());
    else
        __asm__ volatile("movdqu (%0), %%xmm5" : : "r"(pw.data()) : "xmm5");
    regs_.read();
    EXPECT_NE(n.find_in(regs_.bytes, regs_.size), "");
}
#endif

// Loads the 64 bytes at p into zmm16 to zmm31, where the C library's
// AVX-512 memcpy leaves the data it copies.
__attribute__((target("avx512f"))) void load_zmm16_to_31(const void *p)
{
#define SECRET_LOAD(i) "vmovdqu32 (%0), %%zmm" #i "\n\t"
    __asm__ volatile(SECRET_LOAD(16) SECRET_LOAD(17) SECRET_LOAD(18)
                         SECRET_LOAD(19) SECRET_LOAD(20) SECRET_LOAD(21)
                             SECRET_LOAD(22) SECRET_LOAD(23) SECRET_LOAD(24)
                                 SECRET_LOAD(25) SECRET_LOAD(26)
                                     SECRET_LOAD(27) SECRET_LOAD(28)
                                         SECRET_LOAD(29) SECRET_LOAD(30)
                                             SECRET_LOAD(31)
                     :
                     : "r"(p)
                     : "xmm16", "xmm17", "xmm18", "xmm19", "xmm20", "xmm21",
                       "xmm22", "xmm23", "xmm24", "xmm25", "xmm26", "xmm27",
                       "xmm28", "xmm29", "xmm30", "xmm31");
#undef SECRET_LOAD
}

// The C++ wrappers copy the password for the C calls; whichever registers
// the copy went through (the C library picks its memcpy by CPU), none
// holds it when a wrapper returns, refused or not. The registers a copy
// would use are loaded with the password first, as the copy leaves them.
TEST_F(wiped_after, cpp_wrappers_leave_no_copy_in_registers)
{
    if (!__builtin_cpu_supports("avx512f"))
        GTEST_SKIP() << "no AVX-512: the copies stay in registers that the "
                        "calls themselves overwrite";
    const std::string pw = passwords[0];
    const needles n = secrets_of(pw, "NaCl", 3);
    std::string seed = pw;
    seed.resize(64, '#');
    const std::string over = "$sha1$5$NaCl$AAAAAAAAAAAAAAAAAAAAAAAAAAAA";
    const std::string h = sha1crypt::hash(pw, "$sha1$3$NaCl$");
    struct call {
        const char *name;
        std::function<void()> run;
    } const calls[] = {
        {"verify, malformed",
         [&] { (void)sha1crypt::verify(pw, "$sha1$3$NaCl$"); }},
        {"verify, over the ceiling",
         [&] { (void)sha1crypt::verify(pw, over, 4); }},
        {"verify_status, over the ceiling",
         [&] { (void)sha1crypt::verify_status(pw, over, 4); }},
        {"verify, a match", [&] { (void)sha1crypt::verify(pw, h); }},
        {"explain as a password",
         [&] { (void)sha1crypt::explain(pw, SHA1CRYPT_AS_PASSWORD); }},
        {"verify_ex, refused",
         [&] { (void)sha1crypt::verify_ex(pw, "$sha1$3$NaCl$"); }},
        {"hash_ex, over the ceiling",
         [&] {
             sha1crypt::options o;
             o.max_count = 2;
             (void)sha1crypt::hash_ex(pw, "$sha1$3$NaCl$", o);
         }},
        {"hash, refused",
         [&] {
             try {
                 (void)sha1crypt::hash(pw, "$6$NaCl$");
             } catch (const sha1crypt::error &) {
             }
         }},
    };
    for (const auto &c : calls) {
        run_on_stack(stack_, [&] {
            vector_registers::clear();
            load_zmm16_to_31(seed.data());
            c.run();
            regs_.read();
        });
        EXPECT_EQ(n.find_in(regs_.bytes, regs_.size), "") << c.name;
    }
}

TEST(wiped_after_avx512, plans_run_or_skipped)
{
    expect_avx512_plans_or_skip();
}

// The chain functions themselves leave no pad state or digest in the
// vector registers: read right after the call, with every lane of a
// multi-chain function in use, and after a single chain. The portable
// chain is plain C++, whose registers the compiler chooses: the hasher's
// clear of the registers on return covers it (every_entry_point).
TEST_P(wiped_after, vector_registers_after_chains)
{
    const sha1_impl &impl = *GetParam();
    if (&impl == &sha1_portable)
        GTEST_SKIP() << "the portable chain leaves its registers to the "
                        "hasher's clear";
    for (const char *p : passwords) {
        const std::string pw = p;
        const uint32_t count = 3;
        const needles n = secrets_of(pw, "NaCl", count);
        // The pad states and first digest, from OpenSSL.
        bytes k0(pw.begin(), pw.end());
        if (k0.size() > 64)
            k0 = openssl_sha1(k0);
        k0.resize(64, 0);
        const bytes ist = chaining_value(k0 ^ 0x36),
                    ost = chaining_value(k0 ^ 0x5c);
        const std::string m = "NaCl$sha1$" + std::to_string(count);
        const bytes md0 = openssl_hmac(bytes(pw.begin(), pw.end()),
                                       bytes(m.begin(), m.end()));
        const size_t k = impl.chain_multi != nullptr ? impl.chain_lanes : 1;
        std::vector<uint32_t> is(5 * k), os(5 * k);
        std::vector<uint8_t> md(20 * k);
        for (size_t j = 0; j < k; ++j) {
            for (int i = 0; i < 5; ++i) {
                is[5 * j + i] = load_be32(ist.data() + 4 * i);
                os[5 * j + i] = load_be32(ost.data() + 4 * i);
            }
            std::copy(md0.begin(), md0.end(), md.begin() + 20 * j);
        }
        const auto *ip = reinterpret_cast<const uint32_t(*)[5]>(is.data());
        const auto *op = reinterpret_cast<const uint32_t(*)[5]>(os.data());
        auto *mp = reinterpret_cast<uint8_t(*)[20]>(md.data());
        run_on_stack(stack_, [&] {
            vector_registers::clear();
            if (impl.chain_multi != nullptr)
                impl.chain_multi(ip, op, mp, k, count - 1);
            else
                impl.chain(ip[0], op[0], mp[0], count - 1);
            regs_.read();
        });
        EXPECT_EQ(n.find_in(regs_.bytes, regs_.size), "")
            << impl.name << ", " << k << " chains, password of " << pw.size()
            << " bytes";
        EXPECT_EQ(hex(md.data() + 20 * (k - 1), 20),
                  hex(openssl_hmac(bytes(pw.begin(), pw.end()),
                                   openssl_hmac(bytes(pw.begin(), pw.end()),
                                                md0))
                          .data(),
                      20));
    }
}

// A chain stopped by its progress callback between two steps, in the
// single calls and a batch: nothing of it is left either.
TEST_P(wiped_after, stopped_chains)
{
    forced_impl f(GetParam());
    const uint32_t count = SHA1CRYPT_PROGRESS_STEP + 5;
    const std::string setting = "$sha1$" + std::to_string(count) + "$NaCl$";
    // Stops at its second call, after the first step of the chain.
    static const sha1crypt_progress_fn second = [](void *arg) {
        return ++*static_cast<int *>(arg) == 2 ? 1 : 0;
    };
    for (const char *p : passwords) {
        const std::string pw = p;
        // The chain stops after digest SHA1CRYPT_PROGRESS_STEP, among the
        // last eight.
        const needles n = secrets_of(pw, "NaCl", count, 8);
        const std::function<void()> calls[] = {
            [&] {
                int c = 0;
                char out[SHA1CRYPT_OUTPUT_SIZE];
                ASSERT_EQ(sha1crypt_hash_progress(pw.c_str(), setting.c_str(),
                                                  out, sizeof out, second, &c),
                          SHA1CRYPT_ECANCELED);
            },
            [&] {
                int c = 0;
                sha1crypt_hash_job jobs[6];
                char out[6][SHA1CRYPT_OUTPUT_SIZE];
                for (int j = 0; j < 6; ++j)
                    jobs[j] = {pw.c_str(), setting.c_str(), out[j],
                               sizeof out[j], 1};
                ASSERT_EQ(sha1crypt_hash_batch_progress(jobs, 6, second, &c),
                          SHA1CRYPT_ECANCELED);
            },
        };
        for (const auto &call : calls) {
            run_on_stack(stack_, call);
            EXPECT_EQ(n.find_in(stack_.data(), stack_.size()), "")
                << "password of " << pw.size() << " bytes";
            for (uint8_t b : hmac_buf)
                ASSERT_EQ(b, 0);
        }
    }
}

} // namespace
