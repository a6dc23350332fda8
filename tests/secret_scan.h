// SPDX-License-Identifier: MIT
// Finding secrets left in memory, for the tests that check they are wiped:
// the material a hash derives from a password, computed with OpenSSL
// independently of the library; a thread run on a stack the test owns; the
// writable segments of libsha1crypt.
#pragma once

#include <link.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>
#include <pthread.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#else
#define VALGRIND_MAKE_MEM_DEFINED(p, n) 0
#endif

namespace secret_scan {

using bytes = std::vector<uint8_t>;

inline bytes openssl_sha1(const bytes &m)
{
    bytes d(SHA_DIGEST_LENGTH);
    SHA1(m.data(), m.size(), d.data());
    return d;
}

inline bytes openssl_hmac(const bytes &key, const bytes &m)
{
    bytes d(SHA_DIGEST_LENGTH);
    unsigned len = 0;
    HMAC(EVP_sha1(), key.data(), int(key.size()), m.data(), m.size(),
         d.data(), &len);
    return d;
}

// The SHA-1 chaining value after one 64-byte block, as big-endian bytes.
inline bytes chaining_value(const bytes &block)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    SHA_CTX c;
    SHA1_Init(&c);
    SHA1_Update(&c, block.data(), block.size());
    const uint32_t h[5] = {c.h0, c.h1, c.h2, c.h3, c.h4};
#pragma GCC diagnostic pop
    bytes out;
    for (uint32_t w : h)
        for (int s = 24; s >= 0; s -= 8)
            out.push_back(uint8_t(w >> s));
    return out;
}

inline bytes operator^(bytes b, uint8_t x)
{
    for (auto &c : b)
        c ^= x;
    return b;
}

inline bytes concat(bytes a, const bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// 4-byte pieces of secret material, each with a label for the report.
class needles {
public:
    // Every window of s, and every aligned word of it byte-reversed (the
    // form a big-endian load leaves in a little-endian register).
    void add(const std::string &label, const bytes &s)
    {
        for (size_t i = 0; i + 4 <= s.size(); ++i)
            put(label, {s[i], s[i + 1], s[i + 2], s[i + 3]});
        for (size_t i = 0; i + 4 <= s.size(); i += 4)
            put(label, {s[i + 3], s[i + 2], s[i + 1], s[i]});
    }

    // The first needle found in [p, p + n), as "label at offset", or "".
    // The static storage searched holds AddressSanitizer's redzones between
    // globals: they are read here on purpose, with plain loads.
    __attribute__((no_sanitize("address")))
    std::string find_in(const uint8_t *p, size_t n) const
    {
        for (size_t i = 0; i + 4 <= n; ++i) {
            const std::array<uint8_t, 4> w = {p[i], p[i + 1], p[i + 2],
                                              p[i + 3]};
            auto it = std::lower_bound(
                list_.begin(), list_.end(), w,
                [](const entry &e, const std::array<uint8_t, 4> &k) {
                    return e.w < k;
                });
            if (it != list_.end() && it->w == w) {
                char hex[16];
                std::snprintf(hex, sizeof hex, "%02x%02x%02x%02x", w[0], w[1],
                              w[2], w[3]);
                return it->label + " (" + hex + ") at offset " +
                       std::to_string(i);
            }
        }
        return "";
    }

    void sort()
    {
        std::sort(list_.begin(), list_.end(),
                  [](const entry &a, const entry &b) { return a.w < b.w; });
    }

private:
    struct entry {
        std::array<uint8_t, 4> w;
        std::string label;
    };

    void put(const std::string &label, std::array<uint8_t, 4> w)
    {
        // Skip pieces that are mostly padding or a small integer: three of
        // one byte value, or two zero or 0xff bytes, are common on a stack.
        int zeros = 0, ones = 0, most = 0;
        for (uint8_t b : w) {
            zeros += b == 0x00;
            ones += b == 0xff;
            most = std::max(most, int(std::count(w.begin(), w.end(), b)));
        }
        if (most >= 3 || zeros >= 2 || ones >= 2)
            return;
        list_.push_back({w, label});
    }

    std::vector<entry> list_;
};

// Everything a hash of pw under salt and count computes from the password.
// With ends, only the first and last ends digests of the chain are
// searched for: thousands of digests give 4-byte pieces that public data
// on the stack matches by chance.
inline needles secrets_of(const std::string &pw, const std::string &salt,
                   uint32_t count, uint32_t ends = UINT32_MAX)
{
    const bytes key(pw.begin(), pw.end());
    bytes k0 = key.size() > 64 ? openssl_sha1(key) : key;
    k0.resize(64, 0);
    const bytes ipad = k0 ^ 0x36, opad = k0 ^ 0x5c;

    needles n;
    n.add("password", key);
    n.add("password ^ ipad", key ^ 0x36);
    n.add("password ^ opad", key ^ 0x5c);
    n.add("K0", k0);
    n.add("K0 ^ ipad", ipad);
    n.add("K0 ^ opad", opad);
    n.add("inner pad state", chaining_value(ipad));
    n.add("outer pad state", chaining_value(opad));

    const std::string m = salt + "$sha1$" + std::to_string(count);
    bytes msg(m.begin(), m.end());
    const uint32_t total = std::max(count, 1u);
    for (uint32_t i = 0; i < total; ++i) {
        const bool searched = i < ends || total - i <= ends;
        if (searched)
            n.add("inner digest " + std::to_string(i),
                  openssl_sha1(concat(ipad, msg)));
        msg = openssl_hmac(key, msg);
        if (searched)
            n.add("digest " + std::to_string(i), msg);
    }
    n.sort();
    return n;
}

// Calls f with 64 KiB of unused stack between it and the thread's start:
// the C library's thread exit, which runs in the frames above, then leaves
// untouched what f's frames left behind.
__attribute__((noinline)) inline void call_deep(const std::function<void()> &f)
{
    // The gap's address escapes into an asm, so the compiler must keep all
    // of it on the stack.
    char *gap = static_cast<char *>(__builtin_alloca(64 * 1024));
    __asm__ volatile("" : : "r"(gap) : "memory");
    f();
    __asm__ volatile("" : : "r"(gap) : "memory");
}

// Runs f on a thread whose stack is stack, zeroed first.
inline void run_on_stack(bytes &stack, const std::function<void()> &f)
{
    std::fill(stack.begin(), stack.end(), 0);
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstack(&attr, stack.data(), stack.size()), 0);
    pthread_t t;
    auto body = [](void *arg) -> void * {
        call_deep(*static_cast<const std::function<void()> *>(arg));
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&t, &attr, body,
                             const_cast<std::function<void()> *>(&f)),
              0);
    ASSERT_EQ(pthread_join(t, nullptr), 0);
    pthread_attr_destroy(&attr);
    // Memcheck marks a stack's dead part inaccessible; it is read on purpose.
    (void)VALGRIND_MAKE_MEM_DEFINED(stack.data(), stack.size());
}

// The vector registers of the calling thread, read right after a call into
// the library: zmm0 to zmm31 whole where the CPU and OS have AVX-512, else
// ymm0 to ymm15 (AVX) or xmm0 to xmm15. vzeroupper and vzeroall leave
// zmm16 to zmm31 as they were, and vzeroupper the low 128 bits of the
// others. Only inline assembly runs between the call and the stores; the
// buffer is the caller's, so that nothing is allocated (or cleared with
// vector stores) in between.
struct vector_registers {
    alignas(64) uint8_t bytes[32 * 64];
    size_t size = 0; // bytes read

#if defined(__x86_64__)
    __attribute__((target("avx512f"))) void read_zmm()
    {
#define SECRET_SCAN_ZMM(i) "vmovdqu64 %%zmm" #i ", " #i "*64(%0)\n\t"
        __asm__ volatile(
            SECRET_SCAN_ZMM(0) SECRET_SCAN_ZMM(1) SECRET_SCAN_ZMM(2)
            SECRET_SCAN_ZMM(3) SECRET_SCAN_ZMM(4) SECRET_SCAN_ZMM(5)
            SECRET_SCAN_ZMM(6) SECRET_SCAN_ZMM(7) SECRET_SCAN_ZMM(8)
            SECRET_SCAN_ZMM(9) SECRET_SCAN_ZMM(10) SECRET_SCAN_ZMM(11)
            SECRET_SCAN_ZMM(12) SECRET_SCAN_ZMM(13) SECRET_SCAN_ZMM(14)
            SECRET_SCAN_ZMM(15) SECRET_SCAN_ZMM(16) SECRET_SCAN_ZMM(17)
            SECRET_SCAN_ZMM(18) SECRET_SCAN_ZMM(19) SECRET_SCAN_ZMM(20)
            SECRET_SCAN_ZMM(21) SECRET_SCAN_ZMM(22) SECRET_SCAN_ZMM(23)
            SECRET_SCAN_ZMM(24) SECRET_SCAN_ZMM(25) SECRET_SCAN_ZMM(26)
            SECRET_SCAN_ZMM(27) SECRET_SCAN_ZMM(28) SECRET_SCAN_ZMM(29)
            SECRET_SCAN_ZMM(30) SECRET_SCAN_ZMM(31)
            :
            : "r"(bytes)
            : "memory");
#undef SECRET_SCAN_ZMM
        size = 32 * 64;
    }

    __attribute__((target("avx"))) void read_ymm()
    {
#define SECRET_SCAN_YMM(i) "vmovdqu %%ymm" #i ", " #i "*32(%0)\n\t"
        __asm__ volatile(
            SECRET_SCAN_YMM(0) SECRET_SCAN_YMM(1) SECRET_SCAN_YMM(2)
            SECRET_SCAN_YMM(3) SECRET_SCAN_YMM(4) SECRET_SCAN_YMM(5)
            SECRET_SCAN_YMM(6) SECRET_SCAN_YMM(7) SECRET_SCAN_YMM(8)
            SECRET_SCAN_YMM(9) SECRET_SCAN_YMM(10) SECRET_SCAN_YMM(11)
            SECRET_SCAN_YMM(12) SECRET_SCAN_YMM(13) SECRET_SCAN_YMM(14)
            SECRET_SCAN_YMM(15)
            :
            : "r"(bytes)
            : "memory");
#undef SECRET_SCAN_YMM
        size = 16 * 32;
    }

    void read_xmm()
    {
#define SECRET_SCAN_XMM(i) "movdqu %%xmm" #i ", " #i "*16(%0)\n\t"
        __asm__ volatile(
            SECRET_SCAN_XMM(0) SECRET_SCAN_XMM(1) SECRET_SCAN_XMM(2)
            SECRET_SCAN_XMM(3) SECRET_SCAN_XMM(4) SECRET_SCAN_XMM(5)
            SECRET_SCAN_XMM(6) SECRET_SCAN_XMM(7) SECRET_SCAN_XMM(8)
            SECRET_SCAN_XMM(9) SECRET_SCAN_XMM(10) SECRET_SCAN_XMM(11)
            SECRET_SCAN_XMM(12) SECRET_SCAN_XMM(13) SECRET_SCAN_XMM(14)
            SECRET_SCAN_XMM(15)
            :
            : "r"(bytes)
            : "memory");
#undef SECRET_SCAN_XMM
        size = 16 * 16;
    }

    // Zeroes the registers read above, right before the call: the C
    // library's string functions leave the test's own copies of the
    // password in zmm16 and up.
    __attribute__((target("avx512f"))) static void clear_zmm()
    {
#define SECRET_SCAN_ZERO(i) "vpxord %%zmm" #i ", %%zmm" #i ", %%zmm" #i "\n\t"
        __asm__ volatile(
            "vzeroall\n\t" SECRET_SCAN_ZERO(16) SECRET_SCAN_ZERO(17)
                SECRET_SCAN_ZERO(18) SECRET_SCAN_ZERO(19) SECRET_SCAN_ZERO(20)
                    SECRET_SCAN_ZERO(21) SECRET_SCAN_ZERO(22)
                        SECRET_SCAN_ZERO(23) SECRET_SCAN_ZERO(24)
                            SECRET_SCAN_ZERO(25) SECRET_SCAN_ZERO(26)
                                SECRET_SCAN_ZERO(27) SECRET_SCAN_ZERO(28)
                                    SECRET_SCAN_ZERO(29) SECRET_SCAN_ZERO(30)
                                        SECRET_SCAN_ZERO(31)
            :
            :
            : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7",
              "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14",
              "xmm15", "xmm16", "xmm17", "xmm18", "xmm19", "xmm20", "xmm21",
              "xmm22", "xmm23", "xmm24", "xmm25", "xmm26", "xmm27", "xmm28",
              "xmm29", "xmm30", "xmm31");
#undef SECRET_SCAN_ZERO
    }

    __attribute__((target("avx"))) static void clear_ymm()
    {
        __asm__ volatile("vzeroall"
                         :
                         :
                         : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5",
                           "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11",
                           "xmm12", "xmm13", "xmm14", "xmm15");
    }

    static void clear_xmm()
    {
#define SECRET_SCAN_ZERO(i) "pxor %%xmm" #i ", %%xmm" #i "\n\t"
        __asm__ volatile(
            SECRET_SCAN_ZERO(0) SECRET_SCAN_ZERO(1) SECRET_SCAN_ZERO(2)
            SECRET_SCAN_ZERO(3) SECRET_SCAN_ZERO(4) SECRET_SCAN_ZERO(5)
            SECRET_SCAN_ZERO(6) SECRET_SCAN_ZERO(7) SECRET_SCAN_ZERO(8)
            SECRET_SCAN_ZERO(9) SECRET_SCAN_ZERO(10) SECRET_SCAN_ZERO(11)
            SECRET_SCAN_ZERO(12) SECRET_SCAN_ZERO(13) SECRET_SCAN_ZERO(14)
            SECRET_SCAN_ZERO(15)
            :
            :
            : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7",
              "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14",
              "xmm15");
#undef SECRET_SCAN_ZERO
    }
#endif

    __attribute__((always_inline)) static void clear()
    {
#if defined(__x86_64__)
        if (__builtin_cpu_supports("avx512f"))
            clear_zmm();
        else if (__builtin_cpu_supports("avx"))
            clear_ymm();
        else
            clear_xmm();
#endif
    }

    // Reads the widest registers this CPU has (none but on x86-64: size
    // stays 0). Always inlined, so that no call frame of its own comes
    // between the library's return and the stores; the feature checks are
    // plain loads of data that libgcc's start-up filled in.
    __attribute__((always_inline)) void read()
    {
#if defined(__x86_64__)
        if (__builtin_cpu_supports("avx512f"))
            read_zmm();
        else if (__builtin_cpu_supports("avx"))
            read_ymm();
        else
            read_xmm();
#endif
    }
};

// The writable segments of libsha1crypt: its .data, .bss and the like.
inline std::vector<std::pair<const uint8_t *, size_t>> library_static_storage()
{
    std::vector<std::pair<const uint8_t *, size_t>> out;
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *arg) {
            auto &v = *static_cast<
                std::vector<std::pair<const uint8_t *, size_t>> *>(arg);
            if (std::strstr(info->dlpi_name, "libsha1crypt") == nullptr)
                return 0;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const auto &ph = info->dlpi_phdr[i];
                if (ph.p_type == PT_LOAD && (ph.p_flags & PF_W))
                    v.emplace_back(reinterpret_cast<const uint8_t *>(
                                       info->dlpi_addr + ph.p_vaddr),
                                   size_t(ph.p_memsz));
            }
            return 0;
        },
        &out);
    return out;
}

} // namespace secret_scan
