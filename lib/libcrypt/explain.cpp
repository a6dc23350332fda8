// SPDX-License-Identifier: MIT
// Refusals in words: why a setting, a stored hash string, a string to take
// apart or a password is refused, decided by the same checks as the calls
// that refuse it, and said in one sentence that every interface repeats.

#include <sha1crypt.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "crypt.h"

using namespace sha1crypt::detail;

namespace {

// A refusal: its reason, the status the refusing call gives, and the
// numbers its sentence states.
struct refusal {
    int reason = SHA1CRYPT_WHY_NONE;
    int status = SHA1CRYPT_OK;
    size_t salt_len = 0;    // SALT_LONG, LENGTH
    uint32_t count = 0;     // LENGTH, CEILING
    size_t digest_len = 0;  // DIGEST_LENGTH
    uint32_t ceiling = 0;   // CEILING
};

refusal refuse(int reason, int status = SHA1CRYPT_EINVAL) noexcept
{
    refusal r;
    r.reason = reason;
    r.status = status;
    return r;
}

// The length of the salt at p, to its '$' or the end, not capped as the
// hasher caps its scan: a sentence states the salt's real length.
size_t salt_length(const char *p) noexcept
{
    return std::strcspn(p, "$");
}

bool in_alphabet(unsigned char c) noexcept
{
    return (c >= '.' && c <= '9') || (c >= 'A' && c <= 'Z') ||
           (c >= 'a' && c <= 'z');
}

refusal too_long(uint32_t count, size_t salt_len) noexcept
{
    refusal r = refuse(SHA1CRYPT_WHY_LENGTH);
    r.count = count;
    r.salt_len = salt_len;
    return r;
}

refusal above(uint32_t count, uint32_t ceiling) noexcept
{
    refusal r = refuse(SHA1CRYPT_WHY_CEILING, SHA1CRYPT_ELIMIT);
    r.count = count;
    r.ceiling = ceiling;
    return r;
}

// sha1crypt_hash_max's refusals of a setting, in the order it makes them
// (check_setting, then plan_setting, then the ceiling), without a draw: a
// bare setting is judged for the highest count the draw gives.
refusal judge_setting(const char *s, uint32_t max_count) noexcept
{
    if (s[0] == '$' && std::strncmp(s, magic, magic_len) != 0)
        return refuse(SHA1CRYPT_WHY_SCHEME);
    parsed_setting st;
    if (!parse_setting(s, st))
        return refuse(SHA1CRYPT_WHY_COUNT_END);
    if (st.salt_len == 0)
        return refuse(SHA1CRYPT_WHY_SALT_EMPTY);
    const uint32_t longest = st.prefixed ? st.count : SHA1CRYPT_COUNT_DEFAULT;
    if (st.salt_len > salt_max ||
        hash_length(longest, st.salt_len) > SHA1CRYPT_HASH_MAX)
        return too_long(longest, salt_length(st.salt));
    if (longest > max_count)
        return above(longest, max_count);
    return {};
}

// __crypt_sha1's refusals of a setting: it hashes empty salts and reads
// another scheme's setting as a bare one, and draws the traditional
// five-digit counts for a bare setting.
refusal judge_crypt(const char *s) noexcept
{
    parsed_setting st;
    if (!parse_setting(s, st))
        return refuse(SHA1CRYPT_WHY_COUNT_END);
    const uint32_t longest = st.prefixed ? st.count : default_count;
    if (st.salt_len > salt_max ||
        hash_length(longest, st.salt_len) > SHA1CRYPT_HASH_MAX)
        return too_long(longest, salt_length(st.salt));
    return {};
}

// Takes a string that must be prefixed apart into st, as verification and
// sha1crypt_parse do: refused when empty, of another scheme, or without a
// '$' after the count.
refusal take_apart(const char *s, parsed_setting &st) noexcept
{
    if (s[0] == '\0')
        return refuse(SHA1CRYPT_WHY_EMPTY);
    if (std::strncmp(s, magic, magic_len) != 0)
        return refuse(SHA1CRYPT_WHY_SCHEME);
    if (!parse_setting(s, st))
        return refuse(SHA1CRYPT_WHY_COUNT_END);
    return {};
}

refusal salt_too_long(const parsed_setting &st) noexcept
{
    refusal r = refuse(SHA1CRYPT_WHY_SALT_LONG);
    r.salt_len = salt_length(st.salt);
    return r;
}

// sha1crypt_verify_max's refusals of a stored string (parse_stored, the
// ceiling, then the digest's alphabet), each named.
refusal judge_stored(const char *s, uint32_t max_count) noexcept
{
    parsed_setting st;
    if (const refusal r = take_apart(s, st); r.reason != SHA1CRYPT_WHY_NONE)
        return r;
    if (st.salt_len > stored_salt_max)
        return salt_too_long(st);
    if (!canonical_count(s, st))
        return refuse(SHA1CRYPT_WHY_COUNT_FORM);
    const char *d = st.salt + st.salt_len;
    const size_t dl = *d == '$' ? std::strlen(d + 1) : 0;
    if (dl == 0)
        return refuse(SHA1CRYPT_WHY_NO_DIGEST);
    if (dl != digest_chars) {
        if (d[dl] == '\n' || d[dl] == '\r')
            return refuse(SHA1CRYPT_WHY_LINE_END);
        refusal r = refuse(SHA1CRYPT_WHY_DIGEST_LENGTH);
        r.digest_len = dl;
        return r;
    }
    if (st.count > max_count)
        return above(st.count, max_count);
    for (size_t i = 1; i <= digest_chars; ++i)
        if (!in_alphabet(static_cast<unsigned char>(d[i])))
            return refuse(SHA1CRYPT_WHY_DIGEST_CHAR);
    return {};
}

// sha1crypt_parse's refusals.
refusal judge_parse(const char *s) noexcept
{
    parsed_setting st;
    if (const refusal r = take_apart(s, st); r.reason != SHA1CRYPT_WHY_NONE)
        return r;
    // A salt longer than the parser scans: what follows the scan would be
    // taken for the digest.
    const char end = st.salt[st.salt_len];
    if (end != '\0' && end != '$')
        return salt_too_long(st);
    return {};
}

// sha1crypt_make_setting's refusals, before it draws.
refusal judge_make(uint32_t count, unsigned flags, const char *salt,
                   size_t salt_len) noexcept
{
    if ((flags & ~SHA1CRYPT_COUNT_EXACT) != 0)
        return refuse(SHA1CRYPT_WHY_ARGUMENT);
    const bool exact = (flags & SHA1CRYPT_COUNT_EXACT) != 0;
    if (!exact && count != 0 && count < SHA1CRYPT_HINT_MIN)
        return refuse(SHA1CRYPT_WHY_HINT);
    if (salt != nullptr) {
        if (salt_len == 0)
            return refuse(SHA1CRYPT_WHY_SALT_EMPTY);
        for (size_t i = 0; i < salt_len; ++i)
            if (!in_alphabet(static_cast<unsigned char>(salt[i])))
                return refuse(SHA1CRYPT_WHY_SALT_CHAR);
    } else if (salt_len == 0) {
        salt_len = SHA1CRYPT_SALT_DEFAULT;
    }
    // A hint is judged by its own digits, the most a count drawn for it has.
    const uint32_t longest =
        exact || count != 0 ? count : SHA1CRYPT_COUNT_DEFAULT;
    if (salt_len > SHA1CRYPT_SALT_MAX ||
        hash_length(longest, salt_len) > SHA1CRYPT_HASH_MAX)
        return too_long(longest, salt_len);
    return {};
}

// What a string read as `as` is called in a sentence.
const char *noun(int as) noexcept
{
    switch (as) {
    case SHA1CRYPT_AS_SETTING:
    case SHA1CRYPT_AS_CRYPT:
        return "setting";
    case SHA1CRYPT_AS_STORED:
        return "hash string";
    case SHA1CRYPT_AS_PASSWORD:
        return "password";
    default:
        return "string";
    }
}

// Writes the sentence for r to why, truncated to why_size bytes.
void say(char *why, size_t why_size, const refusal &r, int as) noexcept
{
    if (why == nullptr || why_size == 0)
        return;
    auto put = [&](const char *fmt, ...) {
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(why, why_size, fmt, ap);
        va_end(ap);
    };
    const char *what = as == SHA1CRYPT_AS_PARSE ? "setting or hash string"
                                                : noun(as);
    switch (r.reason) {
    case SHA1CRYPT_WHY_NONE:
        put("%s", "");
        break;
    case SHA1CRYPT_WHY_NULL:
        put("no %s given (a null pointer)", noun(as));
        break;
    case SHA1CRYPT_WHY_NUL_BYTE:
        put("the %s holds a NUL byte", noun(as));
        break;
    case SHA1CRYPT_WHY_EMPTY:
        put("an empty string, not a $sha1$ %s", what);
        break;
    case SHA1CRYPT_WHY_SCHEME:
        if (as == SHA1CRYPT_AS_SETTING || as == SHA1CRYPT_AS_CRYPT)
            put("another scheme's setting: it starts with '$' but not "
                "with $sha1$");
        else
            put("not a $sha1$ %s: it does not start with $sha1$", what);
        break;
    case SHA1CRYPT_WHY_COUNT_END:
        put("the count is not followed by '$'");
        break;
    case SHA1CRYPT_WHY_COUNT_FORM:
        put("the count is not written as hashing writes it (a sign, "
            "blanks, leading zeros or over 4294967295), so no password "
            "can match it");
        break;
    case SHA1CRYPT_WHY_SALT_EMPTY:
        put("the salt is empty");
        break;
    case SHA1CRYPT_WHY_LENGTH:
        put("a %zu-byte salt with a %zu-digit count makes a %zu-byte hash "
            "string; at most %d",
            r.salt_len, count_digits(r.count),
            sha1crypt_hash_length(r.count, r.salt_len), SHA1CRYPT_HASH_MAX);
        break;
    case SHA1CRYPT_WHY_SALT_LONG:
        if (as == SHA1CRYPT_AS_PARSE)
            put("a salt of more than %zu bytes", salt_scan_max);
        else
            put("a %zu-byte salt, longer than any hash string carries (at "
                "most %d)",
                r.salt_len, SHA1CRYPT_STORED_SALT_MAX);
        break;
    case SHA1CRYPT_WHY_NO_DIGEST:
        put("a setting, not a hash string: no digest follows the salt");
        break;
    case SHA1CRYPT_WHY_DIGEST_LENGTH:
        put("the digest has %zu character%s, not %d", r.digest_len,
            r.digest_len == 1 ? "" : "s", SHA1CRYPT_DIGEST_CHARS);
        break;
    case SHA1CRYPT_WHY_DIGEST_CHAR:
        put("the digest has a character outside ./0-9A-Za-z");
        break;
    case SHA1CRYPT_WHY_LINE_END:
        put("the %s ends in a line break", noun(as));
        break;
    case SHA1CRYPT_WHY_CEILING:
        put("the count %lu is above the ceiling of %lu",
            static_cast<unsigned long>(r.count),
            static_cast<unsigned long>(r.ceiling));
        break;
    case SHA1CRYPT_WHY_HINT:
        put("a count hint of 1 to 3 leaves no room for a draw (the least is "
            "%u)",
            SHA1CRYPT_HINT_MIN);
        break;
    case SHA1CRYPT_WHY_SALT_CHAR:
        put("the salt holds a byte outside ./0-9A-Za-z");
        break;
    default:
        put("an argument out of its range");
        break;
    }
}

int report(const refusal &r, int as, int *reason, char *why,
           size_t why_size) noexcept
{
    if (reason != nullptr)
        *reason = r.reason;
    say(why, why_size, r, as);
    return r.status;
}

} // namespace

extern "C" {

int sha1crypt_explain(const char *s, size_t len, int as, uint32_t max_count,
                      int *reason, char *why, size_t why_size) noexcept
{
    refusal r;
    if (as < SHA1CRYPT_AS_SETTING || as > SHA1CRYPT_AS_CRYPT)
        r = refuse(SHA1CRYPT_WHY_ARGUMENT);
    else if (s == nullptr)
        r = refuse(SHA1CRYPT_WHY_NULL);
    else if (len != SHA1CRYPT_NUL_TERMINATED &&
             std::memchr(s, '\0', len) != nullptr)
        r = refuse(SHA1CRYPT_WHY_NUL_BYTE);
    if (r.reason == SHA1CRYPT_WHY_NONE && s != nullptr &&
        as >= SHA1CRYPT_AS_SETTING && as <= SHA1CRYPT_AS_CRYPT) {
        switch (as) {
        case SHA1CRYPT_AS_SETTING:
            r = judge_setting(s, max_count);
            break;
        case SHA1CRYPT_AS_STORED:
            r = judge_stored(s, max_count);
            break;
        case SHA1CRYPT_AS_PARSE:
            r = judge_parse(s);
            break;
        case SHA1CRYPT_AS_CRYPT:
            r = judge_crypt(s);
            break;
        default:
            break;
        }
    }
    return report(r, as, reason, why, why_size);
}

int sha1crypt_explain_setting(uint32_t count, unsigned flags,
                              const char *salt, size_t salt_len, int *reason,
                              char *why, size_t why_size) noexcept
{
    return report(judge_make(count, flags, salt, salt_len),
                  SHA1CRYPT_AS_SETTING, reason, why, why_size);
}

int sha1crypt_identify(const char *s, size_t len) noexcept
{
    return sha1crypt_explain(s, len, SHA1CRYPT_AS_STORED, UINT32_MAX, nullptr,
                             nullptr, 0) == SHA1CRYPT_OK
               ? 1
               : 0;
}

} // extern "C"
