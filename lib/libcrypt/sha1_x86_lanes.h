// SPDX-License-Identifier: MIT
// Eight HMAC-SHA1 chains at once with AVX2: one chain in each 32-bit lane
// of the 256-bit registers, the FIPS 180-4 rounds done on all eight lanes
// by the same instructions. For sha1_x86_avx2_lanes.cpp (the lanes alone)
// and sha1_x86_mixed.cpp (the lanes beside SHA-NI chains); every function
// here is inlined into its caller, built for AVX2 or a superset of it.
#pragma once

#include <immintrin.h>

#include "sha1.h"
#include "wipe.h"

#define SHA1_AVX2_TARGET __attribute__((target("avx2")))
#define SHA1_AVX2_INLINE SHA1_AVX2_TARGET __attribute__((always_inline)) inline

namespace sha1crypt::detail::avx2_lanes {

inline constexpr size_t lanes = 8;

template <int N>
SHA1_AVX2_INLINE __m256i rotl(__m256i x)
{
    return _mm256_or_si256(_mm256_slli_epi32(x, N),
                           _mm256_srli_epi32(x, 32 - N));
}

SHA1_AVX2_INLINE __m256i f_ch(__m256i b, __m256i c, __m256i d)
{
    return _mm256_xor_si256(d, _mm256_and_si256(b, _mm256_xor_si256(c, d)));
}
SHA1_AVX2_INLINE __m256i f_parity(__m256i b, __m256i c, __m256i d)
{
    return _mm256_xor_si256(_mm256_xor_si256(b, c), d);
}
SHA1_AVX2_INLINE __m256i f_maj(__m256i b, __m256i c, __m256i d)
{
    return _mm256_or_si256(_mm256_and_si256(b, c),
                           _mm256_and_si256(d, _mm256_or_si256(b, c)));
}

// The rounds on eight blocks at once, one per lane, as in sha1.cpp: the
// schedule is a 16-word ring, the working variables are renamed rather
// than moved. Fully unrolled, the chain's constant words (W[5..15] of an
// 84-byte message's last block) fold into the schedule.
#define SHA1_W(i)                                                             \
    ((i) < 16 ? w[(i)]                                                        \
              : (w[(i) & 15] = rotl<1>(_mm256_xor_si256(                      \
                     _mm256_xor_si256(w[((i) + 13) & 15], w[((i) + 8) & 15]), \
                     _mm256_xor_si256(w[((i) + 2) & 15], w[(i) & 15])))))
#define SHA1_R(f, k, a, b, c, d, e, i)                                        \
    e = _mm256_add_epi32(                                                     \
        _mm256_add_epi32(e, rotl<5>(a)),                                      \
        _mm256_add_epi32(_mm256_add_epi32(f(b, c, d), k), SHA1_W(i)));        \
    b = rotl<30>(b);
#define SHA1_R5(f, k, i)                                                      \
    SHA1_R(f, k, a, b, c, d, e, (i))                                          \
    SHA1_R(f, k, e, a, b, c, d, (i) + 1)                                      \
    SHA1_R(f, k, d, e, a, b, c, (i) + 2)                                      \
    SHA1_R(f, k, c, d, e, a, b, (i) + 3)                                      \
    SHA1_R(f, k, b, c, d, e, a, (i) + 4)
#define SHA1_R20(f, k, i)                                                     \
    SHA1_R5(f, k, (i)) SHA1_R5(f, k, (i) + 5) SHA1_R5(f, k, (i) + 10)         \
        SHA1_R5(f, k, (i) + 15)

// One compression of the chain in every lane: from the pad state st (five
// words per lane) over the block of the 20-byte digest in (five words)
// and the constant padding. out may be in.
SHA1_AVX2_INLINE void chain_compress(const __m256i st[5], const __m256i in[5],
                                     __m256i out[5])
{
    __m256i w[16];
    for (int i = 0; i < 5; ++i)
        w[i] = in[i];
    w[5] = _mm256_set1_epi32(int(0x80000000));
    for (int i = 6; i < 15; ++i)
        w[i] = _mm256_setzero_si256();
    w[15] = _mm256_set1_epi32((64 + 20) * 8);

    __m256i a = st[0], b = st[1], c = st[2], d = st[3], e = st[4];
    const __m256i k0 = _mm256_set1_epi32(0x5a827999),
                  k1 = _mm256_set1_epi32(0x6ed9eba1),
                  k2 = _mm256_set1_epi32(int(0x8f1bbcdc)),
                  k3 = _mm256_set1_epi32(int(0xca62c1d6));
    SHA1_R20(f_ch, k0, 0)
    SHA1_R20(f_parity, k1, 20)
    SHA1_R20(f_maj, k2, 40)
    SHA1_R20(f_parity, k3, 60)
    out[0] = _mm256_add_epi32(st[0], a);
    out[1] = _mm256_add_epi32(st[1], b);
    out[2] = _mm256_add_epi32(st[2], c);
    out[3] = _mm256_add_epi32(st[3], d);
    out[4] = _mm256_add_epi32(st[4], e);
}

#undef SHA1_R20
#undef SHA1_R5
#undef SHA1_R
#undef SHA1_W

// The pad states and digests of up to eight chains, one per lane.
struct lane_state {
    __m256i inner[5], outer[5], d[5];
};

// Loads k chains (1 to 8) into the lanes; lanes beyond k run copies of
// chain 0, whose results are dropped. The transposition buffer is wiped.
SHA1_AVX2_INLINE void load_lanes(lane_state &ls, const uint32_t ist[][5],
                                 const uint32_t ost[][5],
                                 const uint8_t md[][20], size_t k)
{
    alignas(32) uint32_t t[3][5][lanes];
    for (size_t j = 0; j < lanes; ++j) {
        const size_t from = j < k ? j : 0;
        for (int i = 0; i < 5; ++i) {
            t[0][i][j] = ist[from][i];
            t[1][i][j] = ost[from][i];
            t[2][i][j] = load_be32(md[from] + 4 * i);
        }
    }
    for (int i = 0; i < 5; ++i) {
        ls.inner[i] = _mm256_load_si256(reinterpret_cast<const __m256i *>(t[0][i]));
        ls.outer[i] = _mm256_load_si256(reinterpret_cast<const __m256i *>(t[1][i]));
        ls.d[i] = _mm256_load_si256(reinterpret_cast<const __m256i *>(t[2][i]));
    }
    wipe(t, sizeof t);
}

// Writes the digests of the first k lanes back; the buffer is wiped.
SHA1_AVX2_INLINE void store_lanes(const lane_state &ls, uint8_t md[][20],
                                  size_t k)
{
    alignas(32) uint32_t t[5][lanes];
    for (int i = 0; i < 5; ++i)
        _mm256_store_si256(reinterpret_cast<__m256i *>(t[i]), ls.d[i]);
    for (size_t j = 0; j < k; ++j)
        for (int i = 0; i < 5; ++i)
            store_be32(md[j] + 4 * i, t[i][j]);
    wipe(t, sizeof t);
}

} // namespace sha1crypt::detail::avx2_lanes
