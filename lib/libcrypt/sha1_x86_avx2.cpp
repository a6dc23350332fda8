// SPDX-License-Identifier: MIT
// SHA-1 without the SHA extensions, for x86-64 CPUs with AVX2, BMI1 and
// BMI2 (Haswell and later, Excavator and later): sha1_x86_simd.h with
// three-operand VEX vector code, rorx for the rotates and andn in Ch. Every
// vector operation is a 128-bit one, so no AVX-to-SSE transition occurs;
// vzeroall ends each call, clearing all sixteen registers.

#define SHA1_SIMD_TARGET __attribute__((target("avx2,bmi,bmi2")))
#define SHA1_SIMD_COMPRESS sha1_compress_avx2
#define SHA1_SIMD_CHAIN hmac_chain_avx2
#define SHA1_SIMD_CLEAR_REGISTERS() _mm256_zeroall()

#include "sha1_x86_simd.h"
