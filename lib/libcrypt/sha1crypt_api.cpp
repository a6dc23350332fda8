// The reentrant C API: hashing into the caller's buffer, new settings from
// the OS random source, constant-time verification and rehash policy.

#include <sha1crypt.h>

#include <cstring>

#include "crypt.h"
#include "wipe.h"

using namespace sha1crypt::detail;

namespace {

bool is_itoa64(char c) noexcept
{
    return (c >= '.' && c <= '9') || (c >= 'A' && c <= 'Z') ||
           (c >= 'a' && c <= 'z');
}

int draw_os_count(uint32_t &count) noexcept
{
    return os_random_count(0, count);
}

// A complete hash string: prefix, count, '$', salt of at most
// SHA1CRYPT_SALT_MAX characters, '$', 28 digest characters and the end.
bool parse_hash(const char *stored, parsed_setting &st) noexcept
{
    if (stored == nullptr || !parse_setting(stored, st) || !st.prefixed ||
        st.salt_len > salt_max)
        return false;
    const char *d = st.salt + st.salt_len;
    if (*d++ != '$')
        return false;
    for (size_t i = 0; i < digest_chars; ++i)
        if (!is_itoa64(d[i]))
            return false;
    return d[digest_chars] == '\0';
}

} // namespace

namespace sha1crypt::detail {

// A failure token that no hash string can equal: "*0", or "*1" when the
// setting itself starts with "*0", so that a caller comparing the output
// with the setting never sees a match.
const char *failure_token(const char *setting) noexcept
{
    return setting != nullptr && setting[0] == '*' && setting[1] == '0'
               ? "*1"
               : "*0";
}

// An output too small for the token becomes an empty string.
void write_failure(char *out, size_t out_size, const char *token) noexcept
{
    if (out == nullptr || out_size == 0)
        return;
    if (out_size >= 3)
        std::memcpy(out, token, 3);
    else
        out[0] = '\0';
}

int plan_hash_r(const char *pw, const char *setting, const char *out,
                size_t out_size, hash_plan &plan) noexcept
{
    if (pw == nullptr || setting == nullptr || out == nullptr)
        return SHA1CRYPT_EINVAL;
    // The hash string is written to a buffer of SHA1CRYPT_OUTPUT_SIZE
    // bytes first, then copied to out.
    const size_t room =
        out_size < SHA1CRYPT_OUTPUT_SIZE ? out_size : SHA1CRYPT_OUTPUT_SIZE;
    return plan_setting(setting, draw_os_count, SHA1CRYPT_COUNT_DEFAULT,
                        SHA1CRYPT_OUTPUT_SIZE - 1, room, plan);
}

int plan_verify(const char *pw, const char *stored, hash_plan &plan) noexcept
{
    parsed_setting st;
    if (pw == nullptr || !parse_hash(stored, st))
        return SHA1CRYPT_EINVAL;
    if (plan_setting(stored, draw_os_count, SHA1CRYPT_COUNT_DEFAULT,
                     SHA1CRYPT_OUTPUT_SIZE - 1, SHA1CRYPT_OUTPUT_SIZE,
                     plan) != SHA1CRYPT_OK)
        return SHA1CRYPT_EINVAL;
    return SHA1CRYPT_OK;
}

int compare_hash(const char *res, size_t len, const char *stored) noexcept
{
    // The lengths are public: the stored string's, and the recomputed one's
    // from its count and salt (not from strlen, which would scan the digest
    // characters). The bytes are compared in full whatever they hold.
    static_assert(SHA1CRYPT_OK == 0 && SHA1CRYPT_MISMATCH == 1);
    const size_t n = std::strlen(stored);
    return len == n ? int(differ_ct(res, stored, n)) : SHA1CRYPT_MISMATCH;
}

} // namespace sha1crypt::detail

extern "C" {

const char *sha1crypt_strerror(int status) noexcept
{
    switch (status) {
    case SHA1CRYPT_OK:
        return "success";
    case SHA1CRYPT_MISMATCH:
        return "password does not match";
    case SHA1CRYPT_EINVAL:
        return "malformed setting, hash string or argument";
    case SHA1CRYPT_ERANGE:
        return "output buffer too small";
    case SHA1CRYPT_ERANDOM:
        return "the operating system's random source failed";
    case SHA1CRYPT_ELIMIT:
        return "count above the caller's limit";
    default:
        return "unknown status";
    }
}

int sha1crypt_hash_r(const char *pw, const char *setting, char *out,
                     size_t out_size) noexcept
{
    const char *token = failure_token(setting);
    hash_plan plan;
    if (const int rc = plan_hash_r(pw, setting, out, out_size, plan);
        rc != SHA1CRYPT_OK) {
        write_failure(out, out_size, token);
        return rc;
    }
    wiped<uint8_t[20]> md;
    char res[SHA1CRYPT_OUTPUT_SIZE];
    write_hash(pw, std::strlen(pw), plan.count, plan.salt, plan.salt_len, res,
               md.v);
    wipe_stack();
    std::memcpy(out, res, plan.len + 1);
    return SHA1CRYPT_OK;
}

int sha1crypt_gensalt(uint32_t count_hint, size_t salt_chars, char *out,
                      size_t out_size) noexcept
{
    if (out == nullptr)
        return SHA1CRYPT_EINVAL;
    write_failure(out, out_size, "*0");
    if (salt_chars == 0)
        salt_chars = SHA1CRYPT_SALT_DEFAULT;
    if (salt_chars > SHA1CRYPT_SALT_MAX || (count_hint >= 1 && count_hint <= 3))
        return SHA1CRYPT_EINVAL;
    const size_t len =
        magic_len +
        count_digits(count_hint == 0 ? SHA1CRYPT_COUNT_DEFAULT : count_hint) +
        1 + salt_chars + 1;
    if (len >= out_size)
        return SHA1CRYPT_ERANGE;

    uint32_t count;
    unsigned char raw[SHA1CRYPT_SALT_MAX];
    if (const int rc = os_random_count(count_hint, count); rc != SHA1CRYPT_OK)
        return rc;
    if (!os_random(raw, salt_chars))
        return SHA1CRYPT_ERANDOM;

    // The count drawn for a hint has as many digits as the hint, or fewer.
    char res[SHA1CRYPT_OUTPUT_SIZE];
    std::memcpy(res, magic, magic_len);
    char *p = put_count(res + magic_len, count);
    *p++ = '$';
    // 64 divides 256: the low six bits of a uniform byte are uniform.
    for (size_t i = 0; i < salt_chars; ++i)
        __crypt_to64(p++, raw[i], 1);
    *p++ = '$';
    *p = '\0';
    std::memcpy(out, res, size_t(p - res) + 1);
    return SHA1CRYPT_OK;
}

int sha1crypt_verify(const char *pw, const char *stored) noexcept
{
    hash_plan plan;
    if (plan_verify(pw, stored, plan) != SHA1CRYPT_OK)
        return SHA1CRYPT_EINVAL;
    wiped<uint8_t[20]> md;
    char res[SHA1CRYPT_OUTPUT_SIZE];
    write_hash(pw, std::strlen(pw), plan.count, plan.salt, plan.salt_len, res,
               md.v);
    wipe_stack();
    const int status = compare_hash(res, plan.len, stored);
    wipe(res, sizeof res);
    return status;
}

int sha1crypt_verify_max(const char *pw, const char *stored,
                         uint32_t max_count) noexcept
{
    parsed_setting st;
    if (pw == nullptr || !parse_hash(stored, st))
        return SHA1CRYPT_EINVAL;
    if (st.count > max_count)
        return SHA1CRYPT_ELIMIT;
    return sha1crypt_verify(pw, stored);
}

size_t sha1crypt_hash_length(uint32_t count, size_t salt_chars) noexcept
{
    return hash_length(count, salt_chars);
}

int sha1crypt_canonical(const char *s) noexcept
{
    parsed_setting st;
    if (s == nullptr || !parse_setting(s, st) || !st.prefixed)
        return SHA1CRYPT_EINVAL;
    // Canonical: the count's text is exactly what put_count writes.
    char buf[10];
    const size_t d = size_t(put_count(buf, st.count) - buf);
    return std::memcmp(s + magic_len, buf, d) == 0 && s[magic_len + d] == '$'
               ? 1
               : 0;
}

int sha1crypt_needs_rehash(const char *stored, uint32_t min_count,
                           size_t min_salt_chars) noexcept
{
    parsed_setting st;
    if (!parse_hash(stored, st))
        return SHA1CRYPT_EINVAL;
    return st.count < min_count || st.salt_len < min_salt_chars ? 1 : 0;
}

int sha1crypt_parse(const char *s, sha1crypt_info *info) noexcept
{
    parsed_setting st;
    if (s == nullptr || info == nullptr || !parse_setting(s, st) ||
        !st.prefixed)
        return SHA1CRYPT_EINVAL;
    const char *end = st.salt + st.salt_len;
    info->count = st.count;
    info->salt = st.salt;
    info->salt_len = st.salt_len;
    info->digest = *end == '$' && end[1] != '\0' ? end + 1 : nullptr;
    return SHA1CRYPT_OK;
}

} // extern "C"
