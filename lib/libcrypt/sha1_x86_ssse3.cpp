// SPDX-License-Identifier: MIT
// SHA-1 without the SHA extensions, for x86-64 CPUs with SSSE3 but without
// AVX2 and BMI2 (from Core 2 and Nehalem to Sandy and Ivy Bridge):
// sha1_x86_simd.h with SSE code, palignr from SSSE3 in the schedule.

#define SHA1_SIMD_TARGET __attribute__((target("ssse3")))
#define SHA1_SIMD_COMPRESS sha1_compress_ssse3
#define SHA1_SIMD_CHAIN hmac_chain_ssse3
// Rounds 0 to 4 folded with the pad states: 5% faster here.
#define SHA1_SIMD_FOLD_PAD
// Without AVX no single instruction clears the registers.
#define SHA1_SIMD_CLEAR_REGISTERS()                                           \
    __asm__ volatile("pxor %%xmm0, %%xmm0\n\tpxor %%xmm1, %%xmm1\n\t"        \
                     "pxor %%xmm2, %%xmm2\n\tpxor %%xmm3, %%xmm3\n\t"        \
                     "pxor %%xmm4, %%xmm4\n\tpxor %%xmm5, %%xmm5\n\t"        \
                     "pxor %%xmm6, %%xmm6\n\tpxor %%xmm7, %%xmm7\n\t"        \
                     "pxor %%xmm8, %%xmm8\n\tpxor %%xmm9, %%xmm9\n\t"        \
                     "pxor %%xmm10, %%xmm10\n\tpxor %%xmm11, %%xmm11\n\t"    \
                     "pxor %%xmm12, %%xmm12\n\tpxor %%xmm13, %%xmm13\n\t"    \
                     "pxor %%xmm14, %%xmm14\n\tpxor %%xmm15, %%xmm15"        \
                     :                                                        \
                     :                                                        \
                     : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5",        \
                       "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11",      \
                       "xmm12", "xmm13", "xmm14", "xmm15")

#include "sha1_x86_simd.h"
