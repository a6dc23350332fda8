// SPDX-License-Identifier: MIT
// SHA-1 for x86-64 CPUs without the SHA extensions: the message schedule in
// 128-bit vectors, four words at a time, beside scalar rounds. Included by
// one source file per instruction set, which first defines:
//   SHA1_SIMD_TARGET            the target attribute of every function here
//   SHA1_SIMD_COMPRESS, _CHAIN  the names of the two entry points
//   SHA1_SIMD_CLEAR_REGISTERS() a statement that zeroes the vector registers
// and may define SHA1_SIMD_FOLD_PAD for the chain of rounds 0 to 4 folded
// with the pad states (below), where it measured faster.
// Each such file is compiled for its instruction set in these functions
// only; they are called only after CPUID (and XGETBV, for AVX) has shown it.
//
// The rounds form one dependency chain through A, two operations long
// (rotate, add) when everything else of a round is ready in time: the
// round function, E and W[t] + K are summed first, from values a round
// older, and A's rotate is added last. The schedule runs on the vector
// units beside them and reaches the rounds through a small stack buffer
// holding W[t] + K, computed 16 rounds ahead of its use, so that the
// integer units, which the rounds keep nearly full, do no schedule work.
// (Rounds hand-scheduled in inline assembly were tried and were no faster
// than what g++ and clang make of the expressions below.)
//
// In the HMAC chain each block is a 20-byte digest followed by constant
// padding (W[5] = 0x80000000, W[6..14] = 0, W[15] = 672 bits): rounds 5 to
// 15 add constants W[t] + K in place of schedule words, the first schedule
// steps start from constant groups that the compiler folds, and as the pad
// state is fixed, the compiler can hoist out of the loop what rounds 0 and
// 1 compute from it alone. With SHA1_SIMD_FOLD_PAD the chain computes
// those values itself, for rounds 0 to 4 and the feed-forward, and keeps
// the rotate of A last in every round; measured on a Zen 3 core, this
// makes the SSE code 5% faster and the AVX2 code 1-2% slower (whose
// instruction order g++ chooses better left to itself).
//
// The schedule buffer is wiped and the vector registers cleared before
// return, and so are the values derived from the pad states that the
// chain keeps; those the compiler keeps in stack slots of its own (hoisted
// out of the loop) are left to the hasher's wipe_stack(), as for the other
// paths.
//
// No include guard: each including file instantiates it once.

#include <immintrin.h>

#include "sha1.h"
#include "wipe.h"

#if !defined(SHA1_SIMD_TARGET) || !defined(SHA1_SIMD_COMPRESS) ||              \
    !defined(SHA1_SIMD_CHAIN) || !defined(SHA1_SIMD_CLEAR_REGISTERS)
#error "define the target, the function names and the register clear first"
#endif

#define SHA1_SIMD_INLINE SHA1_SIMD_TARGET __attribute__((always_inline)) inline

namespace sha1crypt::detail {
namespace {

constexpr uint32_t k0 = 0x5a827999, k1 = 0x6ed9eba1, k2 = 0x8f1bbcdc,
                   k3 = 0xca62c1d6;

// The constant of the rounds that use schedule group g (words 4g..4g+3).
constexpr uint32_t group_k(int g)
{
    return g < 5 ? k0 : g < 10 ? k1 : g < 15 ? k2 : k3;
}

SHA1_SIMD_INLINE uint32_t rotl(uint32_t x, int n)
{
    return x << n | x >> (32 - n);
}

// Round functions of FIPS 180-4 §4.1.1, with as few operations as possible
// after b, the latest of the three (c and d are a round older). In maj the
// two terms have no bit in common, so the sum is the same as the or.
SHA1_SIMD_INLINE uint32_t f_ch(uint32_t b, uint32_t c, uint32_t d)
{
    return (b & c) ^ (~b & d);
}
SHA1_SIMD_INLINE uint32_t f_parity(uint32_t b, uint32_t c, uint32_t d)
{
    return b ^ (c ^ d);
}
SHA1_SIMD_INLINE uint32_t f_maj(uint32_t b, uint32_t c, uint32_t d)
{
    return (b & (c ^ d)) + (c & d);
}

// x + m, with m read from memory by the add itself. Left to itself the
// compiler forwards the stored schedule words from the vector registers
// with vpextrd, two integer-side operations where the load costs none, and
// the integer units are what the rounds are short of.
SHA1_SIMD_INLINE uint32_t add_from(uint32_t x, const uint32_t &m)
{
    __asm__("add %1, %0" : "+r"(x) : "m"(m));
    return x;
}

// x + y as the last operation, which the compiler may not reassociate:
// y is the rotate of the newest A, on the chain from round to round, and
// every other term of the round must be summed before it arrives.
SHA1_SIMD_INLINE uint32_t add_last(uint32_t x, uint32_t y)
{
    __asm__("add %1, %0" : "+r"(x) : "r"(y));
    return x;
}

// The last sum of a round: the rotate of A forced last, or left to the
// compiler.
#ifdef SHA1_SIMD_FOLD_PAD
#define SHA1_SUM_LAST(x, y) add_last((x), (y))
#else
#define SHA1_SUM_LAST(x, y) ((x) + (y))
#endif

SHA1_SIMD_INLINE __m128i vrotl(__m128i x, int n)
{
    return _mm_or_si128(_mm_slli_epi32(x, n), _mm_srli_epi32(x, 32 - n));
}

// The schedule as 20 groups of four words, W[4g] in lane 0. Groups 0 to 3
// are the block; group g >= 4 is computed by step<g>. The groups live in
// registers; what reaches memory is each word with its round constant
// added, in wk, read by the rounds.
struct groups {
    __m128i x[20];
};
struct schedule {
    alignas(16) uint32_t wk[80];
};

// W[t] = rotl1(W[t-3] ^ W[t-8] ^ W[t-14] ^ W[t-16]) for the group t..t+3.
// The last lane needs W[t] of the same group: it is computed with zero in
// its place, then corrected by rotl1(W[t]) = rotl2 of lane 0 before the
// rotate. From t = 32 on, the equivalent W[t] = rotl2(W[t-6] ^ W[t-16] ^
// W[t-28] ^ W[t-32]) reaches back at least six words and needs no
// correction.
template <int G>
SHA1_SIMD_INLINE void step(groups &g, schedule &s)
{
    __m128i *const x = g.x;
    __m128i w;
    if constexpr (G < 8) {
        const __m128i t = _mm_xor_si128(
            _mm_xor_si128(_mm_srli_si128(x[G - 1], 4), x[G - 2]),
            _mm_xor_si128(_mm_alignr_epi8(x[G - 3], x[G - 4], 8), x[G - 4]));
        w = _mm_xor_si128(vrotl(t, 1), vrotl(_mm_slli_si128(t, 12), 2));
    } else {
        const __m128i t = _mm_xor_si128(
            _mm_xor_si128(_mm_alignr_epi8(x[G - 1], x[G - 2], 8), x[G - 4]),
            _mm_xor_si128(x[G - 7], x[G - 8]));
        w = vrotl(t, 2);
    }
    x[G] = w;
    _mm_store_si128(reinterpret_cast<__m128i *>(s.wk + 4 * G),
                    _mm_add_epi32(w, _mm_set1_epi32(int(group_k(G)))));
}

// The schedule step that goes with round R: one group every four rounds,
// sixteen rounds before the group's first word is used.
template <int R>
SHA1_SIMD_INLINE void step_at(groups &g, schedule &s)
{
    if constexpr (R % 4 == 0 && R / 4 + 4 < 20)
        step<R / 4 + 4>(g, s);
}

// One round: e becomes the new A and b is rotated in place; the caller
// renames the variables instead of moving them. ADD_KW(x, r) is x plus
// W[r] + K.
#define SHA1_ROUND(f, a, b, c, d, e, r)                                       \
    e = SHA1_SUM_LAST(ADD_KW(e, r) + f(b, c, d), rotl(a, 5));                \
    b = rotl(b, 30);                                                          \
    step_at<(r)>(g, s);
#define SHA1_ROUND5(f, r)                                                     \
    SHA1_ROUND(f, a, b, c, d, e, (r))                                         \
    SHA1_ROUND(f, e, a, b, c, d, (r) + 1)                                     \
    SHA1_ROUND(f, d, e, a, b, c, (r) + 2)                                     \
    SHA1_ROUND(f, c, d, e, a, b, (r) + 3)                                     \
    SHA1_ROUND(f, b, c, d, e, a, (r) + 4)
#define SHA1_ROUND20(f, r)                                                    \
    SHA1_ROUND5(f, (r)) SHA1_ROUND5(f, (r) + 5) SHA1_ROUND5(f, (r) + 10)      \
        SHA1_ROUND5(f, (r) + 15)
#define SHA1_ROUNDS80                                                         \
    SHA1_ROUND20(f_ch, 0)                                                     \
    SHA1_ROUND20(f_parity, 20)                                                \
    SHA1_ROUND20(f_maj, 40)                                                   \
    SHA1_ROUND20(f_parity, 60)

// The 80 rounds on the block in g.x[0..3] (W[0..15] + K in s.wk[0..15]).
SHA1_SIMD_INLINE void compress_block(uint32_t st[5], groups &g, schedule &s)
{
    uint32_t a = st[0], b = st[1], c = st[2], d = st[3], e = st[4];
#define ADD_KW(x, r) add_from(x, s.wk[(r)])
    SHA1_ROUNDS80
#undef ADD_KW
    st[0] += a;
    st[1] += b;
    st[2] += c;
    st[3] += d;
    st[4] += e;
}

// W[t] + K of rounds 5 to 15 in the chain: the padding of an 84-byte
// message after its 20 bytes.
constexpr uint32_t pad_kw(int r)
{
    return k0 + (r == 5 ? 0x80000000u : r == 15 ? (64 + 20) * 8 : 0u);
}

#ifdef SHA1_SIMD_FOLD_PAD

// What a compression of the HMAC chain needs of its pad state S, and of
// the state T whose feed-forward makes the message: the block's digest
// words are W[i] = T[i] + x[i], x the working variables that the previous
// compression ended with. Rounds 0 to 4 read the working variables of S
// only through these sums, computed once per chain call:
//   r[0]  rotl5(S0) + Ch(S1, S2, S3) + S4 + K + T0     A1 = r[0] + x0
//   r[1]  Ch(S0, rotl30(S1), S2) + S3 + K + T1          + rotl5(A1) + x1
//   r[2]  S2 + K + T2, with Ch(A1, cd2, d2) from c ^ d and d of round 2
//   r[3]  rotl30(S1) + K + T3, d of round 3 is rotl30(S0) = d3
//   r[4]  rotl30(S0) + K + T4
// The feed-forward of the previous compression thus costs the rounds no
// addition; the schedule adds T to the words on the vector units.
struct pad_consts {
    uint32_t r[5];
    uint32_t cd2, d2, d3;
    alignas(16) uint32_t t0[4]; // T0..T3
    alignas(16) uint32_t t1[4]; // T4 and the padding of words 5 to 7
};

SHA1_SIMD_INLINE void make_pad_consts(pad_consts &p, const uint32_t s[5],
                                      const uint32_t t[5])
{
    p.r[0] = rotl(s[0], 5) + f_ch(s[1], s[2], s[3]) + s[4] + k0 + t[0];
    p.r[1] = f_ch(s[0], rotl(s[1], 30), s[2]) + s[3] + k0 + t[1];
    p.r[2] = s[2] + k0 + t[2];
    p.r[3] = rotl(s[1], 30) + k0 + t[3];
    p.r[4] = rotl(s[0], 30) + k0 + t[4];
    p.cd2 = rotl(s[0], 30) ^ rotl(s[1], 30);
    p.d2 = rotl(s[1], 30);
    p.d3 = rotl(s[0], 30);
    for (int i = 0; i < 4; ++i)
        p.t0[i] = t[i];
    p.t1[0] = t[4];
    p.t1[1] = 0x80000000u;
    p.t1[2] = 0;
    p.t1[3] = 0;
}

// One compression of the HMAC chain: from the pad state of p, on the block
// made of the digest p.t + x[0..4] and the constant padding; x receives
// the working variables at the end, to which the pad state is still to be
// added.
SHA1_SIMD_INLINE void chain_block(const pad_consts &p, uint32_t x[5],
                                  schedule &s)
{
    groups g;
    g.x[0] = _mm_add_epi32(
        _mm_set_epi32(int(x[3]), int(x[2]), int(x[1]), int(x[0])),
        _mm_load_si128(reinterpret_cast<const __m128i *>(p.t0)));
    g.x[1] = _mm_add_epi32(_mm_cvtsi32_si128(int(x[4])),
                           _mm_load_si128(
                               reinterpret_cast<const __m128i *>(p.t1)));
    g.x[2] = _mm_setzero_si128();
    g.x[3] = _mm_set_epi32((64 + 20) * 8, 0, 0, 0);
    // Rounds 0 to 4, with what the pad state gives folded in; the variables
    // are named as in the rounds that follow (a is the newest).
    uint32_t e = x[0] + p.r[0];                                // A1
    uint32_t d = rotl(e, 5) + (x[1] + p.r[1]);                 // A2
    uint32_t c = rotl(d, 5) + ((p.d2 ^ (e & p.cd2)) + (x[2] + p.r[2]));
    e = rotl(e, 30);
    uint32_t b = rotl(c, 5) + (f_ch(d, e, p.d3) + (x[3] + p.r[3]));
    d = rotl(d, 30);
    uint32_t a = rotl(b, 5) + (f_ch(c, d, e) + (x[4] + p.r[4]));
    c = rotl(c, 30);
    step_at<0>(g, s);
    step_at<4>(g, s);
#define ADD_KW(x, r)                                                          \
    ((r) < 16 ? (x) + pad_kw(r) : add_from(x, s.wk[(r)]))
    SHA1_ROUND5(f_ch, 5)
    SHA1_ROUND5(f_ch, 10)
    SHA1_ROUND5(f_ch, 15)
    SHA1_ROUND20(f_parity, 20)
    SHA1_ROUND20(f_maj, 40)
    SHA1_ROUND20(f_parity, 60)
#undef ADD_KW
    x[0] = a;
    x[1] = b;
    x[2] = c;
    x[3] = d;
    x[4] = e;
}

#else

// One compression of the HMAC chain: from the pad state st, on the block
// made of the digest w[0..4] and the constant padding; w receives the new
// digest.
SHA1_SIMD_INLINE void chain_block(const uint32_t st[5], uint32_t w[5],
                                  schedule &s)
{
    groups g;
    g.x[0] = _mm_set_epi32(int(w[3]), int(w[2]), int(w[1]), int(w[0]));
    g.x[1] = _mm_set_epi32(0, 0, int(0x80000000), int(w[4]));
    g.x[2] = _mm_setzero_si128();
    g.x[3] = _mm_set_epi32((64 + 20) * 8, 0, 0, 0);
    const uint32_t w0 = w[0] + k0, w1 = w[1] + k0, w2 = w[2] + k0,
                   w3 = w[3] + k0, w4 = w[4] + k0;
    uint32_t a = st[0], b = st[1], c = st[2], d = st[3], e = st[4];
#define ADD_KW(x, r)                                                          \
    ((r) == 0   ? (x) + w0                                                    \
     : (r) == 1 ? (x) + w1                                                    \
     : (r) == 2 ? (x) + w2                                                    \
     : (r) == 3 ? (x) + w3                                                    \
     : (r) == 4 ? (x) + w4                                                    \
     : (r) < 16 ? (x) + pad_kw(r)                                             \
                : add_from(x, s.wk[(r)]))
    SHA1_ROUNDS80
#undef ADD_KW
    w[0] = st[0] + a;
    w[1] = st[1] + b;
    w[2] = st[2] + c;
    w[3] = st[3] + d;
    w[4] = st[4] + e;
}

#endif

#undef SHA1_ROUNDS80
#undef SHA1_ROUND20
#undef SHA1_ROUND5
#undef SHA1_ROUND

// Wipes the schedule buffer and clears every vector register.
SHA1_SIMD_TARGET void clear(schedule &s) noexcept
{
    wipe(&s, sizeof s);
    SHA1_SIMD_CLEAR_REGISTERS();
}

} // namespace

SHA1_SIMD_TARGET void SHA1_SIMD_COMPRESS(uint32_t state[5],
                                         const uint8_t *blocks,
                                         size_t n) noexcept
{
    // Big-endian words to lanes.
    const __m128i swap = _mm_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7,
                                      0, 1, 2, 3);
    const __m128i kv = _mm_set1_epi32(int(k0));
    schedule s;
    for (; n > 0; --n, blocks += sha1_block_size) {
        groups g;
        for (int i = 0; i < 4; ++i) {
            g.x[i] = _mm_shuffle_epi8(
                _mm_loadu_si128(
                    reinterpret_cast<const __m128i *>(blocks + 16 * i)),
                swap);
            _mm_store_si128(reinterpret_cast<__m128i *>(s.wk + 4 * i),
                            _mm_add_epi32(g.x[i], kv));
        }
        compress_block(state, g, s);
    }
    clear(s);
}

#ifdef SHA1_SIMD_FOLD_PAD
SHA1_SIMD_TARGET void SHA1_SIMD_CHAIN(const uint32_t ist[5],
                                      const uint32_t ost[5], uint8_t md[20],
                                      uint32_t n) noexcept
{
    if (n == 0)
        return;
    schedule s;
    // The inner compression takes its words from the outer one's
    // feed-forward and the outer from the inner's; the first inner block
    // starts from the digest less the outer pad state.
    pad_consts pc[2];
    make_pad_consts(pc[0], ist, ost);
    make_pad_consts(pc[1], ost, ist);
    uint32_t x[5];
    for (int i = 0; i < 5; ++i)
        x[i] = load_be32(md + 4 * i) - ost[i];
    do {
        chain_block(pc[0], x, s);
        chain_block(pc[1], x, s);
    } while (--n > 0);
    for (int i = 0; i < 5; ++i)
        store_be32(md + 4 * i, x[i] + ost[i]);
    wipe(x, sizeof x);
    wipe(pc, sizeof pc);
    clear(s);
}

#else
SHA1_SIMD_TARGET void SHA1_SIMD_CHAIN(const uint32_t ist[5],
                                      const uint32_t ost[5], uint8_t md[20],
                                      uint32_t n) noexcept
{
    if (n == 0)
        return;
    schedule s;
    uint32_t w[5];
    for (int i = 0; i < 5; ++i)
        w[i] = load_be32(md + 4 * i);
    do {
        chain_block(ist, w, s);
        chain_block(ost, w, s);
    } while (--n > 0);
    for (int i = 0; i < 5; ++i)
        store_be32(md + 4 * i, w[i]);
    wipe(w, sizeof w);
    clear(s);
}

#endif

} // namespace sha1crypt::detail

#undef SHA1_SUM_LAST
#undef SHA1_SIMD_INLINE
