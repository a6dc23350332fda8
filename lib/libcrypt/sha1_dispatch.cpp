// SPDX-License-Identifier: MIT
// Choice of the SHA-1 implementation for this CPU, made once per process.

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <sched.h>

#include "sha1.h"

#if defined(SHA1CRYPT_HAVE_SHA1_X86) || defined(SHA1CRYPT_HAVE_SHA1_X86_SIMD)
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

#if defined(SHA1CRYPT_HAVE_SHA1_X86) || defined(SHA1CRYPT_HAVE_SHA1_X86_SIMD)
struct cpuid_regs {
    unsigned a = 0, b = 0, c = 0, d = 0;
};

// CPUID leaf n, subleaf 0; all zero where the CPU lacks the leaf.
cpuid_regs leaf(unsigned n) noexcept
{
    cpuid_regs r;
    if (__get_cpuid_count(n, 0, &r.a, &r.b, &r.c, &r.d) == 0)
        r = {};
    return r;
}
#endif

#if defined(SHA1CRYPT_HAVE_SHA1_X86)
// CPUID.1:ECX.SSSE3[9], CPUID.1:ECX.SSE4_1[19], CPUID.(7,0):EBX.SHA[29].
bool cpu_has_sha_ni() noexcept
{
    const cpuid_regs l1 = leaf(1), l7 = leaf(7);
    return (l1.c & bit_SSSE3) != 0 && (l1.c & bit_SSE4_1) != 0 &&
           (l7.b & bit_SHA) != 0;
}
#endif

#if defined(SHA1CRYPT_HAVE_SHA1_X86_SIMD)
// CPUID.1:ECX.SSSE3[9].
bool cpu_has_ssse3() noexcept
{
    return (leaf(1).c & bit_SSSE3) != 0;
}

// CPUID.1:ECX.OSXSAVE[27] and AVX[28]; XCR0 with the SSE and AVX state
// enabled by the OS (bits 1 and 2), read with XGETBV only once OSXSAVE says
// that it exists; CPUID.(7,0):EBX.AVX2[5], BMI1[3], BMI2[8].
bool cpu_has_avx2_bmi2() noexcept
{
    const cpuid_regs l1 = leaf(1), l7 = leaf(7);
    if ((l1.c & bit_OSXSAVE) == 0 || (l1.c & bit_AVX) == 0)
        return false;
    unsigned xcr0_lo, xcr0_hi;
    __asm__("xgetbv" : "=a"(xcr0_lo), "=d"(xcr0_hi) : "c"(0));
    (void)xcr0_hi;
    if ((xcr0_lo & 6) != 6)
        return false;
    return (l7.b & bit_AVX2) != 0 && (l7.b & bit_BMI) != 0 &&
           (l7.b & bit_BMI2) != 0;
}
#endif

#if defined(SHA1CRYPT_HAVE_SHA1_X86) && defined(SHA1CRYPT_HAVE_SHA1_X86_SIMD)
bool cpu_has_sha_ni_avx2() noexcept
{
    return cpu_has_sha_ni() && cpu_has_avx2_bmi2();
}

// CPUID.1:ECX.OSXSAVE[27]; XCR0 with the SSE, AVX, opmask, ZMM0-15 upper
// halves and ZMM16-31 state enabled by the OS (bits 1, 2, 5, 6 and 7);
// CPUID.(7,0):EBX.AVX512F[16] and AVX512VL[31].
bool cpu_has_avx512() noexcept
{
    if ((leaf(1).c & bit_OSXSAVE) == 0)
        return false;
    unsigned xcr0_lo, xcr0_hi;
    __asm__("xgetbv" : "=a"(xcr0_lo), "=d"(xcr0_hi) : "c"(0));
    (void)xcr0_hi;
    if ((xcr0_lo & 0xe6) != 0xe6)
        return false;
    const cpuid_regs l7 = leaf(7);
    return (l7.b & bit_AVX512F) != 0 && (l7.b & bit_AVX512VL) != 0;
}

bool cpu_has_sha_ni_avx512() noexcept
{
    return cpu_has_sha_ni() && cpu_has_avx512();
}

// The lanes need AVX-512F and VL alone; their single chains, without the
// SHA extensions, are the avx2 path's. Every CPU with AVX-512 has AVX2 and
// BMI2, but a hypervisor may hide either: both are tested.
bool cpu_has_avx512_avx2() noexcept
{
    return cpu_has_avx512() && cpu_has_avx2_bmi2();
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

// Every implementation built for this architecture, slowest first, the
// portable one first of all, each with the test of the CPU features it
// needs; any subset of the others may be usable (a CPU may have the SHA
// extensions without AVX2). A batch plan is never the active
// implementation, only a candidate for batches beside it: it stands
// before the implementation whose single chains it runs, which its CPU
// test implies, so that the last usable entry is still the active one.
// The AVX-512 plans whose single chains are the avx2 path's are
// candidates only where the SHA extensions are missing: where they are
// present, the same lanes with SHA-NI's single chains serve small batches
// better. They are still usable, and so tested, on such a CPU.
enum plan_kind { not_a_plan, batch_plan, batch_plan_without_sha_ni };

struct candidate {
    const sha1_impl *impl;
    bool (*usable)() noexcept;
    plan_kind kind = not_a_plan;
};

constexpr candidate all_impls[] = {
    {&sha1_portable, always},
#if defined(SHA1CRYPT_HAVE_SHA1_X86_SIMD)
    {&sha1_x86_ssse3, cpu_has_ssse3},
#endif
#if defined(SHA1CRYPT_HAVE_SHA1_X86) && defined(SHA1CRYPT_HAVE_SHA1_X86_SIMD)
    {&sha1_x86_avx512_1x16_avx2, cpu_has_avx512_avx2, batch_plan_without_sha_ni},
    {&sha1_x86_avx512_2x16_avx2, cpu_has_avx512_avx2, batch_plan_without_sha_ni},
    {&sha1_x86_avx512_3x16_avx2, cpu_has_avx512_avx2, batch_plan_without_sha_ni},
    {&sha1_x86_avx512_2x8_avx2, cpu_has_avx512_avx2, batch_plan_without_sha_ni},
#endif
#if defined(SHA1CRYPT_HAVE_SHA1_X86_SIMD)
    {&sha1_x86_avx2, cpu_has_avx2_bmi2},
#endif
#if defined(SHA1CRYPT_HAVE_SHA1_X86) && defined(SHA1CRYPT_HAVE_SHA1_X86_SIMD)
    {&sha1_x86_sha_ni_avx2, cpu_has_sha_ni_avx2, batch_plan},
    {&sha1_x86_avx512_1x16, cpu_has_sha_ni_avx512, batch_plan},
    {&sha1_x86_avx512_2x16, cpu_has_sha_ni_avx512, batch_plan},
    {&sha1_x86_avx512_3x16, cpu_has_sha_ni_avx512, batch_plan},
    {&sha1_x86_avx512_2x8, cpu_has_sha_ni_avx512, batch_plan},
#endif
#if defined(SHA1CRYPT_HAVE_SHA1_X86)
    {&sha1_x86, cpu_has_sha_ni},
#endif
#if defined(SHA1CRYPT_HAVE_SHA1_ARMV8)
    {&sha1_armv8, cpu_has_armv8_sha1},
#endif
};
constexpr size_t impl_count = std::size(all_impls);

// The distinct CPU tests of all_impls, in order of first use. Entries that
// share a test (the AVX-512 plans) share a bit of the detected mask, which
// keeps the table of lists below at one entry per combination of tests.
struct test_set {
    bool (*fn[impl_count])() noexcept;
    size_t n;
    size_t of[impl_count]; // the test of all_impls[i]
};

constexpr test_set tests = [] {
    test_set t{};
    for (size_t i = 0; i < impl_count; ++i) {
        size_t j = 0;
        while (j < t.n && t.fn[j] != all_impls[i].usable)
            ++j;
        if (j == t.n)
            t.fn[t.n++] = all_impls[i].usable;
        t.of[i] = j;
    }
    return t;
}();

// For each subset of the tests (bit t for tests.fn[t]) the list of the
// implementations they admit, in the order above, so that the last entry
// is the fastest, and the candidates for batches: that one first, then
// the batch plans. Built at compile time, so that sha1_available() hands
// out storage that no thread ever writes.
struct impl_list {
    const sha1_impl *impls[impl_count];
    size_t n;
    const sha1_impl *batch[impl_count];
    size_t batch_n;
};

// The bit of the SHA extensions' test in a mask of tests, 0 where no
// implementation here needs them.
constexpr size_t sha_ni_bit = [] {
#if defined(SHA1CRYPT_HAVE_SHA1_X86)
    for (size_t t = 0; t < tests.n; ++t)
        if (tests.fn[t] == cpu_has_sha_ni)
            return size_t(1) << t;
#endif
    return size_t(0);
}();

constexpr std::array<impl_list, size_t(1) << tests.n> lists = [] {
    std::array<impl_list, size_t(1) << tests.n> r{};
    for (size_t mask = 0; mask < r.size(); ++mask) {
        impl_list &l = r[mask];
        for (size_t i = 0; i < impl_count; ++i)
            if ((mask >> tests.of[i] & 1) != 0)
                l.impls[l.n++] = all_impls[i].impl;
        if (l.n == 0)
            continue;
        l.batch[l.batch_n++] = l.impls[l.n - 1];
        for (size_t i = 0; i < impl_count; ++i) {
            if ((mask >> tests.of[i] & 1) == 0 ||
                all_impls[i].kind == not_a_plan)
                continue;
            if (all_impls[i].kind == batch_plan_without_sha_ni &&
                (mask & sha_ni_bit) != 0)
                continue;
            l.batch[l.batch_n++] = all_impls[i].impl;
        }
    }
    return r;
}();

// The subset of the tests this CPU passes, as a mask into lists; the
// portable implementation's test always passes.
size_t detect() noexcept
{
    size_t mask = 0;
    for (size_t t = 0; t < tests.n; ++t)
        if (tests.fn[t]())
            mask |= size_t(1) << t;
    return mask;
}

// The detected mask, 0 until detection has run (the portable bit is always
// set). Detection is idempotent, so threads that race on the first call
// store the same value; an atomic rather than a guarded static keeps the
// archive free of the C++ runtime.
std::atomic<size_t> detected{0};

const impl_list &usable() noexcept
{
    size_t mask = detected.load(std::memory_order_relaxed);
    if (mask == 0) {
        mask = detect();
        detected.store(mask, std::memory_order_relaxed);
    }
    return lists[mask];
}

std::atomic<const sha1_impl *> forced{nullptr};

uint64_t now_ns(clockid_t clock) noexcept
{
    timespec ts;
    clock_gettime(clock, &ts);
    return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

// Times the candidates' chain_multi, each at its full width, for the least
// time per chain and iteration (in picoseconds) each has taken: each timed
// on 100 iterations, three times in turn after a round that warms up, so
// that a change of load shifts all alike. ps[c] keeps the least of every
// timing so far. The clock is the thread's own CPU time, so that time the
// core gave to another thread is not counted; what else slows a timing (a
// busy SMT sibling, an interrupt, a change of clock) can only make it
// longer, so the least over timings spread in time is the candidate's
// speed on a quiet core as soon as one quiet timing has come. About 0.8 ms
// in all on a Zen 5 core with the SHA extensions and AVX-512. The states
// are arbitrary public values.
void time_candidates(const sha1_impl *const *cand, size_t n,
                     uint64_t ps[]) noexcept
{
    constexpr uint32_t iterations = 100;
    uint32_t ist[sha1_lanes_max][5], ost[sha1_lanes_max][5];
    uint8_t md[sha1_lanes_max][20];
    for (size_t j = 0; j < sha1_lanes_max; ++j) {
        for (int i = 0; i < 5; ++i) {
            ist[j][i] = sha1_iv[i] + uint32_t(j);
            ost[j][i] = sha1_iv[(i + 1) % 5] - uint32_t(j);
        }
        std::memset(md[j], int(j), sizeof md[j]);
    }
    for (int round = -1; round < 3; ++round) { // round -1 warms up
        for (size_t c = 0; c < n; ++c) {
            const size_t width =
                cand[c]->chain_multi == nullptr ? 1 : cand[c]->chain_lanes;
            const uint64_t start = now_ns(CLOCK_THREAD_CPUTIME_ID);
            if (cand[c]->chain_multi != nullptr)
                cand[c]->chain_multi(ist, ost, md, width, iterations);
            else
                cand[c]->chain(ist[0], ost[0], md[0], iterations);
            const uint64_t t = now_ns(CLOCK_THREAD_CPUTIME_ID) - start;
            const uint64_t per = t * 1000 / (width * iterations);
            if (round >= 0 && per < ps[c])
                ps[c] = per;
        }
    }
}

// The candidate of least time per chain. The first (the active
// implementation) keeps the batches unless another beats it by more than
// 1/32, a margin above the timing's noise: in a near tie the simpler plan
// stays; so does the earlier of two later ones.
size_t pick(const uint64_t ps[], size_t n) noexcept
{
    size_t p = 0;
    for (size_t c = 1; c < n; ++c)
        if (ps[c] * 32 < ps[p] * 31)
            p = c;
    return p;
}

// The batch candidate named by SHA1CRYPT_BATCH_PLAN, or null. The variable
// is a tuning switch, not a secret, and only selects among plans that give
// the same results: an unknown name is ignored.
const sha1_impl *named_batch(const impl_list &l) noexcept
{
    if (const char *name = std::getenv("SHA1CRYPT_BATCH_PLAN"))
        for (size_t c = 0; c < l.batch_n; ++c)
            if (std::strcmp(name, l.batch[c]->name) == 0)
                return l.batch[c];
    return nullptr;
}

// The choice for batches, null until made. It is made, and re-checked, by
// the thread that holds batch_timing; the candidates' timings are touched
// only by that thread. Threads that ask while the first choice is made
// wait for it (under a millisecond), so that every caller, the width's
// included, gets the settled plan; threads that come during a re-check
// keep the current one. No timing is done until a batch, or its width, is
// first asked for. An atomic flag rather than a guarded static keeps the
// archive free of the C++ runtime.
std::atomic<const sha1_impl *> batch_choice{nullptr};
std::atomic<bool> batch_timing{false};
uint64_t timed_ps[impl_count];

// The re-checks: the candidates timed again on a batch call once the time
// has come, the first 100 ms after the choice, each later one twice as
// long after the last, at most ten minutes apart; each costs what the
// first timing cost. UINT64_MAX when the choice was named.
constexpr uint64_t recheck_first_ns = 100000000;
constexpr uint64_t recheck_most_ns = 600000000000;
std::atomic<uint64_t> recheck_at{UINT64_MAX};
uint64_t recheck_gap = recheck_first_ns;

// Times the candidates (again) and stores the pick; batch_timing held.
const sha1_impl *retime(const impl_list &l) noexcept
{
    time_candidates(l.batch, l.batch_n, timed_ps);
    const sha1_impl *c = l.batch[pick(timed_ps, l.batch_n)];
    batch_choice.store(c, std::memory_order_release);
    return c;
}

} // namespace

std::span<const sha1_impl *const> sha1_available() noexcept
{
    const impl_list &l = usable();
    return {l.impls, l.n};
}

const sha1_impl &sha1_active() noexcept
{
    if (const sha1_impl *f = forced.load(std::memory_order_relaxed))
        return *f;
    const impl_list &l = usable();
    return *l.impls[l.n - 1];
}

std::span<const sha1_impl *const> sha1_batch_candidates() noexcept
{
    const impl_list &l = usable();
    return {l.batch, l.batch_n};
}

const sha1_impl &sha1_batch_active() noexcept
{
    if (const sha1_impl *f = forced.load(std::memory_order_relaxed))
        return *f;
    const impl_list &l = usable();
    if (l.batch_n == 1)
        return *l.batch[0];
    const sha1_impl *c = batch_choice.load(std::memory_order_acquire);
    if (c != nullptr)
        return *c;
    if (!batch_timing.exchange(true, std::memory_order_acquire)) {
        c = batch_choice.load(std::memory_order_acquire);
        if (c == nullptr) {
            if ((c = named_batch(l)) != nullptr) {
                batch_choice.store(c, std::memory_order_release);
            } else {
                for (size_t i = 0; i < l.batch_n; ++i)
                    timed_ps[i] = UINT64_MAX;
                c = retime(l);
                recheck_at.store(now_ns(CLOCK_MONOTONIC) + recheck_gap,
                                 std::memory_order_relaxed);
            }
        }
        batch_timing.store(false, std::memory_order_release);
        return *c;
    }
    while ((c = batch_choice.load(std::memory_order_acquire)) == nullptr)
        sched_yield();
    return *c;
}

const sha1_impl &sha1_batch_rechecked() noexcept
{
    const sha1_impl &c = sha1_batch_active();
    if (forced.load(std::memory_order_relaxed) != nullptr)
        return c;
    const uint64_t at = recheck_at.load(std::memory_order_relaxed);
    if (at == UINT64_MAX || now_ns(CLOCK_MONOTONIC) < at ||
        batch_timing.exchange(true, std::memory_order_acquire))
        return c;
    const sha1_impl *r = &c;
    if (recheck_at.load(std::memory_order_relaxed) == at) {
        r = retime(usable());
        recheck_gap = recheck_gap < recheck_most_ns / 2 ? 2 * recheck_gap
                                                        : recheck_most_ns;
        recheck_at.store(now_ns(CLOCK_MONOTONIC) + recheck_gap,
                         std::memory_order_relaxed);
    }
    batch_timing.store(false, std::memory_order_release);
    return *r;
}

void sha1_force(const sha1_impl *impl) noexcept
{
    forced.store(impl, std::memory_order_relaxed);
}

} // namespace sha1crypt::detail
