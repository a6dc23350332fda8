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

// Every fast implementation built for this architecture, slowest first;
// each is usable only where the CPU has the features it needs, and any
// subset of them may be (a CPU may have the SHA extensions without AVX2).
constexpr const sha1_impl *fast_impls[] = {
#if defined(SHA1CRYPT_HAVE_SHA1_X86_SIMD)
    &sha1_x86_ssse3,
    &sha1_x86_avx2,
#endif
#if defined(SHA1CRYPT_HAVE_SHA1_X86)
    &sha1_x86,
#endif
#if defined(SHA1CRYPT_HAVE_SHA1_ARMV8)
    &sha1_armv8,
#endif
};
constexpr size_t fast_count = std::size(fast_impls);

// For each subset of fast_impls (bit i for fast_impls[i]) the usable list:
// portable first, then the subset in the order above, so that the last
// entry is the fastest. Built at compile time, so that sha1_available()
// hands out storage that no thread ever writes.
struct impl_list {
    const sha1_impl *impls[fast_count + 1];
    size_t n;
};

constexpr std::array<impl_list, size_t(1) << fast_count> lists = [] {
    std::array<impl_list, size_t(1) << fast_count> r{};
    for (size_t mask = 0; mask < r.size(); ++mask) {
        r[mask].impls[r[mask].n++] = &sha1_portable;
        for (size_t i = 0; i < fast_count; ++i)
            if ((mask >> i & 1) != 0)
                r[mask].impls[r[mask].n++] = fast_impls[i];
    }
    return r;
}();

#if defined(SHA1CRYPT_HAVE_SHA1_X86) || defined(SHA1CRYPT_HAVE_SHA1_X86_SIMD)
struct cpuid_regs {
    unsigned a = 0, b = 0, c = 0, d = 0;
};

// CPUID leaf n, subleaf 0; all zero where the CPU lacks the leaf.
cpuid_regs leaf(unsigned n)
{
    cpuid_regs r;
    if (__get_cpuid_count(n, 0, &r.a, &r.b, &r.c, &r.d) == 0)
        r = {};
    return r;
}
#endif

#if defined(SHA1CRYPT_HAVE_SHA1_X86)
// CPUID.1:ECX.SSSE3[9], CPUID.1:ECX.SSE4_1[19], CPUID.(7,0):EBX.SHA[29].
bool cpu_has_sha_ni(const cpuid_regs &l1, const cpuid_regs &l7) noexcept
{
    return (l1.c & bit_SSSE3) != 0 && (l1.c & bit_SSE4_1) != 0 &&
           (l7.b & bit_SHA) != 0;
}
#endif

#if defined(SHA1CRYPT_HAVE_SHA1_X86_SIMD)
// CPUID.1:ECX.OSXSAVE[27] and AVX[28]; XCR0 with the SSE and AVX state
// enabled by the OS (bits 1 and 2), read with XGETBV only once OSXSAVE says
// that it exists; CPUID.(7,0):EBX.AVX2[5], BMI1[3], BMI2[8].
bool cpu_has_avx2_bmi2(const cpuid_regs &l1, const cpuid_regs &l7) noexcept
{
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

// The subset of fast_impls this CPU runs, as a mask into lists.
size_t detect() noexcept
{
    size_t mask = 0;
    [[maybe_unused]] size_t bit = 1;
#if defined(SHA1CRYPT_HAVE_SHA1_X86) || defined(SHA1CRYPT_HAVE_SHA1_X86_SIMD)
    const cpuid_regs l1 = leaf(1);
    const cpuid_regs l7 = leaf(7);
#endif
#if defined(SHA1CRYPT_HAVE_SHA1_X86_SIMD)
    // CPUID.1:ECX.SSSE3[9]
    if ((l1.c & bit_SSSE3) != 0)
        mask |= bit;
    bit <<= 1;
    if (cpu_has_avx2_bmi2(l1, l7))
        mask |= bit;
    bit <<= 1;
#endif
#if defined(SHA1CRYPT_HAVE_SHA1_X86)
    if (cpu_has_sha_ni(l1, l7))
        mask |= bit;
    bit <<= 1;
#endif
#if defined(SHA1CRYPT_HAVE_SHA1_ARMV8)
    if ((getauxval(AT_HWCAP) & HWCAP_SHA1) != 0)
        mask |= bit;
    bit <<= 1;
#endif
    return mask;
}

// The detected mask plus one, 0 until detection has run. Detection is
// idempotent, so threads that race on the first call store the same value;
// an atomic rather than a guarded static keeps the archive free of the C++
// runtime.
std::atomic<size_t> detected{0};

const impl_list &usable() noexcept
{
    size_t v = detected.load(std::memory_order_relaxed);
    if (v == 0) {
        v = detect() + 1;
        detected.store(v, std::memory_order_relaxed);
    }
    return lists[v - 1];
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
