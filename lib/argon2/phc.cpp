// SPDX-License-Identifier: MIT
// Reading and writing the PHC strings of phc.h.

#include "phc.h"

#include <cstdio>
#include <cstring>

namespace sha1crypt::argon2 {

namespace {

// Converts between the text form of stored Argon2id strings and their fields. Parsing moves one
// cursor from left to right: the prefix picks the plain or wrapped form, each later step starts
// where the last one stopped, and the first mismatch returns its sentence. Salt and tag are
// decoded just to check them, while the result keeps pointers into the input, which must therefore
// outlive it. The writers return the end of what they wrote, so that calls can be chained.
constexpr char b64_alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int b64_value(char c) noexcept
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Reads a decimal number as PHC writes one (no sign, no leading zero, at
// most 4294967295) at p; false when there is none. p is moved past it.
bool read_decimal(const char *&p, uint32_t &v) noexcept
{
    // A lone "0" passes, but "00" and "07" do not, so each number has one spelling.
    if (*p < '0' || *p > '9' || (p[0] == '0' && p[1] >= '0' && p[1] <= '9'))
        return false;
    uint64_t n = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        n = n * 10 + uint64_t(*p - '0');
        // Tested after every digit, so n stays far below the 64-bit limit however long the digit
        // run is. On failure v is untouched, though p has already moved.
        if (n > UINT32_MAX)
            return false;
    }
    v = uint32_t(n);
    return true;
}

// Reads "<name>=<decimal>" at p, moving p past it.
bool read_param(const char *&p, const char *name, uint32_t &v) noexcept
{
    const size_t n = std::strlen(name);
    // strncmp stops at a NUL, so p[n] is read only once the n characters before it have matched.
    if (std::strncmp(p, name, n) != 0 || p[n] != '=')
        return false;
    p += n + 1;
    return read_decimal(p, v);
}

// The base-64 run at p: its length, up to the next '$' or the end.
size_t run_length(const char *p) noexcept
{
    return std::strcspn(p, "$");
}

} // namespace

char *b64_put(char *dst, const uint8_t *src, size_t n) noexcept
{
    size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const uint32_t v = uint32_t(src[i]) << 16 | uint32_t(src[i + 1]) << 8 |
                           src[i + 2];
        *dst++ = b64_alphabet[v >> 18];
        *dst++ = b64_alphabet[(v >> 12) & 63];
        *dst++ = b64_alphabet[(v >> 6) & 63];
        *dst++ = b64_alphabet[v & 63];
    }
    // One byte left over gives two characters, the second padded with four zero bits: 0xFF becomes
    // 63 and 48, "/w". Two bytes give three characters with two zero bits.
    if (n - i == 1) {
        const uint32_t v = uint32_t(src[i]) << 16;
        *dst++ = b64_alphabet[v >> 18];
        *dst++ = b64_alphabet[(v >> 12) & 63];
    } else if (n - i == 2) {
        const uint32_t v = uint32_t(src[i]) << 16 | uint32_t(src[i + 1]) << 8;
        *dst++ = b64_alphabet[v >> 18];
        *dst++ = b64_alphabet[(v >> 12) & 63];
        *dst++ = b64_alphabet[(v >> 6) & 63];
    }
    return dst;
}

size_t b64_get(uint8_t *dst, const char *src, size_t n) noexcept
{
    // The decoded size is worked out before anything is written, which keeps dst within field_max:
    // 86 characters give 21 * 3 + 1 = 64 bytes and pass, 87 give 65 and are refused.
    if (n % 4 == 1 || n / 4 * 3 + (n % 4 == 0 ? 0 : n % 4 - 1) > field_max)
        return SIZE_MAX;
    uint32_t acc = 0;
    int bits = 0;
    size_t len = 0;
    for (size_t i = 0; i < n; ++i) {
        const int v = b64_value(src[i]);
        if (v < 0)
            return SIZE_MAX;
        acc = (acc << 6 | uint32_t(v)) & 0xFFFFFF;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            // The cast drops bits already written out. For "/w", acc is 63 * 64 + 48 = 4080 with
            // 12 bits held; shifting by 4 gives 255, and the 4 bits left are zero.
            dst[len++] = uint8_t(acc >> bits);
        }
    }
    // The bits left over must be zero: "AB" and "AA" would otherwise both
    // decode to one zero byte.
    if ((acc & ((1u << bits) - 1)) != 0)
        return SIZE_MAX;
    return len;
}

char *put_argon2id_head(char *dst, uint32_t m, uint32_t t, uint32_t p) noexcept
{
    // With three ten-digit numbers the text is 54 characters, so 64 is enough and n is the full
    // length. snprintf also writes a NUL at the returned end, which dst needs room for.
    const int n = std::snprintf(dst, 64, "$argon2id$v=19$m=%lu,t=%lu,p=%lu$",
                                static_cast<unsigned long>(m),
                                static_cast<unsigned long>(t),
                                static_cast<unsigned long>(p));
    return dst + n;
}

const char *parse(const char *s, phc_string &out) noexcept
{
    const char *p = s;
    out.wrapped = std::strncmp(p, wrapped_prefix, sizeof wrapped_prefix - 1) == 0;
    if (out.wrapped)
        p += sizeof wrapped_prefix - 1;
    else if (std::strncmp(p, argon2id_prefix, sizeof argon2id_prefix - 1) == 0)
        p += sizeof argon2id_prefix - 1;
    else
        return "neither a $sha1-argon2id$ nor an $argon2id$ string";

    if (std::strncmp(p, "v=19$", 5) != 0)
        return "the Argon2 version is not v=19, the one libsodium computes";
    p += 5;
    // Each *p++ may step past the terminating NUL, but the mismatch then returns at once, so
    // nothing beyond it is read.
    if (!read_param(p, "m", out.m) || *p++ != ',' || !read_param(p, "t", out.t) ||
        *p++ != ',' || !read_param(p, "p", out.p))
        return out.wrapped
                   ? "the parameters are not m=<KiB>,t=<passes>,p=<lanes>,c=<count>,s=<salt>"
                   : "the parameters are not m=<KiB>,t=<passes>,p=<lanes>";
    // A plain string leaves these at zero and sha1_salt unwritten.
    out.count = 0;
    out.sha1_salt_len = 0;
    if (out.wrapped) {
        if (*p++ != ',' || !read_param(p, "c", out.count) || *p++ != ',' ||
            std::strncmp(p, "s=", 2) != 0)
            return "the parameters are not m=<KiB>,t=<passes>,p=<lanes>,c=<count>,s=<salt>";
        p += 2;
        const size_t n = run_length(p);
        const size_t len = b64_get(out.sha1_salt, p, n);
        // SIZE_MAX has to be ruled out first, as len is then the length memchr searches. An empty
        // salt passes, with len 0.
        if (len == SIZE_MAX || len > sha1_salt_max || std::memchr(out.sha1_salt, '$', len) != nullptr ||
            std::memchr(out.sha1_salt, '\0', len) != nullptr)
            return "the $sha1$ salt is not one of up to 64 bytes (no '$' or NUL) in base 64";
        out.sha1_salt_len = len;
        p += n;
    }
    if (*p++ != '$')
        return out.wrapped
                   ? "the parameters are not m=<KiB>,t=<passes>,p=<lanes>,c=<count>,s=<salt>"
                   : "the parameters are not m=<KiB>,t=<passes>,p=<lanes>";
    // The division rounds down, which still means m >= 8 * p: for 4 lanes, 31 / 8 = 3 is refused
    // and 32 / 8 = 4 accepted.
    if (out.t < 1 || out.p < 1 || out.p > lanes_max || out.m / 8 < out.p)
        return "Argon2id takes at least one pass, 1 to 16777215 lanes and 8 KiB of memory per lane";

    uint8_t scratch[field_max];
    out.salt = p;
    out.salt_chars = run_length(p);
    const size_t salt_len = b64_get(scratch, p, out.salt_chars);
    if (salt_len == SIZE_MAX || salt_len < salt_min)
        return "the Argon2id salt is not 8 to 64 bytes in base 64";
    p += out.salt_chars;
    if (*p++ != '$')
        return "no tag follows the Argon2id salt";
    out.tag = p;
    // The tag runs to the end of the string, so a further '$' or trailing text such as a newline
    // fails in b64_get.
    out.tag_chars = std::strlen(p);
    const size_t tag_len = b64_get(scratch, p, out.tag_chars);
    if (tag_len == SIZE_MAX || tag_len < tag_min)
        return "the Argon2id tag is not 16 to 64 bytes in base 64";
    return nullptr;
}

} // namespace sha1crypt::argon2
