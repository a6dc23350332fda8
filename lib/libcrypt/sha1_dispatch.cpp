// SPDX-License-Identifier: MIT
// Choice of the SHA-1 implementation for this CPU, made once per process.

#include <array>
#include <atomic>

#include "sha1.h"

#if defined(SHA1CRYPT_HAVE_SHA1_X86) || defined(SHA1CRYPT_HAVE_SHA1_X86_SIMD)
#include <cpuid.h>
#endif
#if defined(SHA1CRYPT_HAVE_SHA1_ARMV8)
#include <sys/auxv.h>
#ifndef HWCAP_SHA1
#define HWCAP_SHA1 (1ul << 5)
#endif
#endif

namespace sha1crypt::detail {
namespace {

#if defined(SHA1CRYPT_HAVE_SHA1_X86) || defined(SHA1CRYPT_HAVE_SHA1_X86_SIMD)
struct cpuid_regs {
    unsigned a = 0, b = 0, c = 0, d = 0;
};

// CPUID leaf n, subleaf 0; all zero where the CPU lacks the leaf.
cpuid_regs leaf(unsigned n) noexcept
{
    cpuid_regs r;
    if (__get_cpuid_count(n, 0, &r.a, &r.b, &r.c, &r.d) == 0)
        r = {};
    return r;
}
#endif

#if defined(SHA1CRYPT_HAVE_SHA1_X86)
// CPUID.1:ECX.SSSE3[9], CPUID.1:ECX.SSE4_1[19], CPUID.(7,0):EBX.SHA[29].
bool cpu_has_sha_ni() noexcept
{
    const cpuid_regs l1 = leaf(1), l7 = leaf(7);
    return (l1.c & bit_SSSE3) != 0 && (l1.c & bit_SSE4_1) != 0 &&
           (l7.b & bit_SHA) != 0;
}
#endif

#if defined(SHA1CRYPT_HAVE_SHA1_X86_SIMD)
// CPUID.1:ECX.SSSE3[9].
bool cpu_has_ssse3() noexcept
{
    return (leaf(1).c & bit_SSSE3) != 0;
}

// CPUID.1:ECX.OSXSAVE[27] and AVX[28]; XCR0 with the SSE and AVX state
// enabled by the OS (bits 1 and 2), read with XGETBV only once OSXSAVE says
// that it exists; CPUID.(7,0):EBX.AVX2[5], BMI1[3], BMI2[8].
bool cpu_has_avx2_bmi2() noexcept
{
    const cpuid_regs l1 = leaf(1), l7 = leaf(7);
    if ((l1.c & bit_OSXSAVE) == 0 || (l1.c & bit_AVX) == 0)
        return false;
    unsigned xcr0_lo, xcr0_hi;
    __asm__("xgetbv" : "=a"(xcr0_lo), "=d"(xcr0_hi) : "c"(0));
    (void)xcr0_hi;
    if ((xcr0_lo & 6) != 6)
        return false;
    return (l7.b & bit_AVX2) != 0 && (l7.b & bit_BMI) != 0 &&
           (l7.b & bit_BMI2) != 0;
}
#endif

#if defined(SHA1CRYPT_HAVE_SHA1_ARMV8)
bool cpu_has_armv8_sha1() noexcept
{
    return (getauxval(AT_HWCAP) & HWCAP_SHA1) != 0;
}
#endif

bool always() noexcept
{
    return true;
}

// Every implementation built for this architecture, slowest first, the
// portable one first of all, each with the test of the CPU features it
// needs; any subset of the others may be usable (a CPU may have the SHA
// extensions without AVX2).
struct candidate {
    const sha1_impl *impl;
    bool (*usable)() noexcept;
};

constexpr candidate all_impls[] = {
    {&sha1_portable, always},
#if defined(SHA1CRYPT_HAVE_SHA1_X86_SIMD)
    {&sha1_x86_ssse3, cpu_has_ssse3},
    {&sha1_x86_avx2, cpu_has_avx2_bmi2},
#endif
#if defined(SHA1CRYPT_HAVE_SHA1_X86)
    {&sha1_x86, cpu_has_sha_ni},
#endif
#if defined(SHA1CRYPT_HAVE_SHA1_ARMV8)
    {&sha1_armv8, cpu_has_armv8_sha1},
#endif
};
constexpr size_t impl_count = std::size(all_impls);

// For each subset of all_impls (bit i for all_impls[i]) the list of its
// implementations in the order above, so that the last entry is the
// fastest. Built at compile time, so that sha1_available() hands out
// storage that no thread ever writes.
struct impl_list {
    const sha1_impl *impls[impl_count];
    size_t n;
};

constexpr std::array<impl_list, size_t(1) << impl_count> lists = [] {
    std::array<impl_list, size_t(1) << impl_count> r{};
    for (size_t mask = 0; mask < r.size(); ++mask)
        for (size_t i = 0; i < impl_count; ++i)
            if ((mask >> i & 1) != 0)
                r[mask].impls[r[mask].n++] = all_impls[i].impl;
    return r;
}();

// The subset of all_impls this CPU runs, as a mask into lists; the
// portable implementation is always in it.
size_t detect() noexcept
{
    size_t mask = 0;
    for (size_t i = 0; i < impl_count; ++i)
        if (all_impls[i].usable())
            mask |= size_t(1) << i;
    return mask;
}

// The detected mask, 0 until detection has run (the portable bit is always
// set). Detection is idempotent, so threads that race on the first call
// store the same value; an atomic rather than a guarded static keeps the
// archive free of the C++ runtime.
std::atomic<size_t> detected{0};

const impl_list &usable() noexcept
{
    size_t mask = detected.load(std::memory_order_relaxed);
    if (mask == 0) {
        mask = detect();
        detected.store(mask, std::memory_order_relaxed);
    }
    return lists[mask];
}

std::atomic<const sha1_impl *> forced{nullptr};

} // namespace

std::span<const sha1_impl *const> sha1_available() noexcept
{
    const impl_list &l = usable();
    return {l.impls, l.n};
}

const sha1_impl &sha1_active() noexcept
{
    if (const sha1_impl *f = forced.load(std::memory_order_relaxed))
        return *f;
    const impl_list &l = usable();
    return *l.impls[l.n - 1];
}

void sha1_force(const sha1_impl *impl) noexcept
{
    forced.store(impl, std::memory_order_relaxed);
}

} // namespace sha1crypt::detail
