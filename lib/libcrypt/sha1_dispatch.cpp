// Choice of the SHA-1 implementation for this CPU, made once per process.

#include <atomic>

#include "sha1.h"

#if defined(SHA1CRYPT_HAVE_SHA1_X86)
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

#if defined(SHA1CRYPT_HAVE_SHA1_X86)
// CPUID.1:ECX.SSSE3[9], CPUID.1:ECX.SSE4_1[19], CPUID.(7,0):EBX.SHA[29].
bool cpu_has_sha_ni() noexcept
{
    unsigned a, b, c, d;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0)
        return false;
    if ((c & bit_SSSE3) == 0 || (c & bit_SSE4_1) == 0)
        return false;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0)
        return false;
    return (b & bit_SHA) != 0;
}

// CPUID.(7,0):EBX.AVX2[5], and the OS saving the YMM state: CPUID.1:ECX
// OSXSAVE[27] and AVX[28], and XCR0 bits 1 and 2 (SSE and AVX state).
bool cpu_has_avx2() noexcept
{
    unsigned a, b, c, d;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0)
        return false;
    if ((c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0)
        return false;
    unsigned lo, hi;
    __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    if ((lo & 6) != 6)
        return false;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0)
        return false;
    return (b & bit_AVX2) != 0;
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

// Every implementation built for this architecture, slowest first, each
// with the test of the CPU features it needs.
struct candidate {
    const sha1_impl *impl;
    bool (*usable)() noexcept;
};

constexpr candidate all_impls[] = {
    {&sha1_portable, always},
#if defined(SHA1CRYPT_HAVE_SHA1_X86)
    {&sha1_avx2_lanes, cpu_has_avx2},
    {&sha1_x86, cpu_has_sha_ni},
#endif
#if defined(SHA1CRYPT_HAVE_SHA1_ARMV8)
    {&sha1_armv8, cpu_has_armv8_sha1},
#endif
};
constexpr size_t impl_count = sizeof all_impls / sizeof all_impls[0];

// The implementations this CPU runs, in the order of all_impls, found
// once: the first caller fills the list while later ones wait for it (a
// few CPUID instructions). Atomics rather than a guarded static keep the
// archive free of the C++ runtime.
const sha1_impl *usable_list[impl_count];
size_t usable_n = 0;
std::atomic<int> detected{0}; // 0 not yet, 1 being filled, 2 ready

std::span<const sha1_impl *const> usable() noexcept
{
    if (detected.load(std::memory_order_acquire) != 2) {
        int expected = 0;
        if (detected.compare_exchange_strong(expected, 1,
                                             std::memory_order_acquire)) {
            size_t n = 0;
            for (const candidate &c : all_impls)
                if (c.usable())
                    usable_list[n++] = c.impl;
            usable_n = n;
            detected.store(2, std::memory_order_release);
        } else {
            while (detected.load(std::memory_order_acquire) != 2) {
            }
        }
    }
    return {usable_list, usable_n};
}

std::atomic<const sha1_impl *> forced{nullptr};

} // namespace

std::span<const sha1_impl *const> sha1_available() noexcept
{
    return usable();
}

const sha1_impl &sha1_active() noexcept
{
    if (const sha1_impl *f = forced.load(std::memory_order_relaxed))
        return *f;
    // Listed slowest first.
    return *usable().back();
}

void sha1_force(const sha1_impl *impl) noexcept
{
    forced.store(impl, std::memory_order_relaxed);
}

} // namespace sha1crypt::detail
