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

struct impl_table {
    const sha1_impl *list[4];
    size_t count;
};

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

impl_table detect() noexcept
{
    impl_table t{{&sha1_portable}, 1};
#if defined(SHA1CRYPT_HAVE_SHA1_X86)
    if (cpu_has_sha_ni())
        t.list[t.count++] = &sha1_x86;
#endif
#if defined(SHA1CRYPT_HAVE_SHA1_ARMV8)
    if ((getauxval(AT_HWCAP) & HWCAP_SHA1) != 0)
        t.list[t.count++] = &sha1_armv8;
#endif
    return t;
}

const impl_table &available() noexcept
{
    // A function-local static: initialised once, thread-safely, on first use.
    static const impl_table table = detect();
    return table;
}

std::atomic<const sha1_impl *> forced{nullptr};

} // namespace

std::span<const sha1_impl *const> sha1_available() noexcept
{
    const impl_table &t = available();
    return {t.list, t.count};
}

const sha1_impl &sha1_active() noexcept
{
    if (const sha1_impl *f = forced.load(std::memory_order_relaxed))
        return *f;
    // Listed slowest first.
    const impl_table &t = available();
    return *t.list[t.count - 1];
}

void sha1_force(const sha1_impl *impl) noexcept
{
    forced.store(impl, std::memory_order_relaxed);
}

} // namespace sha1crypt::detail
