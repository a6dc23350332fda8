// SPDX-License-Identifier: MIT
// The reentrant C API: hashing into the caller's buffer, new settings from
// the OS random source, constant-time verification and rehash policy.

#include <sha1crypt.h>
#include <sha1crypt_argon2.h>

#include <cstring>

#include "crypt.h"
#include "sha1.h"
#include "wipe.h"

using namespace sha1crypt::detail;

namespace {

int draw_os_count(uint32_t &count) noexcept
{
    return os_random_count(0, count);
}

// 1 when c is outside the crypt alphabet "./0-9A-Za-z", 0 when inside,
// found with arithmetic alone: a range test is the sign of (c - lo) | (hi -
// c), which wraps round when c is below lo or above hi.
inline unsigned outside_itoa64(unsigned char c) noexcept
{
    const uint32_t v = c;
    const uint32_t out_digits = ((v - '.') | ('9' - v)) >> 31;
    const uint32_t out_upper = ((v - 'A') | ('Z' - v)) >> 31;
    const uint32_t out_lower = ((v - 'a') | ('z' - v)) >> 31;
    return out_digits & out_upper & out_lower;
}

// A prefixed setting or hash string taken apart, its salt read to its end:
// a salt longer than the hasher scans (24680 characters) would be reported
// cut short, and what follows it taken for the digest, so it is refused.
bool parse_whole(const char *s, parsed_setting &st) noexcept
{
    if (!parse_setting(s, st) || !st.prefixed)
        return false;
    const char end = st.salt[st.salt_len];
    return end == '\0' || end == '$';
}

// Every status the library returns, with its kind and its words: a new
// status is added here and in the header, and every interface maps it by
// its kind.
struct status_info {
    int status;
    int kind;
    const char *text;
};

constexpr status_info statuses[] = {
    {SHA1CRYPT_OK, SHA1CRYPT_KIND_OK, "success"},
    {SHA1CRYPT_MISMATCH, SHA1CRYPT_KIND_OK, "password does not match"},
    {SHA1CRYPT_EINVAL, SHA1CRYPT_KIND_INPUT,
     "malformed setting, hash string or argument"},
    {SHA1CRYPT_ERANGE, SHA1CRYPT_KIND_INTERNAL, "output buffer too small"},
    {SHA1CRYPT_ERANDOM, SHA1CRYPT_KIND_SYSTEM,
     "the operating system's random source failed"},
    {SHA1CRYPT_ELIMIT, SHA1CRYPT_KIND_LIMIT, "count above the caller's limit"},
    {SHA1CRYPT_ECANCELED, SHA1CRYPT_KIND_STOPPED, "stopped by the caller"},
    // The statuses of sha1crypt_argon2.h.
    {SHA1CRYPT_ENOARGON2, SHA1CRYPT_KIND_SYSTEM,
     "this sha1crypt was built without Argon2id (libsodium)"},
    {SHA1CRYPT_ENOMEM, SHA1CRYPT_KIND_SYSTEM,
     "the memory Argon2id needs could not be allocated"},
};

constexpr status_info unknown_status{0, SHA1CRYPT_KIND_INTERNAL,
                                     "unknown status"};

const status_info &status_entry(int status) noexcept
{
    for (const status_info &e : statuses)
        if (e.status == status)
            return e;
    return unknown_status;
}

} // namespace

namespace sha1crypt::detail {

int check_setting(const char *setting) noexcept
{
    if (setting[0] == '$' && std::strncmp(setting, magic, magic_len) != 0)
        return SHA1CRYPT_EINVAL;
    parsed_setting st;
    if (parse_setting(setting, st) && st.salt_len == 0)
        return SHA1CRYPT_EINVAL;
    return SHA1CRYPT_OK;
}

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
    if (const int rc = check_setting(setting); rc != SHA1CRYPT_OK)
        return rc;
    // The hash string is written to a buffer of SHA1CRYPT_OUTPUT_SIZE
    // bytes first, then copied to out.
    const size_t room =
        out_size < SHA1CRYPT_OUTPUT_SIZE ? out_size : SHA1CRYPT_OUTPUT_SIZE;
    return plan_setting(setting, draw_os_count, SHA1CRYPT_COUNT_DEFAULT,
                        SHA1CRYPT_HASH_MAX, room, plan);
}

int plan_verify(const char *pw, const char *stored, uint32_t max_count,
                hash_plan &plan) noexcept
{
    parsed_setting st;
    unsigned bad_digest;
    if (pw == nullptr || !parse_stored(stored, st, &bad_digest))
        return SHA1CRYPT_EINVAL;
    // The count is public: the ceiling is tested before any hashing.
    if (st.count > max_count)
        return SHA1CRYPT_ELIMIT;
    plan = {st.count, st.salt, st.salt_len, bad_digest};
    return SHA1CRYPT_OK;
}

int compare_hash(const char *res, const hash_plan &plan,
                 const char *stored) noexcept
{
    // The lengths are public: the stored string's, found by parse_stored
    // equal to the recomputed one's from its count and salt. The bytes are
    // compared in full whatever they hold.
    unsigned differ = differ_ct(res, stored, plan.len());
    // A digest character outside the alphabet makes the strings differ,
    // so differ is then 1 and the status -1: SHA1CRYPT_EINVAL, reached
    // without a branch on the stored digest.
    static_assert(SHA1CRYPT_OK == 0 && SHA1CRYPT_MISMATCH == 1 &&
                  SHA1CRYPT_EINVAL == -1);
    differ |= plan.bad_digest;
    __asm__("" : "+r"(differ));
    return int(differ) - 2 * int(plan.bad_digest);
}

bool parse_stored(const char *stored, parsed_setting &st,
                  unsigned *bad_digest) noexcept
{
    if (stored == nullptr || !parse_setting(stored, st) || !st.prefixed ||
        st.salt_len > stored_salt_max || !canonical_count(stored, st))
        return false;
    const char *d = st.salt + st.salt_len;
    // strlen branches on whether each byte is NUL, which for the digest
    // characters tells only the string's length: public.
    if (*d++ != '$' || std::strlen(d) != digest_chars)
        return false;
    unsigned bad = 0;
    for (size_t i = 0; i < digest_chars; ++i)
        bad |= outside_itoa64(static_cast<unsigned char>(d[i]));
    // Keep the compiler from turning the loop into an early exit.
    __asm__("" : "+r"(bad));
    *bad_digest = bad;
    return true;
}

} // namespace sha1crypt::detail

extern "C" {

const char *sha1crypt_strerror(int status) noexcept
{
    return status_entry(status).text;
}

int sha1crypt_status_kind(int status) noexcept
{
    return status_entry(status).kind;
}

int sha1crypt_hash_r(const char *pw, const char *setting, char *out,
                     size_t out_size) noexcept
{
    return sha1crypt_hash_progress(pw, setting, out, out_size, nullptr,
                                   nullptr);
}

int sha1crypt_hash_progress(const char *pw, const char *setting, char *out,
                            size_t out_size, sha1crypt_progress_fn progress,
                            void *arg) noexcept
{
    return sha1crypt_hash_max(pw, setting, out, out_size, UINT32_MAX,
                              progress, arg);
}

int sha1crypt_hash_max(const char *pw, const char *setting, char *out,
                       size_t out_size, uint32_t max_count,
                       sha1crypt_progress_fn progress, void *arg) noexcept
{
    // Chosen before out is written: out may be the setting's own memory.
    const char *token = failure_token(setting);
    hash_plan plan;
    int rc = plan_hash_r(pw, setting, out, out_size, plan);
    // A bare setting is judged by the highest count its draw gives, so
    // that the refusal does not depend on the draw.
    if (rc == SHA1CRYPT_OK &&
        (std::strncmp(setting, magic, magic_len) == 0
             ? plan.count
             : SHA1CRYPT_COUNT_DEFAULT) > max_count)
        rc = SHA1CRYPT_ELIMIT;
    if (rc == SHA1CRYPT_OK) {
        wiped<uint8_t[20]> md;
        char res[SHA1CRYPT_OUTPUT_SIZE];
        if (hash_planned(pw, plan, res, md.v, {progress, arg}))
            std::memcpy(out, res, plan.len() + 1);
        else
            rc = SHA1CRYPT_ECANCELED;
        wipe(res, sizeof res);
    }
    if (rc != SHA1CRYPT_OK)
        write_failure(out, out_size, token);
    return rc;
}

int sha1crypt_gensalt(uint32_t count_hint, size_t salt_chars, char *out,
                      size_t out_size) noexcept
{
    return sha1crypt_make_setting(count_hint, 0, nullptr, salt_chars, out,
                                  out_size);
}

int sha1crypt_make_setting(uint32_t count, unsigned flags, const char *salt,
                           size_t salt_len, char *out,
                           size_t out_size) noexcept
{
    if (out == nullptr)
        return SHA1CRYPT_EINVAL;
    write_failure(out, out_size, "*0");
    if (const int rc = sha1crypt_explain_setting(count, flags, salt, salt_len,
                                                 nullptr, nullptr, 0);
        rc != SHA1CRYPT_OK)
        return rc;
    const bool exact = (flags & SHA1CRYPT_COUNT_EXACT) != 0;
    if (salt == nullptr && salt_len == 0)
        salt_len = SHA1CRYPT_SALT_DEFAULT;
    // Room is judged for the longest count: a hint's own digits, the most
    // that a count drawn for it has.
    const uint32_t longest =
        exact || count != 0 ? count : SHA1CRYPT_COUNT_DEFAULT;
    const size_t len = magic_len + count_digits(longest) + 1 + salt_len + 1;
    if (len >= out_size)
        return SHA1CRYPT_ERANGE;

    uint32_t n = count;
    if (!exact)
        if (const int rc = os_random_count(count, n); rc != SHA1CRYPT_OK)
            return rc;
    char res[SHA1CRYPT_OUTPUT_SIZE];
    std::memcpy(res, magic, magic_len);
    char *p = put_count(res + magic_len, n);
    *p++ = '$';
    if (salt != nullptr) {
        std::memcpy(p, salt, salt_len);
        p += salt_len;
    } else {
        unsigned char raw[SHA1CRYPT_SALT_MAX];
        if (!os_random(raw, salt_len))
            return SHA1CRYPT_ERANDOM;
        // 64 divides 256: the low six bits of a uniform byte are uniform.
        for (size_t i = 0; i < salt_len; ++i)
            __crypt_to64(p++, raw[i], 1);
    }
    *p++ = '$';
    *p = '\0';
    std::memcpy(out, res, size_t(p - res) + 1);
    return SHA1CRYPT_OK;
}

size_t sha1crypt_batch_width(void) noexcept
{
    const sha1_impl &impl = sha1_batch_active();
    return impl.chain_multi != nullptr ? impl.chain_lanes : 1;
}

void sha1crypt_wipe(void *p, size_t n) noexcept
{
    if (p != nullptr)
        wipe(p, n);
}

int sha1crypt_verify(const char *pw, const char *stored) noexcept
{
    return sha1crypt_verify_max(pw, stored, UINT32_MAX);
}

int sha1crypt_verify_max(const char *pw, const char *stored,
                         uint32_t max_count) noexcept
{
    return sha1crypt_verify_progress(pw, stored, max_count, nullptr, nullptr);
}

int sha1crypt_verify_progress(const char *pw, const char *stored,
                              uint32_t max_count,
                              sha1crypt_progress_fn progress,
                              void *arg) noexcept
{
    hash_plan plan;
    if (const int rc = plan_verify(pw, stored, max_count, plan);
        rc != SHA1CRYPT_OK)
        return rc;
    wiped<uint8_t[20]> md;
    char res[SHA1CRYPT_OUTPUT_SIZE];
    int status = SHA1CRYPT_ECANCELED;
    if (hash_planned(pw, plan, res, md.v, {progress, arg}))
        status = compare_hash(res, plan, stored);
    wipe(res, sizeof res);
    return status;
}

size_t sha1crypt_hash_length(uint32_t count, size_t salt_chars) noexcept
{
    // A length past SIZE_MAX reads as SIZE_MAX rather than wrapping round
    // to one that would seem to fit.
    if (salt_chars > SIZE_MAX - hash_length(count, 0))
        return SIZE_MAX;
    return hash_length(count, salt_chars);
}

int sha1crypt_canonical(const char *s) noexcept
{
    parsed_setting st;
    if (s == nullptr || !parse_whole(s, st))
        return SHA1CRYPT_EINVAL;
    return canonical_count(s, st) ? 1 : 0;
}

int sha1crypt_needs_rehash(const char *stored, uint32_t min_count,
                           size_t min_salt_chars) noexcept
{
    parsed_setting st;
    unsigned bad_digest;
    if (!parse_stored(stored, st, &bad_digest) || bad_digest != 0)
        return SHA1CRYPT_EINVAL;
    // A string longer than any entry point now writes verifies here and
    // nowhere else: it is replaced as one below the policy is.
    if (hash_length(st.count, st.salt_len) > SHA1CRYPT_HASH_MAX)
        return 1;
    return st.count < min_count || st.salt_len < min_salt_chars ? 1 : 0;
}

int sha1crypt_parse(const char *s, sha1crypt_info *info) noexcept
{
    parsed_setting st;
    if (s == nullptr || info == nullptr || !parse_whole(s, st))
        return SHA1CRYPT_EINVAL;
    const char *end = st.salt + st.salt_len;
    info->count = st.count;
    info->salt = st.salt;
    info->salt_len = st.salt_len;
    info->digest = *end == '$' && end[1] != '\0' ? end + 1 : nullptr;
    return SHA1CRYPT_OK;
}

} // extern "C"
