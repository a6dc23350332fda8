// SPDX-License-Identifier: MIT
// Wiping of secret memory.
#pragma once

#include <cstddef>
#include <string.h>

namespace sha1crypt::detail {

// Clears n bytes at p with a fill the compiler may not remove as a dead
// store. Every buffer that held a password, key-derived state or a digest
// goes through here before its storage is released.
inline void wipe(void *p, size_t n) noexcept
{
    explicit_bzero(p, n);
}

#if defined(__x86_64__)
// Zeroing of the vector registers, for the SHA-1 code that passes key
// material through them and for the hasher once it is done: the C
// library's copies and fills keep data in ymm16 and up where the CPU has
// AVX-512, and compiled copies of key-derived blocks leave it in others.
// vzeroall clears zmm0 to zmm15 whole; the EVEX XORs zmm16 to zmm31.
__attribute__((target("avx512f"))) inline void clear_zmm_registers() noexcept
{
#define SHA1CRYPT_ZERO(i) "vpxord %%zmm" #i ", %%zmm" #i ", %%zmm" #i "\n\t"
    __asm__ volatile("vzeroall\n\t" SHA1CRYPT_ZERO(16) SHA1CRYPT_ZERO(17)
                         SHA1CRYPT_ZERO(18) SHA1CRYPT_ZERO(19)
                             SHA1CRYPT_ZERO(20) SHA1CRYPT_ZERO(21)
                                 SHA1CRYPT_ZERO(22) SHA1CRYPT_ZERO(23)
                                     SHA1CRYPT_ZERO(24) SHA1CRYPT_ZERO(25)
                                         SHA1CRYPT_ZERO(26) SHA1CRYPT_ZERO(27)
                                             SHA1CRYPT_ZERO(28)
                                                 SHA1CRYPT_ZERO(29)
                                                     SHA1CRYPT_ZERO(30)
                                                         SHA1CRYPT_ZERO(31)
                     :
                     :
                     : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5",
                       "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11",
                       "xmm12", "xmm13", "xmm14", "xmm15", "xmm16", "xmm17",
                       "xmm18", "xmm19", "xmm20", "xmm21", "xmm22", "xmm23",
                       "xmm24", "xmm25", "xmm26", "xmm27", "xmm28", "xmm29",
                       "xmm30", "xmm31");
#undef SHA1CRYPT_ZERO
}

__attribute__((target("avx"))) inline void clear_ymm_registers() noexcept
{
    __asm__ volatile("vzeroall"
                     :
                     :
                     : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5",
                       "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11",
                       "xmm12", "xmm13", "xmm14", "xmm15");
}

inline void clear_xmm_registers() noexcept
{
#define SHA1CRYPT_ZERO(i) "pxor %%xmm" #i ", %%xmm" #i "\n\t"
    __asm__ volatile(SHA1CRYPT_ZERO(0) SHA1CRYPT_ZERO(1) SHA1CRYPT_ZERO(2)
                         SHA1CRYPT_ZERO(3) SHA1CRYPT_ZERO(4) SHA1CRYPT_ZERO(5)
                             SHA1CRYPT_ZERO(6) SHA1CRYPT_ZERO(7)
                                 SHA1CRYPT_ZERO(8) SHA1CRYPT_ZERO(9)
                                     SHA1CRYPT_ZERO(10) SHA1CRYPT_ZERO(11)
                                         SHA1CRYPT_ZERO(12) SHA1CRYPT_ZERO(13)
                                             SHA1CRYPT_ZERO(14)
                                                 SHA1CRYPT_ZERO(15)
                     :
                     :
                     : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5",
                       "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11",
                       "xmm12", "xmm13", "xmm14", "xmm15");
#undef SHA1CRYPT_ZERO
}

// The widest registers this CPU and OS have, as libgcc's start-up found
// them.
inline void clear_vector_registers() noexcept
{
    if (__builtin_cpu_supports("avx512f"))
        clear_zmm_registers();
    else if (__builtin_cpu_supports("avx"))
        clear_ymm_registers();
    else
        clear_xmm_registers();
}
#endif

// Clears the stack below the caller's frame, where the frames of the
// functions it has called lay. Compilers leave key-derived values in stack
// slots that no wipe names: arguments and temporaries spilled without
// optimisation, registers saved under pressure. The hasher calls this once
// it is done, so that none of it outlives the call; on x86-64 the vector
// registers are zeroed too.
__attribute__((noinline)) inline void wipe_stack() noexcept
{
    // The hashing path reaches under 3 KiB below the hasher unoptimised;
    // with AddressSanitizer and its runtime a batch of 32 lanes reaches
    // past 16 KiB.
    unsigned char below[32768];
    wipe(below, sizeof below);
#if defined(__x86_64__)
    clear_vector_registers();
#endif
}

// Holds a value that carries secret material and wipes it on scope exit.
template <class T>
struct wiped {
    T v{};

    wiped() noexcept = default;
    wiped(const wiped &) = delete;
    wiped &operator=(const wiped &) = delete;
    ~wiped() { wipe(&v, sizeof v); }
};

} // namespace sha1crypt::detail
