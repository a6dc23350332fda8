// SPDX-License-Identifier: MIT
// What the fuzz targets expect of the library, computed independently of
// it: settings and hash strings taken apart by the format's rules, and the
// encoded digest by OpenSSL's HMAC. Also the input helpers they share.
#pragma once

#include <sha1crypt.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace fuzz_model {

inline constexpr std::string_view prefix = "$sha1$";
inline constexpr std::string_view alphabet =
    "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
inline constexpr size_t salt_scan_max = 24680;
// The longest hash string an entry point writes.
inline constexpr size_t hash_max = 97;
// The longest salt of a stored string that verify reads: version 1.0 of the
// reentrant API wrote salts of up to 64 characters with any count.
inline constexpr size_t stored_salt_max = 64;
// Digits of the highest count drawn for a bare setting: __crypt_sha1 draws
// 18511 to 24680, the reentrant API up to SHA1CRYPT_COUNT_DEFAULT.
inline constexpr size_t digits_of(uint32_t n)
{
    return n < 10 ? 1 : 1 + digits_of(n / 10);
}
inline constexpr size_t crypt_bare_digits = 5;
inline constexpr size_t api_bare_digits = digits_of(SHA1CRYPT_COUNT_DEFAULT);

// Counts run by the targets stay at or below this (see cap_count).
inline constexpr uint32_t count_cap = 64;

// A setting taken apart.
struct reading {
    bool malformed = false;
    bool prefixed = false;
    uint32_t count = 0;
    size_t sign_at = std::string::npos; // position of '+' or '-', if any
    size_t digits_at = 0, digits_len = 0;
    size_t salt_at = 0, salt_len = 0;
};

inline bool c_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
           c == '\r';
}

inline bool digit(char c) { return c >= '0' && c <= '9'; }

// Prefix "$sha1$" over all six characters; the count read as strtoul reads
// base 10 (C-locale blanks, one sign, digits), magnitudes over 2^32 - 1
// saturating, '-' negating modulo 2^32, no digits reading as 0 and leaving
// the reading at the seventh character, which must then be '$'; the salt up
// to the first '$' or the end, at most 24680 characters.
inline reading read(std::string_view s)
{
    reading r;
    r.prefixed = s.substr(0, prefix.size()) == prefix;
    size_t i = 0;
    if (r.prefixed) {
        i = prefix.size();
        while (i < s.size() && c_space(s[i]))
            ++i;
        bool neg = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
            r.sign_at = i;
            neg = s[i++] == '-';
        }
        r.digits_at = i;
        uint64_t mag = 0;
        while (i < s.size() && digit(s[i])) {
            mag = mag * 10 + uint64_t(s[i++] - '0');
            if (mag > UINT32_MAX)
                mag = uint64_t(UINT32_MAX) + 1;
        }
        r.digits_len = i - r.digits_at;
        if (r.digits_len == 0) {
            r.sign_at = std::string::npos;
            i = prefix.size();
        }
        if (mag > UINT32_MAX)
            r.count = UINT32_MAX;
        else
            r.count = neg ? uint32_t(0 - mag) : uint32_t(mag);
        if (i >= s.size() || s[i] != '$') {
            r.malformed = true;
            return r;
        }
        ++i;
    }
    r.salt_at = i;
    while (i < s.size() && s[i] != '$' && i - r.salt_at < salt_scan_max)
        ++i;
    r.salt_len = i - r.salt_at;
    return r;
}

// Length of the hash string, NUL excluded; a bare setting's drawn count
// has bare_digits digits.
inline size_t hash_length(const reading &r, size_t bare_digits)
{
    const size_t d =
        r.prefixed ? std::to_string(r.count).size() : bare_digits;
    return 36 + d + r.salt_len;
}

// A count written as a hash string writes it: digits right after the
// prefix (no blank, no sign), and exactly the decimal text of the count
// (no leading zero, no saturated magnitude).
inline bool canonical(std::string_view s, const reading &r)
{
    return r.prefixed && !r.malformed && r.digits_at == prefix.size() &&
           r.digits_len > 0 &&
           s.substr(r.digits_at, r.digits_len) == std::to_string(r.count);
}

// Keeping runs fast: the work is the count, so a target rewrites a setting
// that would be hashed with a count above count_cap. A '-' sign becomes '+'
// and the digit run is replaced, in place and at the same width, by the
// magnitude modulo count_cap + 1 with leading zeros. The salt stays where
// it was and the count keeps its text form (blanks, sign, leading zeros).
// Returns the new reading. The count text then no longer need be
// canonical; cap_canonical keeps it so.
inline reading cap_count(std::string &s, const reading &r)
{
    if (r.sign_at != std::string::npos)
        s[r.sign_at] = '+';
    uint32_t m = 0;
    for (size_t i = 0; i < r.digits_len; ++i)
        m = (m * 10 + uint32_t(s[r.digits_at + i] - '0')) % (count_cap + 1);
    for (size_t i = r.digits_len; i-- > 0; m /= 10)
        s[r.digits_at + i] = char('0' + m % 10);
    return read(s);
}

// As cap_count, for a canonical count: its digits are replaced by the
// canonical text of the count modulo count_cap + 1, so that the string
// stays one that verify hashes. Returns the new reading.
inline reading cap_canonical(std::string &s, const reading &r)
{
    // Built anew: g++ 12 warns wrongly about std::string::replace here.
    s = s.substr(0, r.digits_at) + std::to_string(r.count % (count_cap + 1)) +
        s.substr(r.digits_at + r.digits_len);
    return read(s);
}

// The 28-character encoded digest of pw under count and salt: the HMAC
// chain computed by OpenSSL, each group of three bytes written low six bits
// first.
inline std::string digest(std::string_view pw, std::string_view salt,
                          uint32_t count)
{
    const std::string msg =
        std::string(salt) + std::string(prefix) + std::to_string(count);
    const char *key = pw.empty() ? "" : pw.data(); // null reads as no key
    uint8_t md[20];
    unsigned int len = 0;
    HMAC(EVP_sha1(), key, int(pw.size()),
         reinterpret_cast<const uint8_t *>(msg.data()), msg.size(), md, &len);
    for (uint32_t i = 1; i < count; ++i)
        HMAC(EVP_sha1(), key, int(pw.size()), md, 20, md, &len);
    static constexpr int groups[7][3] = {
        {0, 1, 2},    {3, 4, 5},    {6, 7, 8},   {9, 10, 11},
        {12, 13, 14}, {15, 16, 17}, {18, 19, 0},
    };
    std::string out;
    for (const auto &g : groups) {
        uint32_t v = uint32_t(md[g[0]]) << 16 | uint32_t(md[g[1]]) << 8 |
                     uint32_t(md[g[2]]);
        for (int i = 0; i < 4; ++i, v >>= 6)
            out += alphabet[v & 63];
    }
    return out;
}

// The hash string of pw under count and salt.
inline std::string hash_string(std::string_view pw, std::string_view salt,
                               uint32_t count)
{
    return std::string(prefix) + std::to_string(count) + "$" +
           std::string(salt) + "$" + digest(pw, salt, count);
}

// A string shaped as a hash string, as verify tells without reading the
// digest: prefixed and well formed, its count canonical, a salt of at most
// stored_salt_max characters, '$', then 28 characters (NULs cut the input
// into fields, so none is NUL) and nothing after them.
inline bool shaped_hash(std::string_view s, const reading &r)
{
    if (!canonical(s, r) || r.salt_len > stored_salt_max)
        return false;
    const size_t d = r.salt_at + r.salt_len;
    return s.size() == d + 1 + 28 && s[d] == '$';
}

// A complete hash string as verify takes one: shaped so, and its 28 digest
// characters of the alphabet.
inline bool complete_hash(std::string_view s, const reading &r)
{
    return shaped_hash(s, r) &&
           s.substr(r.salt_at + r.salt_len + 1).find_first_not_of(alphabet) ==
               std::string::npos;
}

// The input cut at NULs: the first field, then the next, and so on; the
// last field runs to the end. Missing fields are empty.
struct fields {
    std::string_view rest;

    std::string_view next()
    {
        const size_t nul = rest.find('\0');
        const std::string_view f = rest.substr(0, nul);
        rest = nul == std::string_view::npos ? std::string_view()
                                             : rest.substr(nul + 1);
        return f;
    }
};

// A NUL-terminated copy of s in a heap block of exactly its size, so that
// AddressSanitizer catches a read past the terminator.
inline std::unique_ptr<char[]> exact_copy(std::string_view s)
{
    std::unique_ptr<char[]> p(new char[s.size() + 1]);
    if (!s.empty())
        std::memcpy(p.get(), s.data(), s.size());
    p[s.size()] = '\0';
    return p;
}

} // namespace fuzz_model
