// SPDX-License-Identifier: MIT
// Helpers for tests that run on every SHA-1 implementation of this CPU.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

#include "sha1.h"

namespace sha1crypt::detail {

// Prints a test parameter as its implementation's name rather than as a
// pointer; GoogleTest finds it by argument-dependent lookup.
inline void PrintTo(const sha1_impl *impl, std::ostream *os)
{
    *os << (impl != nullptr ? impl->name : "(none)");
}

} // namespace sha1crypt::detail

namespace impl_support {

using sha1crypt::detail::sha1_impl;

// Every implementation this CPU can run, as test parameters.
inline auto every_impl()
{
    const auto impls = sha1crypt::detail::sha1_available();
    return testing::ValuesIn(impls.begin(), impls.end());
}

// Names each instance of a parameterised test after its implementation.
inline std::string
impl_name(const testing::TestParamInfo<const sha1_impl *> &info)
{
    return info.param->name;
}

// Makes impl the active implementation while in scope.
struct forced_impl {
    explicit forced_impl(const sha1_impl *impl)
    {
        sha1crypt::detail::sha1_force(impl);
    }
    ~forced_impl() { sha1crypt::detail::sha1_force(nullptr); }
    forced_impl(const forced_impl &) = delete;
    forced_impl &operator=(const forced_impl &) = delete;
};

// The AVX-512 batch plans, by name: the tests above run each where the CPU
// has it, as every usable implementation is a parameter; those whose
// single chains are the avx2 path's run wherever AVX-512 does, SHA
// extensions or not. Elsewhere this skips, saying why, so that a run's
// output shows what it left out.
inline void expect_avx512_plans_or_skip()
{
#if defined(__x86_64__)
    const char *const with_sha_ni[] = {"avx512_1x16", "avx512_2x16",
                                       "avx512_3x16", "avx512_2x8"};
    const char *const with_avx2[] = {"avx512_1x16_avx2", "avx512_2x16_avx2",
                                     "avx512_3x16_avx2", "avx512_2x8_avx2"};
    size_t sha_ni = 0, found_sha_ni = 0, found_avx2 = 0;
    for (const sha1_impl *impl : sha1crypt::detail::sha1_available()) {
        const std::string name = impl->name;
        sha_ni += name == "sha_ni";
        for (const char *n : with_sha_ni)
            found_sha_ni += name == n;
        for (const char *n : with_avx2)
            found_avx2 += name == n;
    }
    if (found_sha_ni + found_avx2 == 0)
        GTEST_SKIP() << "the AVX-512 batch plans need AVX512F, AVX512VL, "
                        "the OS's ZMM and opmask state and AVX2, which this "
                        "CPU or OS lacks: not run";
    EXPECT_EQ(found_avx2, std::size(with_avx2)) << "some AVX-512 plans missing";
    EXPECT_EQ(found_sha_ni, sha_ni != 0 ? std::size(with_sha_ni) : 0)
        << "AVX-512 plans with SHA-NI single chains missing or extra";
#else
    GTEST_SKIP() << "the AVX-512 batch plans are x86-64 only";
#endif
}

inline std::string hex(const uint8_t *p, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

} // namespace impl_support
