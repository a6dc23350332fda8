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

// Every implementation built for this architecture, portable first, each
// usable only where the CPU has the features it needs. At most one fast
// variant is built, so the usable ones are always a prefix.
constexpr const sha1_impl *all_impls[] = {
    &sha1_portable,
#if defined(SHA1CRYPT_HAVE_SHA1_X86)
    &sha1_x86,
#endif
#if defined(SHA1CRYPT_HAVE_SHA1_ARMV8)
    &sha1_armv8,
#endif
};

// How many entries of all_impls this CPU runs. Detection is idempotent, so
// threads that race on the first call store the same value; an atomic
// rather than a guarded static keeps the archive free of the C++ runtime.
std::atomic<size_t> usable{0};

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
#endif

size_t detect() noexcept
{
#if defined(SHA1CRYPT_HAVE_SHA1_X86)
    if (cpu_has_sha_ni())
        return 2;
#endif
#if defined(SHA1CRYPT_HAVE_SHA1_ARMV8)
    if ((getauxval(AT_HWCAP) & HWCAP_SHA1) != 0)
        return 2;
#endif
    return 1;
}

size_t usable_count() noexcept
{
    size_t n = usable.load(std::memory_order_relaxed);
    if (n == 0) {
        n = detect();
        usable.store(n, std::memory_order_relaxed);
    }
    return n;
}

std::atomic<const sha1_impl *> forced{nullptr};

} // namespace

std::span<const sha1_impl *const> sha1_available() noexcept
{
    return {all_impls, usable_count()};
}

const sha1_impl &sha1_active() noexcept
{
    if (const sha1_impl *f = forced.load(std::memory_order_relaxed))
        return *f;
    // Listed slowest first.
    return *all_impls[usable_count() - 1];
}

void sha1_force(const sha1_impl *impl) noexcept
{
    forced.store(impl, std::memory_order_relaxed);
}

} // namespace sha1crypt::detail
