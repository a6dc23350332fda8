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
