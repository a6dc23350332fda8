// SPDX-License-Identifier: MIT
// HMAC-SHA1 chains in the 32-bit lanes of AVX-512 registers: one chain per
// lane, the FIPS 180-4 rounds done on all lanes by the same instructions,
// for the batch plans of sha1_x86_avx512_1x16.cpp (one set of 16 lanes),
// sha1_x86_avx512_2x16.cpp (two sets), sha1_x86_avx512_3x16.cpp (three)
// and sha1_x86_avx512_2x8.cpp (two sets of 8 lanes in 256-bit registers). Every function here is inlined
// into its caller, built for AVX512F and AVX512VL.
//
// vprold does the rotates and vpternlogd each of Ch, Parity and Maj, and
// the schedule's three-way XOR, in one instruction. Per round the critical
// path is rol(a, 5) and the add that takes it: the round adds W + K, then
// f, then rol(a, 5), in that order, so that the other terms are summed
// while a is still being computed. A compiler that reassociates the adds
// (g++ does, unless told -fno-tree-reassoc) puts rol(a, 5) first and
// doubles that path. One set of lanes is bound by the path's latency; a
// second set, independent of the first, fills the gaps; a third needs the
// schedule through memory (chain_compress's M).
#pragma once

#include <immintrin.h>

#include "sha1.h"
#include "wipe.h"

#define SHA1_AVX512_TARGET __attribute__((target("avx512f,avx512vl")))
#define SHA1_AVX512_INLINE                                                    \
    SHA1_AVX512_TARGET __attribute__((always_inline)) inline

namespace sha1crypt::detail::avx512_lanes {

// The lanes as GNU vectors: the compilers fold the chain block's constant
// words into the schedule and fuse its XORs into vpternlogd themselves.
using v16 = uint32_t __attribute__((vector_size(64)));
using v8 = uint32_t __attribute__((vector_size(32)));

template <class V>
inline constexpr size_t lanes_of = sizeof(V) / sizeof(uint32_t);

template <int N, class V>
SHA1_AVX512_INLINE V rol(V x)
{
    return x << N | x >> (32 - N);
}

// vpternlogd with the truth table F of its three operands.
template <int F>
SHA1_AVX512_INLINE v16 tern(v16 a, v16 b, v16 c)
{
    return v16(_mm512_ternarylogic_epi32(__m512i(a), __m512i(b), __m512i(c),
                                         F));
}
template <int F>
SHA1_AVX512_INLINE v8 tern(v8 a, v8 b, v8 c)
{
    return v8(_mm256_ternarylogic_epi32(__m256i(a), __m256i(b), __m256i(c),
                                        F));
}

// The truth tables of FIPS 180-4 §4.1.1 for operands b, c, d.
inline constexpr int f_ch = 0xca;     // b ? c : d
inline constexpr int f_parity = 0x96; // b ^ c ^ d
inline constexpr int f_maj = 0xe8;    // majority of b, c, d

// The rounds on S sets of blocks at once, one block per lane, as in
// sha1.cpp: the schedule is a 16-word ring, the working variables are
// renamed rather than moved. Each round is done on every set before the
// next round starts. Fully unrolled, the chain's constant words (W[5..15]
// of an 84-byte message's last block) fold into the schedule.
#define SHA1_W(s, i)                                                          \
    ((i) < 16 ? w[s][(i)]                                                     \
     : M      ? schedule_word<V>(w[s], wr[s][(i) % 3], (i))                   \
              : (w[s][(i) & 15] = rol<1>(w[s][((i) + 13) & 15] ^              \
                                         w[s][((i) + 8) & 15] ^               \
                                         w[s][((i) + 2) & 15] ^               \
                                         w[s][(i) & 15])))
// With M (three sets), rol(b, 30) is taken before f, which leaves b's old
// value dead after f: vpternlogd, which overwrites an operand, can then
// take b's register instead of a copy of it. Three sets had 222 register
// copies a compression, 40 so; two sets ran slower so.
#define SHA1_RS(f, k, a, b, c, d, e, i, s)                                    \
    if constexpr (M) {                                                        \
        const V b30 = rol<30>(b[s]);                                          \
        e[s] = e[s] + (SHA1_W(s, i) + (k));                                   \
        e[s] = e[s] + tern<f>(b[s], c[s], d[s]);                              \
        e[s] = e[s] + rol<5>(a[s]);                                           \
        b[s] = b30;                                                           \
    } else {                                                                  \
        e[s] = e[s] + (SHA1_W(s, i) + (k));                                   \
        e[s] = e[s] + tern<f>(b[s], c[s], d[s]);                              \
        e[s] = e[s] + rol<5>(a[s]);                                           \
        b[s] = rol<30>(b[s]);                                                 \
    }
#define SHA1_R(f, k, a, b, c, d, e, i)                                        \
    SHA1_RS(f, k, a, b, c, d, e, (i), 0)                                      \
    if constexpr (S > 1) {                                                    \
        SHA1_RS(f, k, a, b, c, d, e, (i), 1)                                  \
    }                                                                         \
    if constexpr (S > 2) {                                                    \
        SHA1_RS(f, k, a, b, c, d, e, (i), 2)                                  \
    }
#define SHA1_R5(f, k, i)                                                      \
    SHA1_R(f, k, a, b, c, d, e, (i))                                          \
    SHA1_R(f, k, e, a, b, c, d, (i) + 1)                                      \
    SHA1_R(f, k, d, e, a, b, c, (i) + 2)                                      \
    SHA1_R(f, k, c, d, e, a, b, (i) + 3)                                      \
    SHA1_R(f, k, b, c, d, e, a, (i) + 4)
#define SHA1_R20(f, k, i)                                                     \
    SHA1_R5(f, k, (i)) SHA1_R5(f, k, (i) + 5) SHA1_R5(f, k, (i) + 10)         \
        SHA1_R5(f, k, (i) + 15)

// x, stored to memory and read back from there: the compiler keeps no
// copy of it in a register.
template <class V>
SHA1_AVX512_INLINE V in_memory(V &x)
{
    __asm__("" : "+m"(x));
    return x;
}

// W[i] of the schedule through memory: stored to the ring w as soon as it
// is computed, read from there by the words 8, 14 and 16 places on; the
// one 3 places on takes it from the register r, which the store-to-load
// path would lengthen the schedule's chain.
template <class V>
SHA1_AVX512_INLINE V schedule_word(V w[16], V &r, int i)
{
    const V x = rol<1>(r ^ w[(i + 8) & 15] ^ w[(i + 2) & 15] ^ w[i & 15]);
    w[i & 15] = x;
    __asm__("" : "+m"(w[i & 15]));
    r = x;
    return x;
}

// One compression of the chain in every lane of S sets (one to three):
// from the pad state st (five words per lane) over the block of the
// 20-byte digest md (five words) and the constant padding; md is replaced
// by the result. With M, each word of the schedule is stored as it is
// computed and read back from memory where it is used, but by the word
// three places on (schedule_word): the rounds then hold the working
// variables and three words of each set in registers, not the sixteen of
// its ring, which leaves room for a third set (the loads go to the load
// ports, idle otherwise). Taking the word three places on from memory too
// put the store-to-load latency on the schedule's chain: three sets ran
// at 7.5 ns per chain-iteration instead of 6.3 (Zen 5).
template <class V, size_t S, bool M = false>
SHA1_AVX512_INLINE void chain_compress(const V st[][5], V md[][5])
{
    static_assert(S >= 1 && S <= 3);
    V w[S][16], wr[S][3], a[S], b[S], c[S], d[S], e[S];
    for (size_t s = 0; s < S; ++s) {
        for (int i = 0; i < 5; ++i)
            w[s][i] = md[s][i];
        w[s][5] = V{} + 0x80000000u;
        for (int i = 6; i < 15; ++i)
            w[s][i] = V{};
        w[s][15] = V{} + (64 + 20) * 8u;
        // W[13], W[14], W[15] for W[16], W[17], W[18].
        wr[s][13 % 3] = w[s][13];
        wr[s][14 % 3] = w[s][14];
        wr[s][15 % 3] = w[s][15];
        if constexpr (M)
            __asm__("" : "+m"(w[s]));
        a[s] = st[s][0];
        b[s] = st[s][1];
        c[s] = st[s][2];
        d[s] = st[s][3];
        e[s] = st[s][4];
    }
    SHA1_R20(f_ch, 0x5a827999u, 0)
    SHA1_R20(f_parity, 0x6ed9eba1u, 20)
    SHA1_R20(f_maj, 0x8f1bbcdcu, 40)
    SHA1_R20(f_parity, 0xca62c1d6u, 60)
    for (size_t s = 0; s < S; ++s) {
        md[s][0] = st[s][0] + a[s];
        md[s][1] = st[s][1] + b[s];
        md[s][2] = st[s][2] + c[s];
        md[s][3] = st[s][3] + d[s];
        md[s][4] = st[s][4] + e[s];
    }
}

#undef SHA1_R20
#undef SHA1_R5
#undef SHA1_R
#undef SHA1_RS
#undef SHA1_W

// The pad states and digests of S sets of lanes.
template <class V, size_t S>
struct lane_state {
    V inner[S][5], outer[S][5], d[S][5];
};

// Loads k chains (1 to S times the lanes) into the lanes, set 0 first;
// lanes beyond k run copies of chain 0, whose results are dropped. The
// transposition buffer is wiped.
template <class V, size_t S>
SHA1_AVX512_INLINE void load_lanes(lane_state<V, S> &ls,
                                   const uint32_t ist[][5],
                                   const uint32_t ost[][5],
                                   const uint8_t md[][20], size_t k)
{
    constexpr size_t n = lanes_of<V>;
    alignas(64) uint32_t t[3][S][5][n];
    for (size_t j = 0; j < S * n; ++j) {
        const size_t from = j < k ? j : 0;
        for (int i = 0; i < 5; ++i) {
            t[0][j / n][i][j % n] = ist[from][i];
            t[1][j / n][i][j % n] = ost[from][i];
            t[2][j / n][i][j % n] = load_be32(md[from] + 4 * i);
        }
    }
    __builtin_memcpy(ls.inner, t[0], sizeof ls.inner);
    __builtin_memcpy(ls.outer, t[1], sizeof ls.outer);
    __builtin_memcpy(ls.d, t[2], sizeof ls.d);
    wipe(t, sizeof t);
}

// Writes the digests of the first k lanes back; the buffer is wiped.
template <class V, size_t S>
SHA1_AVX512_INLINE void store_lanes(const lane_state<V, S> &ls,
                                    uint8_t md[][20], size_t k)
{
    constexpr size_t n = lanes_of<V>;
    alignas(64) uint32_t t[S][5][n];
    __builtin_memcpy(t, ls.d, sizeof t);
    for (size_t j = 0; j < k; ++j)
        for (int i = 0; i < 5; ++i)
            store_be32(md[j] + 4 * i, t[j / n][i][j % n]);
    wipe(t, sizeof t);
}

// n iterations of k chains (1 to S times the lanes) in S sets of lanes.
// The pad states and digests in lanes, and whatever the compiler spills of
// them, are key material: the lanes and registers are cleared here, the
// spills by the batch caller's wipe of the stack below it.
template <class V, size_t S>
SHA1_AVX512_INLINE void run_lanes(const uint32_t ist[][5],
                                  const uint32_t ost[][5], uint8_t md[][20],
                                  size_t k, uint32_t n)
{
    lane_state<V, S> ls;
    load_lanes(ls, ist, ost, md, k);
    // The inner and the outer compression are one piece of code, run
    // twice an iteration: the loop's code is half as long (12 KiB for two
    // sets instead of 25), at the same speed. A long loop ran 3-4 times
    // slower from some copies of the library than from others: which ones
    // depended on the memory pages the file's code had been read into,
    // not on its link layout, its address or the caller's stack (copying
    // a slow file made a fast one), and one fresh copy of the library in
    // 45 had a slow two-set loop; with the loop halved, one in 340. The
    // count of compressions is hidden from the compiler, which would
    // otherwise unroll the two back into one loop body.
    uint64_t left = uint64_t(n) * 2;
    __asm__("" : "+r"(left));
    const V(*st)[5] = ls.inner;
    if constexpr (S <= 2) {
        do {
            chain_compress<V, S>(st, ls.d);
            st = st == ls.inner ? ls.outer : ls.inner;
        } while (--left > 0);
    } else {
        // Three sets: the schedule's words through memory.
        do {
            chain_compress<V, S, true>(st, ls.d);
            st = st == ls.inner ? ls.outer : ls.inner;
        } while (--left > 0);
    }
    store_lanes(ls, md, k);
    wipe(&ls, sizeof ls);
    // The lanes' pad states and digests pass through every vector
    // register, zmm16 to zmm31 included, which vzeroall leaves alone.
    clear_zmm_registers();
}

// Up to this many chains run on SHA-NI alone, four interleaved and then
// the rest: a set of lanes costs the same however few of its lanes are in
// use, and on a Zen 5 core six chains took less on SHA-NI (about 190 ns
// an iteration) than in a set of sixteen lanes (about 205 ns), seven more.
inline constexpr size_t sha_ni_max = 6;

} // namespace sha1crypt::detail::avx512_lanes
