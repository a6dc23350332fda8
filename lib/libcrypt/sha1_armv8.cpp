// SPDX-License-Identifier: MIT
// SHA-1 with the ARMv8 cryptographic extension (SHA1C, SHA1P, SHA1M, SHA1H,
// SHA1SU0, SHA1SU1).
//
// Only the functions below are compiled for the extension; the rest of the
// library runs on any ARMv8-A, and these are called only after the kernel
// has reported HWCAP_SHA1.
//
// Register layout, as the instructions want it: A in lane 0 up to D in
// lane 3; E a scalar; message words W[4k..4k+3] with W[4k] in lane 0.

#include "sha1.h"

#include <arm_neon.h>

#include "wipe.h"

// GCC enables the extension per function. Clang's arm_neon.h declares the
// SHA intrinsics only when the whole file is built for the extension, so
// the build gives this one file -march=armv8-a+crypto under Clang.
#if defined(__clang__)
#if !defined(__ARM_FEATURE_SHA2)
#error "with Clang, build this file with -march=armv8-a+crypto"
#endif
#define SHA1_ARMV8_TARGET
#else
#define SHA1_ARMV8_TARGET __attribute__((target("+crypto")))
#endif
#define SHA1_ARMV8_INLINE SHA1_ARMV8_TARGET __attribute__((always_inline)) inline

namespace sha1crypt::detail {

static_assert(sha1_armv8.chain_lanes <= sha1_lanes_max);
namespace {

// The round constants of FIPS 180-4 §4.2.1, one per 20 rounds.
constexpr uint32_t k0 = 0x5a827999, k1 = 0x6ed9eba1, k2 = 0x8f1bbcdc,
                   k3 = 0xca62c1d6;

// Message schedule: W[4k..4k+3] from the four groups before it.
SHA1_ARMV8_INLINE uint32x4_t schedule(uint32x4_t m4, uint32x4_t m3,
                                      uint32x4_t m2, uint32x4_t m1)
{
    return vsha1su1q_u32(vsha1su0q_u32(m4, m3, m2), m1);
}

// ROTL30 of the A of abcd: the E of the four rounds after the four that
// start from abcd.
SHA1_ARMV8_INLINE uint32_t next_e(uint32x4_t abcd)
{
    return vsha1h_u32(vgetq_lane_u32(abcd, 0));
}

// Four rounds of the given 20-round stage on abcd, with the group's E and
// its words with the round constant already added.
template <int F>
SHA1_ARMV8_INLINE uint32x4_t rounds4(uint32x4_t abcd, uint32_t e,
                                     uint32x4_t wk)
{
    if constexpr (F == 0)
        return vsha1cq_u32(abcd, e, wk);
    else if constexpr (F == 2)
        return vsha1mq_u32(abcd, e, wk);
    else
        return vsha1pq_u32(abcd, e, wk);
}

template <int F>
SHA1_ARMV8_INLINE uint32x4_t rounds4(uint32x4_t abcd, uint32x4_t prev,
                                     uint32x4_t m)
{
    static constexpr uint32_t k[] = {k0, k1, k2, k3};
    return rounds4<F>(abcd, next_e(prev), vaddq_u32(m, vdupq_n_u32(k[F])));
}

// Rounds 28 to 80, from the states after rounds 24 (a6) and 28 (a7) and
// the words of rounds 12 to 27. Returns the state after round 80 and, in e,
// the E that goes with it, before the chaining value is added.
SHA1_ARMV8_INLINE uint32x4_t rounds28_80(uint32x4_t a6, uint32x4_t a7,
                                         uint32x4_t m3, uint32x4_t m4,
                                         uint32x4_t m5, uint32x4_t m6,
                                         uint32_t &e)
{
    const uint32x4_t m7 = schedule(m3, m4, m5, m6);
    const uint32x4_t a8 = rounds4<1>(a7, a6, m7);
    const uint32x4_t m8 = schedule(m4, m5, m6, m7);
    const uint32x4_t a9 = rounds4<1>(a8, a7, m8);
    const uint32x4_t m9 = schedule(m5, m6, m7, m8);
    const uint32x4_t a10 = rounds4<1>(a9, a8, m9);
    const uint32x4_t m10 = schedule(m6, m7, m8, m9);
    const uint32x4_t a11 = rounds4<2>(a10, a9, m10);
    const uint32x4_t m11 = schedule(m7, m8, m9, m10);
    const uint32x4_t a12 = rounds4<2>(a11, a10, m11);
    const uint32x4_t m12 = schedule(m8, m9, m10, m11);
    const uint32x4_t a13 = rounds4<2>(a12, a11, m12);
    const uint32x4_t m13 = schedule(m9, m10, m11, m12);
    const uint32x4_t a14 = rounds4<2>(a13, a12, m13);
    const uint32x4_t m14 = schedule(m10, m11, m12, m13);
    const uint32x4_t a15 = rounds4<2>(a14, a13, m14);
    const uint32x4_t m15 = schedule(m11, m12, m13, m14);
    const uint32x4_t a16 = rounds4<3>(a15, a14, m15);
    const uint32x4_t m16 = schedule(m12, m13, m14, m15);
    const uint32x4_t a17 = rounds4<3>(a16, a15, m16);
    const uint32x4_t m17 = schedule(m13, m14, m15, m16);
    const uint32x4_t a18 = rounds4<3>(a17, a16, m17);
    const uint32x4_t m18 = schedule(m14, m15, m16, m17);
    const uint32x4_t a19 = rounds4<3>(a18, a17, m18);
    const uint32x4_t m19 = schedule(m15, m16, m17, m18);
    e = next_e(a19);
    return rounds4<3>(a19, a18, m19);
}

// The constants of one compression in the HMAC chain, whose state before
// the block is fixed (a pad state) and whose block is a 20-byte digest
// followed by the padding of an 84-byte message.
struct chain_block {
    uint32x4_t abcd;   // the pad state's A to D
    uint32x4_t abcd_k; // the same plus the first round constant
    uint32_t e;        // the pad state's E: the E of rounds 0 to 3
    uint32_t e_rot;    // ROTL30(A): the E of rounds 4 to 7
};

SHA1_ARMV8_INLINE chain_block make_chain_block(const uint32_t st[5])
{
    const uint32x4_t abcd = vld1q_u32(st);
    return {abcd, vaddq_u32(abcd, vdupq_n_u32(k0)), st[4],
            st[0] << 30 | st[0] >> 2};
}

// The digest as the next block's words: W[0..3] (w0), the same with the
// first round constant added (w0_k), and W[4..7] (w4).
struct chain_words {
    uint32x4_t w0;
    uint32x4_t w0_k;
    uint32x4_t w4;
};

// One compression of the chain, on the words of the previous digest; the
// rest of the block is the constant padding 0, ..., 0, 672 in W[8..15].
// Returns the words of the next block. The first state and E are
// constants, as are the words of rounds 8 to 15, which shortens the first
// steps of the schedule.
SHA1_ARMV8_INLINE chain_words chain_compress(const chain_block &c,
                                             const chain_words &in)
{
    const uint32x4_t m0 = in.w0, m1 = in.w4, zero = vdupq_n_u32(0);
    const uint32_t m3_words[4] = {0, 0, 0, (64 + 20) * 8};
    const uint32x4_t m3 = vld1q_u32(m3_words);
    const uint32x4_t k = vdupq_n_u32(k0);

    const uint32x4_t a1 = rounds4<0>(c.abcd, c.e, in.w0_k);
    const uint32x4_t a2 = rounds4<0>(a1, c.e_rot, vaddq_u32(m1, k));
    const uint32x4_t a3 = rounds4<0>(a2, next_e(a1), k);
    const uint32x4_t a4 = rounds4<0>(a3, next_e(a2), vaddq_u32(m3, k));

    // The schedule with W[8..14] zero: sha1su0 of W[4..7], W[8..11] and
    // W[12..15] is W[4..7] ^ W[12..15], and of W[8..11], W[12..15] and
    // W[16..19] is W[16..19].
    const uint32x4_t m4 = schedule(m0, m1, zero, m3);
    const uint32x4_t a5 = rounds4<0>(a4, a3, m4);
    const uint32x4_t m5 = vsha1su1q_u32(veorq_u32(m1, m3), m4);
    const uint32x4_t a6 = rounds4<1>(a5, a4, m5);
    const uint32x4_t m6 = vsha1su1q_u32(m4, m5);
    const uint32x4_t a7 = rounds4<1>(a6, a5, m6);
    uint32_t e;
    const uint32x4_t a20 = rounds28_80(a6, a7, m3, m4, m5, m6, e);

    // The digest's E lands in W[4]; W[5..7] are the padding 0x80000000, 0, 0.
    const uint32_t pad_words[4] = {0, 0x80000000, 0, 0};
    return {vaddq_u32(a20, c.abcd), vaddq_u32(a20, c.abcd_k),
            vsetq_lane_u32(e + c.e, vld1q_u32(pad_words), 0)};
}

} // namespace

SHA1_ARMV8_TARGET void sha1_compress_armv8(uint32_t state[5],
                                           const uint8_t *blocks,
                                           size_t n) noexcept
{
    uint32x4_t abcd = vld1q_u32(state);
    uint32_t e0 = state[4];
    for (; n > 0; --n, blocks += sha1_block_size) {
        const uint32x4_t m0 =
            vreinterpretq_u32_u8(vrev32q_u8(vld1q_u8(blocks)));
        const uint32x4_t m1 =
            vreinterpretq_u32_u8(vrev32q_u8(vld1q_u8(blocks + 16)));
        const uint32x4_t m2 =
            vreinterpretq_u32_u8(vrev32q_u8(vld1q_u8(blocks + 32)));
        const uint32x4_t m3 =
            vreinterpretq_u32_u8(vrev32q_u8(vld1q_u8(blocks + 48)));
        const uint32x4_t k = vdupq_n_u32(k0);
        const uint32x4_t a1 = rounds4<0>(abcd, e0, vaddq_u32(m0, k));
        const uint32x4_t a2 = rounds4<0>(a1, abcd, m1);
        const uint32x4_t a3 = rounds4<0>(a2, a1, m2);
        const uint32x4_t a4 = rounds4<0>(a3, a2, m3);
        const uint32x4_t m4 = schedule(m0, m1, m2, m3);
        const uint32x4_t a5 = rounds4<0>(a4, a3, m4);
        const uint32x4_t m5 = schedule(m1, m2, m3, m4);
        const uint32x4_t a6 = rounds4<1>(a5, a4, m5);
        const uint32x4_t m6 = schedule(m2, m3, m4, m5);
        const uint32x4_t a7 = rounds4<1>(a6, a5, m6);
        uint32_t e;
        const uint32x4_t a20 = rounds28_80(a6, a7, m3, m4, m5, m6, e);
        abcd = vaddq_u32(abcd, a20);
        e0 += e;
    }
    vst1q_u32(state, abcd);
    state[4] = e0;
}

SHA1_ARMV8_TARGET void hmac_chain_armv8(const uint32_t ist[5],
                                        const uint32_t ost[5], uint8_t md[20],
                                        uint32_t n) noexcept
{
    if (n == 0)
        return;
    const chain_block inner = make_chain_block(ist);
    const chain_block outer = make_chain_block(ost);

    const uint32_t pad_words[4] = {0, 0x80000000, 0, 0};
    chain_words w;
    w.w0 = vreinterpretq_u32_u8(vrev32q_u8(vld1q_u8(md)));
    w.w0_k = vaddq_u32(w.w0, vdupq_n_u32(k0));
    w.w4 = vsetq_lane_u32(load_be32(md + 16), vld1q_u32(pad_words), 0);
    do {
        w = chain_compress(outer, chain_compress(inner, w));
    } while (--n > 0);

    vst1q_u8(md, vrev32q_u8(vreinterpretq_u8_u32(w.w0)));
    store_be32(md + 16, vgetq_lane_u32(w.w4, 0));
}

namespace {

// N chains in one loop: each compression waits on the latency of its SHA1C,
// SHA1P and SHA1M results, and the other chains' rounds fill those gaps.
// The arrays hold key material and are wiped; registers the compiler
// spills are left to the batch caller's wipe of the stack below it.
template <int N>
SHA1_ARMV8_TARGET void hmac_chain_n_armv8(const uint32_t ist[][5],
                                          const uint32_t ost[][5],
                                          uint8_t md[][20],
                                          uint32_t n) noexcept
{
    if (n == 0)
        return;
    const uint32_t pad_words[4] = {0, 0x80000000, 0, 0};
    chain_block inner[N], outer[N];
    chain_words w[N];
    for (int i = 0; i < N; ++i) {
        inner[i] = make_chain_block(ist[i]);
        outer[i] = make_chain_block(ost[i]);
        w[i].w0 = vreinterpretq_u32_u8(vrev32q_u8(vld1q_u8(md[i])));
        w[i].w0_k = vaddq_u32(w[i].w0, vdupq_n_u32(k0));
        w[i].w4 =
            vsetq_lane_u32(load_be32(md[i] + 16), vld1q_u32(pad_words), 0);
    }
    do {
#pragma GCC unroll 4
        for (int i = 0; i < N; ++i)
            w[i] = chain_compress(inner[i], w[i]);
#pragma GCC unroll 4
        for (int i = 0; i < N; ++i)
            w[i] = chain_compress(outer[i], w[i]);
    } while (--n > 0);
    for (int i = 0; i < N; ++i) {
        vst1q_u8(md[i], vrev32q_u8(vreinterpretq_u8_u32(w[i].w0)));
        store_be32(md[i] + 16, vgetq_lane_u32(w[i].w4, 0));
    }
    wipe(inner, sizeof inner);
    wipe(outer, sizeof outer);
    wipe(w, sizeof w);
}

} // namespace

// Four chains, as on x86: the SHA-1 instructions' latency is several times
// their issue interval on the cores that have them. Not measured here (no
// such machine); checked for correctness under emulation.
void hmac_chain_multi_armv8(const uint32_t ist[][5], const uint32_t ost[][5],
                            uint8_t md[][20], size_t k, uint32_t n) noexcept
{
    for (; k >= 4; k -= 4, ist += 4, ost += 4, md += 4)
        hmac_chain_n_armv8<4>(ist, ost, md, n);
    if (k == 3)
        hmac_chain_n_armv8<3>(ist, ost, md, n);
    else if (k == 2)
        hmac_chain_n_armv8<2>(ist, ost, md, n);
    else if (k == 1)
        hmac_chain_armv8(ist[0], ost[0], md[0], n);
}

} // namespace sha1crypt::detail

