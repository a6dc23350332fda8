// Fuzz target: __crypt_sha1 on arbitrary setting and password bytes.
//
// Input: the setting, then optionally a NUL and the password (up to the
// next NUL). Both are copied into heap buffers of exactly their size, NUL
// included, so that AddressSanitizer catches a read past either string.
//
// The setting is taken apart here, independently of the library, by the
// rules of the format, and the result is checked against that reading:
// null exactly when the setting is malformed or its hash string would pass
// 97 characters (with passwd then left as it was); otherwise passwd holding
// "$sha1$", the count in plain decimal, "$", the salt as taken, "$" and 28
// characters of the crypt alphabet, 36 + d + s characters in all, the
// digest being the one computed here with OpenSSL's HMAC; and the string
// hashes to itself when passed back, copied or in place, on every SHA-1
// implementation of this CPU.
//
// Keeping each run fast: the work is the count, so a prefixed setting that
// would be hashed with a count above count_cap is rewritten before the call.
// A '-' sign becomes '+' and the digit run is replaced, in place and at the
// same width, by the magnitude modulo count_cap + 1 with leading zeros: the
// salt stays where it was and the count keeps its text form (blanks, sign,
// leading zeros). Settings that are refused are passed unchanged whatever
// their count, since no hashing happens; a hang there is a finding. A bare
// setting draws a count of at least 18511, so under libFuzzer one that would
// be hashed is prefixed with "$sha1$1$", which takes the same salt; the
// corpus replay in the test suite hashes bare settings as they are.

#include <sha1crypt.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "crypt.h"
#include "fuzz_check.h"
#include "sha1.h"

using namespace sha1crypt::detail;

namespace {

constexpr uint32_t count_cap = 64;
constexpr std::string_view prefix = "$sha1$";
constexpr std::string_view alphabet =
    "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// A setting taken apart by the format's rules.
struct reading {
    bool malformed = false;
    bool prefixed = false;
    uint32_t count = 0;
    size_t sign_at = std::string::npos; // position of '+' or '-', if any
    size_t digits_at = 0, digits_len = 0;
    size_t salt_at = 0, salt_len = 0;
};

bool c_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
           c == '\r';
}

bool digit(char c) { return c >= '0' && c <= '9'; }

reading read(std::string_view s)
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
            i = prefix.size(); // no number: reading stops where it began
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

// Length of the hash string; a bare setting's drawn count has five digits.
size_t expected_length(const reading &r)
{
    const size_t d =
        r.prefixed ? std::to_string(r.count).size() : size_t(5);
    return 36 + d + r.salt_len;
}

bool accepted(const reading &r)
{
    return !r.malformed && expected_length(r) <= 97;
}

// The rewrite described at the top of the file.
void cap_count(std::string &s, const reading &r)
{
    if (r.sign_at != std::string::npos)
        s[r.sign_at] = '+';
    uint32_t m = 0;
    for (size_t i = 0; i < r.digits_len; ++i)
        m = (m * 10 + uint32_t(s[r.digits_at + i] - '0')) % (count_cap + 1);
    for (size_t i = r.digits_len; i-- > 0; m /= 10)
        s[r.digits_at + i] = char('0' + m % 10);
}

// A NUL-terminated copy of s in a heap block of exactly its size.
std::unique_ptr<char[]> exact_copy(std::string_view s)
{
    std::unique_ptr<char[]> p(new char[s.size() + 1]);
    if (!s.empty())
        std::memcpy(p.get(), s.data(), s.size());
    p[s.size()] = '\0';
    return p;
}

// The encoded digest of pw under count and salt: the HMAC chain by OpenSSL,
// each group of three bytes written low six bits first.
std::string expected_digest(std::string_view pw, std::string_view salt,
                            uint32_t count)
{
    const std::string msg =
        std::string(salt) + std::string(prefix) + std::to_string(count);
    const char *key = pw.empty() ? "" : pw.data(); // OpenSSL reads null as no key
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

void check_hash_string(std::string_view h, std::string_view setting,
                       std::string_view pw, const reading &r)
{
    FUZZ_CHECK(h.size() == expected_length(r));
    FUZZ_CHECK(h.size() <= 97);
    FUZZ_CHECK(h.substr(0, prefix.size()) == prefix);
    size_t i = prefix.size();
    const size_t d0 = i;
    while (i < h.size() && digit(h[i]))
        ++i;
    const std::string_view count_text = h.substr(d0, i - d0);
    uint32_t count = r.count;
    if (r.prefixed) {
        FUZZ_CHECK(count_text == std::to_string(r.count));
    } else {
        FUZZ_CHECK(count_text.size() == 5);
        count = uint32_t(std::stoul(std::string(count_text)));
        FUZZ_CHECK(count >= 18511 && count <= 24680);
    }
    FUZZ_CHECK(i < h.size() && h[i] == '$');
    ++i;
    const std::string_view salt = setting.substr(r.salt_at, r.salt_len);
    FUZZ_CHECK(h.substr(i, r.salt_len) == salt);
    i += r.salt_len;
    FUZZ_CHECK(i < h.size() && h[i] == '$');
    ++i;
    const std::string_view digest = h.substr(i);
    FUZZ_CHECK(digest.size() == digest_chars);
    FUZZ_CHECK(digest.find_first_not_of(alphabet) == std::string_view::npos);
    FUZZ_CHECK(digest == expected_digest(pw, salt, count));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view in(reinterpret_cast<const char *>(data), size);
    const size_t nul = in.find('\0');
    std::string setting(in.substr(0, nul));
    std::string_view pw_text;
    if (nul != std::string_view::npos) {
        pw_text = in.substr(nul + 1);
        pw_text = pw_text.substr(0, pw_text.find('\0'));
    }

    reading r = read(setting);
    if (accepted(r) && r.prefixed && r.count > count_cap) {
        cap_count(setting, r);
        r = read(setting);
    }
#ifndef FUZZ_REPLAY
    if (accepted(r) && !r.prefixed) {
        setting.insert(0, "$sha1$1$");
        r = read(setting);
    }
#endif

    const auto pw = exact_copy(pw_text);
    const auto st = exact_copy(setting);
    char before[sizeof passwd];
    std::memcpy(before, passwd, sizeof passwd);

    const char *h = __crypt_sha1(pw.get(), st.get());
    if (!accepted(r)) {
        FUZZ_CHECK(h == nullptr);
        FUZZ_CHECK(std::memcmp(before, passwd, sizeof passwd) == 0);
        return 0;
    }
    FUZZ_CHECK(h == passwd);
    const std::string first(h);
    check_hash_string(first, setting, pw_text, r);

    // The hash string reproduces itself as a setting: from a copy, from
    // passwd itself, and on every implementation.
    const auto again = exact_copy(first);
    FUZZ_CHECK(__crypt_sha1(pw.get(), again.get()) == passwd);
    FUZZ_CHECK(first == passwd);
    FUZZ_CHECK(__crypt_sha1(pw.get(), passwd) == passwd);
    FUZZ_CHECK(first == passwd);
    for (const sha1_impl *impl : sha1_available()) {
        sha1_force(impl);
        const char *got = __crypt_sha1(pw.get(), again.get());
        sha1_force(nullptr);
        FUZZ_CHECK(got != nullptr && first == got);
    }
    return 0;
}
