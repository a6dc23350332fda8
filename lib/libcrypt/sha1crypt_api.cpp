// SPDX-License-Identifier: MIT
// The reentrant C API: hashing into the caller's buffer, new settings from
// the OS random source, constant-time verification and rehash policy.

#include <sha1crypt.h>
#include <sha1crypt_argon2.h>

#include <cstring>
#include <strings.h>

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

bool in_alphabet(unsigned char c) noexcept
{
    return outside_itoa64(c) == 0;
}

// The refusal of a string whose prefix is not "$sha1$", with a hint when
// it is one written in capitals or after a blank.
refusal scheme_refusal(const char *s) noexcept
{
    refusal r = refuse(SHA1CRYPT_WHY_SCHEME);
    const char *p = s;
    while (*p == ' ' || *p == '\t')
        ++p;
    if (p != s && std::strncmp(p, magic, magic_len) == 0)
        r.hint = 1;
    else if (strncasecmp(s, magic, magic_len) == 0)
        r.hint = 2;
    return r;
}

refusal above(uint32_t count, uint32_t ceiling) noexcept
{
    refusal r = refuse(SHA1CRYPT_WHY_CEILING, SHA1CRYPT_ELIMIT);
    r.count = count;
    r.ceiling = ceiling;
    return r;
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

refusal read_options(const sha1crypt_options *opt, call_options &o) noexcept
{
    if (opt == nullptr)
        return {};
    if (opt->size < sizeof *opt)
        return refuse(SHA1CRYPT_WHY_ARGUMENT);
    // Bytes of a later version's fields: this one cannot honour them.
    const auto *extra =
        reinterpret_cast<const unsigned char *>(opt) + sizeof *opt;
    for (size_t i = 0; i < opt->size - sizeof *opt; ++i)
        if (extra[i] != 0)
            return refuse(SHA1CRYPT_WHY_ARGUMENT);
    constexpr unsigned known_flags =
        SHA1CRYPT_COUNT_EXACT | SHA1CRYPT_SETTING_PREFIXED;
    if ((opt->flags & ~known_flags) != 0)
        return refuse(SHA1CRYPT_WHY_ARGUMENT);
    o.max_count = opt->max_count;
    o.flags = opt->flags;
    o.pg = {opt->progress, opt->progress_arg};
    o.count = opt->count;
    o.salt = opt->salt;
    o.salt_len = opt->salt_len;
    return {};
}

refusal check_string(const char *s, size_t len, int as) noexcept
{
    refusal r;
    if (s == nullptr)
        r = refuse(SHA1CRYPT_WHY_NULL);
    else if (len != SHA1CRYPT_NUL_TERMINATED &&
             std::memchr(s, '\0', len) != nullptr)
        r = refuse(SHA1CRYPT_WHY_NUL_BYTE);
    r.as = r.refused() ? as : 0;
    return r;
}

refusal check_setting(const char *setting, bool prefixed_only) noexcept
{
    if (std::strncmp(setting, magic, magic_len) != 0) {
        if (setting[0] == '$')
            return scheme_refusal(setting);
        if (prefixed_only) {
            refusal r = scheme_refusal(setting);
            if (r.hint == 0)
                r.reason = SHA1CRYPT_WHY_BARE;
            return r;
        }
    }
    parsed_setting st;
    if (parse_setting(setting, st) && st.salt_len == 0)
        return refuse(SHA1CRYPT_WHY_SALT_EMPTY);
    return {};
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

refusal plan_hash(const char *setting, size_t out_size, uint32_t max_count,
                  bool prefixed_only, bool draw, hash_plan &plan) noexcept
{
    if (const refusal r = check_setting(setting, prefixed_only); r.refused())
        return r;
    // The hash string is written to a buffer of SHA1CRYPT_OUTPUT_SIZE
    // bytes first, then copied to out.
    const size_t room =
        out_size < SHA1CRYPT_OUTPUT_SIZE ? out_size : SHA1CRYPT_OUTPUT_SIZE;
    return plan_setting(setting,
                        {draw ? draw_os_count : nullptr,
                         SHA1CRYPT_COUNT_DEFAULT, SHA1CRYPT_HASH_MAX, room,
                         max_count},
                        plan);
}

refusal plan_hash_r(const char *pw, const char *setting, const char *out,
                    size_t out_size, hash_plan &plan) noexcept
{
    if (pw == nullptr || setting == nullptr || out == nullptr) {
        refusal r = refuse(SHA1CRYPT_WHY_NULL);
        r.as = pw == nullptr ? SHA1CRYPT_AS_PASSWORD : 0;
        return r;
    }
    return plan_hash(setting, out_size, UINT32_MAX, false, true, plan);
}

refusal plan_verify(const char *pw, const char *stored, uint32_t max_count,
                    hash_plan &plan) noexcept
{
    if (pw == nullptr || stored == nullptr) {
        refusal r = refuse(SHA1CRYPT_WHY_NULL);
        r.as = pw == nullptr ? SHA1CRYPT_AS_PASSWORD : 0;
        return r;
    }
    parsed_setting st;
    unsigned bad_digest;
    if (const refusal r = parse_stored(stored, st, &bad_digest); r.refused())
        return r;
    plan = {st.count, st.salt, st.salt_len, bad_digest};
    // The count is public: the ceiling is tested before any hashing.
    if (st.count > max_count)
        return above(st.count, max_count);
    return {};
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

refusal parse_whole(const char *s, parsed_setting &st) noexcept
{
    if (s[0] == '\0')
        return refuse(SHA1CRYPT_WHY_EMPTY);
    if (std::strncmp(s, magic, magic_len) != 0)
        return scheme_refusal(s);
    if (!parse_setting(s, st))
        return refuse(SHA1CRYPT_WHY_COUNT_END);
    const char end = st.salt[st.salt_len];
    if (end != '\0' && end != '$') {
        refusal r = refuse(SHA1CRYPT_WHY_SALT_LONG);
        r.salt_len = std::strcspn(st.salt, "$");
        return r;
    }
    return {};
}

refusal parse_stored(const char *stored, parsed_setting &st,
                     unsigned *bad_digest) noexcept
{
    if (const refusal r = parse_whole(stored, st);
        r.refused() && r.reason != SHA1CRYPT_WHY_SALT_LONG)
        return r;
    if (st.salt_len > stored_salt_max) {
        refusal r = refuse(SHA1CRYPT_WHY_SALT_LONG);
        r.salt_len = std::strcspn(st.salt, "$");
        return r;
    }
    if (const refusal r = count_fault(stored, st); r.refused())
        return r;
    const char *d = st.salt + st.salt_len;
    // strlen branches on whether each byte is NUL, which for the digest
    // characters tells only the string's length: public.
    const size_t dl = *d == '$' ? std::strlen(++d) : 0;
    if (dl == 0)
        return refuse(SHA1CRYPT_WHY_NO_DIGEST);
    if (dl != digest_chars) {
        if (d[dl - 1] == '\n' || d[dl - 1] == '\r')
            return refuse(SHA1CRYPT_WHY_LINE_END);
        // A '$' after the salt's own means the salt held one.
        if (std::memchr(d, '$', dl) != nullptr)
            return refuse(SHA1CRYPT_WHY_SALT_DOLLAR);
        refusal r = refuse(SHA1CRYPT_WHY_DIGEST_LENGTH);
        r.length = dl;
        return r;
    }
    unsigned bad = 0;
    for (size_t i = 0; i < digest_chars; ++i)
        bad |= outside_itoa64(static_cast<unsigned char>(d[i]));
    // Keep the compiler from turning the loop into an early exit.
    __asm__("" : "+r"(bad));
    *bad_digest = bad;
    return {};
}

refusal bad_digest_refusal(const char *stored) noexcept
{
    const size_t n = std::strlen(stored);
    if (stored[n - 1] == '\n' || stored[n - 1] == '\r')
        return refuse(SHA1CRYPT_WHY_LINE_END);
    return refuse(SHA1CRYPT_WHY_DIGEST_CHAR);
}

refusal after_hashing(int status, const char *stored) noexcept
{
    if (status == SHA1CRYPT_EINVAL)
        return bad_digest_refusal(stored);
    if (status == SHA1CRYPT_ECANCELED)
        return refuse(SHA1CRYPT_WHY_STOPPED, status);
    refusal r;
    r.status = status;
    return r;
}

refusal plan_make(uint32_t count, unsigned flags, const char *salt,
                  size_t salt_len, uint32_t max_count) noexcept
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
    // A hint is judged by its own digits, the most a count drawn for it
    // has.
    const uint32_t longest =
        exact || count != 0 ? count : SHA1CRYPT_COUNT_DEFAULT;
    if (salt_len > SHA1CRYPT_SALT_MAX ||
        hash_length(longest, salt_len) > SHA1CRYPT_HASH_MAX) {
        refusal r = refuse(SHA1CRYPT_WHY_LENGTH);
        r.count = longest;
        r.salt_len = salt_len;
        r.length = sha1crypt_hash_length(longest, salt_len);
        return r;
    }
    if (longest > max_count)
        return above(longest, max_count);
    return {};
}

refusal make_setting(uint32_t count, unsigned flags, const char *salt,
                     size_t salt_len, uint32_t max_count, char *out,
                     size_t out_size) noexcept
{
    write_failure(out, out_size, "*0");
    if (const refusal r = plan_make(count, flags, salt, salt_len, max_count);
        r.refused())
        return r;
    const bool exact = (flags & SHA1CRYPT_COUNT_EXACT) != 0;
    if (salt == nullptr && salt_len == 0)
        salt_len = SHA1CRYPT_SALT_DEFAULT;
    // Room is judged for the longest count: a hint's own digits, the most
    // that a count drawn for it has.
    const uint32_t longest =
        exact || count != 0 ? count : SHA1CRYPT_COUNT_DEFAULT;
    const size_t len = magic_len + count_digits(longest) + 1 + salt_len + 1;
    if (len >= out_size) {
        refusal r = refuse(SHA1CRYPT_WHY_OUTPUT, SHA1CRYPT_ERANGE);
        r.length = len + 1;
        return r;
    }

    uint32_t n = count;
    if (!exact)
        if (const int rc = os_random_count(count, n); rc != SHA1CRYPT_OK)
            return refuse(SHA1CRYPT_WHY_RANDOM, rc);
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
            return refuse(SHA1CRYPT_WHY_RANDOM, SHA1CRYPT_ERANDOM);
        // 64 divides 256: the low six bits of a uniform byte are uniform.
        for (size_t i = 0; i < salt_len; ++i)
            __crypt_to64(p++, raw[i], 1);
    }
    *p++ = '$';
    *p = '\0';
    std::memcpy(out, res, size_t(p - res) + 1);
    return {};
}

} // namespace sha1crypt::detail

namespace {

// sha1crypt_verify_ex's plan: the strings, then plan_verify.
refusal plan_verify_ex(const char *pw, size_t pw_len, const char *stored,
                       size_t stored_len, uint32_t max_count,
                       hash_plan &plan) noexcept
{
    if (const refusal r = check_string(pw, pw_len, SHA1CRYPT_AS_PASSWORD);
        r.refused())
        return r;
    if (const refusal r =
            check_string(stored, stored_len, SHA1CRYPT_AS_STORED);
        r.refused())
        return r;
    const refusal r = plan_verify(pw, stored, max_count, plan);
    plan.pl = pw_len;
    return r;
}

// Verifies pw under plan: the status of compare_hash, or
// SHA1CRYPT_ECANCELED.
int verify_planned(const char *pw, const hash_plan &plan, const char *stored,
                   const progress &pg) noexcept
{
    wiped<uint8_t[20]> md;
    char res[SHA1CRYPT_OUTPUT_SIZE];
    int status = SHA1CRYPT_ECANCELED;
    if (hash_planned(pw, plan, res, md.v, pg))
        status = compare_hash(res, plan, stored);
    wipe(res, sizeof res);
    return status;
}

// Hashes pw (pl bytes, or NUL-terminated) under setting into out, as
// sha1crypt_hash_max does, with the verdict in r and the plan in plan.
// setting may be out's own memory.
int hash_into(const char *pw, size_t pl, const char *setting, char *out,
              size_t out_size, const call_options &o, refusal &r,
              hash_plan &plan) noexcept
{
    // Chosen before out is written: out may be the setting's own memory.
    const char *token = failure_token(setting);
    r = plan_hash(setting, out_size, o.max_count,
                  (o.flags & SHA1CRYPT_SETTING_PREFIXED) != 0, true, plan);
    if (!r.refused()) {
        plan.pl = pl;
        wiped<uint8_t[20]> md;
        char res[SHA1CRYPT_OUTPUT_SIZE];
        if (hash_planned(pw, plan, res, md.v, o.pg))
            std::memcpy(out, res, plan.len() + 1);
        else
            r = refuse(SHA1CRYPT_WHY_STOPPED, SHA1CRYPT_ECANCELED);
        wipe(res, sizeof res);
    }
    if (r.refused())
        write_failure(out, out_size, token);
    return r.status;
}

// The password's length was found with the C library's memchr, which
// reads it through vector registers; a refusal before hashing never
// reaches the hasher's clearing of them, so the calls that scan it clear
// them on every return.
inline void clear_registers() noexcept
{
#if defined(__x86_64__)
    clear_vector_registers();
#endif
}

} // namespace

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
    if (pw == nullptr || setting == nullptr || out == nullptr) {
        write_failure(out, out_size, failure_token(setting));
        return SHA1CRYPT_EINVAL;
    }
    call_options o;
    o.max_count = max_count;
    o.pg = {progress, arg};
    refusal r;
    hash_plan plan;
    return hash_into(pw, SHA1CRYPT_NUL_TERMINATED, setting, out, out_size, o,
                     r, plan);
}

int sha1crypt_hash_ex(const char *pw, size_t pw_len, const char *setting,
                      size_t setting_len, char *out, size_t out_size,
                      const sha1crypt_options *opt,
                      sha1crypt_result *res) noexcept
{
    call_options o;
    hash_plan plan{};
    refusal r = read_options(opt, o);
    if (!r.refused())
        r = check_string(pw, pw_len, SHA1CRYPT_AS_PASSWORD);
    if (!r.refused() && out == nullptr)
        r = refuse(SHA1CRYPT_WHY_ARGUMENT);
    if (!r.refused() && setting != nullptr)
        r = check_string(setting, setting_len, SHA1CRYPT_AS_SETTING);
    const char *base = setting;
    if (!r.refused()) {
        if (setting == nullptr) {
            // A new setting, made in out: the hash is built apart and
            // copied, so out may hold its own setting.
            r = make_setting(o.count, o.flags & SHA1CRYPT_COUNT_EXACT,
                             o.salt, o.salt_len, o.max_count, out, out_size);
            setting = out;
        }
        if (!r.refused())
            (void)hash_into(pw, pw_len, setting, out, out_size, o, r, plan);
        if (!r.refused()) {
            // The salt as the hash string written carries it.
            plan.salt = out + magic_len + count_digits(plan.count) + 1;
            base = out;
        } else if (base == nullptr) {
            plan = {};
        }
    } else {
        write_failure(out, out_size, failure_token(setting));
    }
    fill_result(res, r, SHA1CRYPT_AS_SETTING, base, &plan);
    clear_registers();
    return r.status;
}

int sha1crypt_make_setting_ex(const sha1crypt_options *opt, char *out,
                              size_t out_size, sha1crypt_result *res) noexcept
{
    call_options o;
    refusal r = read_options(opt, o);
    if (!r.refused() && out == nullptr)
        r = refuse(SHA1CRYPT_WHY_ARGUMENT);
    if (!r.refused())
        r = make_setting(o.count, o.flags & ~SHA1CRYPT_SETTING_PREFIXED,
                         o.salt, o.salt_len, o.max_count, out, out_size);
    else
        write_failure(out, out_size, "*0");
    hash_plan plan{};
    parsed_setting st;
    if (!r.refused() && parse_setting(out, st))
        plan = {st.count, st.salt, st.salt_len};
    fill_result(res, r, SHA1CRYPT_AS_SETTING, out, &plan);
    return r.status;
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
    return make_setting(count, flags, salt, salt_len, UINT32_MAX, out,
                        out_size)
        .status;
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
    // The caller's copy may have passed through vector registers (the C
    // library's memcpy keeps data in zmm16 and up): they are cleared too.
    clear_registers();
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
    if (const refusal r = plan_verify(pw, stored, max_count, plan);
        r.refused())
        return r.status;
    return verify_planned(pw, plan, stored, {progress, arg});
}

int sha1crypt_verify_ex(const char *pw, size_t pw_len, const char *stored,
                        size_t stored_len, const sha1crypt_options *opt,
                        sha1crypt_result *res) noexcept
{
    call_options o;
    hash_plan plan{};
    refusal r = read_options(opt, o);
    if (!r.refused())
        r = plan_verify_ex(pw, pw_len, stored, stored_len, o.max_count, plan);
    if (!r.refused())
        r = after_hashing(verify_planned(pw, plan, stored, o.pg), stored);
    fill_result(res, r, SHA1CRYPT_AS_STORED, stored, &plan);
    clear_registers();
    return r.status;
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
    if (s == nullptr || parse_whole(s, st).refused())
        return SHA1CRYPT_EINVAL;
    return canonical_count(s, st) ? 1 : 0;
}

int sha1crypt_inspect(const char *stored, size_t len, uint32_t min_count,
                      size_t min_salt_chars, sha1crypt_result *res,
                      unsigned *flags) noexcept
{
    if (flags != nullptr)
        *flags = 0;
    parsed_setting st{};
    unsigned bad_digest = 0;
    refusal r = check_string(stored, len, SHA1CRYPT_AS_STORED);
    if (!r.refused())
        r = parse_stored(stored, st, &bad_digest);
    // Nothing is hashed here, so the digest's alphabet is told at once.
    if (!r.refused() && bad_digest != 0)
        r = bad_digest_refusal(stored);
    const hash_plan plan{st.count, r.refused() ? nullptr : st.salt,
                         st.salt_len};
    if (!r.refused() && flags != nullptr) {
        // A string longer than any entry point now writes verifies here
        // and nowhere else: it is replaced as one below the policy is.
        if (plan.len() > SHA1CRYPT_HASH_MAX)
            *flags |= SHA1CRYPT_REHASH_TOO_LONG;
        if (st.count < min_count)
            *flags |= SHA1CRYPT_REHASH_COUNT_LOW;
        if (st.salt_len < min_salt_chars)
            *flags |= SHA1CRYPT_REHASH_SALT_SHORT;
    }
    fill_result(res, r, SHA1CRYPT_AS_STORED, stored, &plan);
    return r.status;
}

int sha1crypt_needs_rehash(const char *stored, uint32_t min_count,
                           size_t min_salt_chars) noexcept
{
    unsigned flags;
    const int rc = sha1crypt_inspect(stored, SHA1CRYPT_NUL_TERMINATED,
                                     min_count, min_salt_chars, nullptr,
                                     &flags);
    return rc != SHA1CRYPT_OK ? rc : flags != 0 ? 1 : 0;
}

int sha1crypt_parse(const char *s, sha1crypt_info *info) noexcept
{
    parsed_setting st;
    if (s == nullptr || info == nullptr || parse_whole(s, st).refused())
        return SHA1CRYPT_EINVAL;
    const char *end = st.salt + st.salt_len;
    info->count = st.count;
    info->salt = st.salt;
    info->salt_len = st.salt_len;
    info->digest = *end == '$' && end[1] != '\0' ? end + 1 : nullptr;
    return SHA1CRYPT_OK;
}

} // extern "C"
