// SPDX-License-Identifier: MIT
// C++ interface to sha1crypt: strings in, strings out, errors as
// sha1crypt::error. Header-only over the C API, so that the library exports
// C symbols alone. Needs C++20.
#ifndef SHA1CRYPT_HPP
#define SHA1CRYPT_HPP

#if __cplusplus < 202002L
#error "sha1crypt.hpp needs C++20 (-std=c++20, or CMake's cxx_std_20)"
#endif

#include <sha1crypt.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>

namespace sha1crypt {

// A failure of the library, with its SHA1CRYPT_ status code.
class error : public std::runtime_error {
public:
    explicit error(int status)
        : std::runtime_error(sha1crypt_strerror(status)), status_(status)
    {
    }
    error(int status, const char *what)
        : std::runtime_error(what), status_(status)
    {
    }
    int status() const noexcept { return status_; }

private:
    int status_;
};

// A setting or hash string taken apart. count is as read, clamped to
// 4294967295; canonical is false when the count is not written as hashing
// writes it (a sign, blanks, leading zeros, no digits, a magnitude above
// 4294967295), so that no password verifies against the string.
struct info {
    std::uint32_t count;
    std::string salt;
    std::optional<std::string> digest;
    bool canonical;
};

// Why a string is refused, in the library's words: the status that the
// refusing call gives (SHA1CRYPT_OK when the string is accepted), a
// SHA1CRYPT_WHY_ reason and one sentence that never quotes the string.
struct refusal {
    int status;
    int reason;
    std::string why;
    explicit operator bool() const noexcept { return status != SHA1CRYPT_OK; }
};

// sha1crypt_explain: whether s is refused as a setting
// (SHA1CRYPT_AS_SETTING), a stored hash (SHA1CRYPT_AS_STORED), a string to
// take apart (SHA1CRYPT_AS_PARSE) or a password (SHA1CRYPT_AS_PASSWORD),
// under the ceiling max_count; a NUL byte in s is refused.
inline refusal explain(std::string_view s, int as,
                       std::uint32_t max_count =
                           std::numeric_limits<std::uint32_t>::max())
{
    // s need not be terminated: the C call reads a terminated copy, and
    // the copy's length tells a NUL inside s from its end.
    std::string copy(s);
    char why[SHA1CRYPT_WHY_SIZE];
    int reason = SHA1CRYPT_WHY_NONE;
    const int status = sha1crypt_explain(copy.c_str(), copy.size(), as,
                                         max_count, &reason, why, sizeof why);
    sha1crypt_wipe(copy.data(), copy.size());
    return {status, reason, why};
}

// Whether sha1crypt_verify can read s as a stored hash string: verify then
// answers match or mismatch, never a refusal (without a ceiling).
inline bool identify(std::string_view s) noexcept
{
    try {
        return !explain(s, SHA1CRYPT_AS_STORED);
    } catch (...) {
        return false; // no memory for the copy
    }
}

// How many chains this CPU's batch plan runs at once: batches of at least
// this many jobs keep it busy.
inline std::size_t batch_width() noexcept
{
    return sha1crypt_batch_width();
}

namespace detail {

// Clears n bytes at p with a fill the compiler cannot drop: they may hold
// a password.
inline void wipe(char *p, std::size_t n) noexcept
{
    sha1crypt_wipe(p, n);
}

// Throws the error for a refusal of s read as `as`, in the library's words,
// with the status the refusing call gave.
[[noreturn]] inline void refuse(int status, std::string_view s, int as,
                                std::uint32_t max_count =
                                    std::numeric_limits<std::uint32_t>::max())
{
    const refusal r = explain(s, as, max_count);
    if (r)
        throw error(status, r.why.c_str());
    throw error(status);
}

// A NUL-terminated copy of a string for the C API, wiped when it goes: it
// may hold a password. Short strings stay on the stack. The C calls are
// given its length, so that a NUL byte inside is refused in the library's
// words. The copy may pass through vector registers (the C library's
// memcpy keeps data in zmm16 and up); sha1crypt_wipe clears them with the
// memory, on every path out, refusals and exceptions included.
class c_string {
public:
    explicit c_string(std::string_view s)
    {
        if (s.size() >= sizeof small_) {
            heap_ = std::make_unique<char[]>(s.size() + 1);
            p_ = heap_.get();
        }
        size_ = s.size() + 1;
        if (!s.empty())
            std::memcpy(p_, s.data(), s.size());
        p_[s.size()] = '\0';
    }
    // The copy of a string whose NUL byte is refused as the library words
    // it for `as`, before any C call (for the calls that take no length).
    c_string(std::string_view s, int as) : c_string(s)
    {
        if (s.find('\0') != std::string_view::npos) {
            wipe(p_, size_);
            refuse(SHA1CRYPT_EINVAL, s, as);
        }
    }
    c_string(const c_string &) = delete;
    c_string &operator=(const c_string &) = delete;
    ~c_string() { wipe(p_, size_); }
    const char *get() const noexcept { return p_; }
    std::size_t size() const noexcept { return size_ - 1; }

private:
    char small_[256];
    std::unique_ptr<char[]> heap_;
    char *p_ = small_;
    std::size_t size_ = 0;
};

inline void check(int status)
{
    if (status < 0)
        throw error(status);
}

// The progress callback of a stop_token: nonzero once a stop is requested.
inline int stop_requested(void *token) noexcept
{
    return static_cast<const std::stop_token *>(token)->stop_requested() ? 1
                                                                         : 0;
}

// Throws the error for a refusal of sha1crypt_make_setting, in its words.
inline void check_setting(int status, std::uint32_t count, unsigned flags,
                          const char *salt, std::size_t salt_len)
{
    if (status == SHA1CRYPT_EINVAL) {
        char why[SHA1CRYPT_WHY_SIZE];
        if (sha1crypt_explain_setting(count, flags, salt, salt_len, nullptr,
                                      why, sizeof why) != SHA1CRYPT_OK)
            throw error(status, why);
    }
    check(status);
}

} // namespace detail

// The knobs of the verdict calls, as sha1crypt_options carries them: the
// ceiling (SHA1CRYPT_VERIFY_MAX_DEFAULT by default, SHA1CRYPT_NO_CEILING
// for none, 0 for the count 0 alone), SHA1CRYPT_COUNT_EXACT and
// SHA1CRYPT_SETTING_PREFIXED, a stop token polled about every millisecond,
// and a new setting's count and salt (a salt of its own, or salt_chars
// drawn).
struct options {
    std::uint32_t max_count = SHA1CRYPT_VERIFY_MAX_DEFAULT;
    unsigned flags = 0;
    std::stop_token stop = {};
    std::uint32_t count = 0;
    std::optional<std::string_view> salt = std::nullopt;
    std::size_t salt_chars = 0;
};

// A call's verdict, as sha1crypt_result gives it: the status, its kind,
// the SHA1CRYPT_WHY_ reason and sentence of a refusal, the count and salt
// read, the ceiling and the length the sentence cites; for a hash, the
// hash string; for inspect, the SHA1CRYPT_REHASH_ flags.
struct result {
    int status = SHA1CRYPT_OK;
    int kind = SHA1CRYPT_KIND_OK;
    int reason = SHA1CRYPT_WHY_NONE;
    std::uint32_t count = 0;
    std::uint32_t ceiling = 0;
    std::string salt;
    std::size_t length = 0;
    std::string why;
    std::string hash;
    unsigned rehash = 0;

    bool ok() const noexcept { return status == SHA1CRYPT_OK; }
    // Throws the sha1crypt::error of a status that is neither a success
    // nor a mismatch, with the sentence.
    const result &check() const
    {
        if (status < 0)
            throw error(status, why.empty() ? sha1crypt_strerror(status)
                                            : why.c_str());
        return *this;
    }
};

namespace detail {

// The C options of o, with the stop token's callback.
inline sha1crypt_options c_options(const options &o) noexcept
{
    sha1crypt_options c = SHA1CRYPT_OPTIONS_INIT;
    c.max_count = o.max_count;
    c.flags = o.flags;
    if (o.stop.stop_possible()) {
        c.progress = stop_requested;
        c.progress_arg = const_cast<std::stop_token *>(&o.stop);
    }
    c.count = o.count;
    if (o.salt) {
        // An empty view has no data to point at; an empty salt is refused.
        c.salt = o.salt->data() != nullptr ? o.salt->data() : "";
        c.salt_len = o.salt->size();
    } else {
        c.salt_len = o.salt_chars;
    }
    return c;
}

// The verdict of r, the salt read from base (the string the salt offset is
// into).
inline result from_c(const sha1crypt_result &r, const char *base)
{
    result v;
    v.status = r.status;
    v.kind = r.kind;
    v.reason = r.reason;
    v.count = r.count;
    v.ceiling = r.ceiling;
    if (base != nullptr && r.salt_len != 0)
        v.salt.assign(base + r.salt_offset, r.salt_len);
    v.length = r.length;
    v.why = r.why;
    return v;
}

} // namespace detail

// The verdict of sha1crypt_verify_ex on password and the stored hash
// string: SHA1CRYPT_OK on a match, SHA1CRYPT_MISMATCH for a wrong password,
// or a refusal with its reason and sentence (a count above the ceiling
// without hashing). Throws only std::bad_alloc.
inline result verify_ex(std::string_view password, std::string_view stored,
                        const options &o = {})
{
    const detail::c_string pw(password), st(stored);
    const sha1crypt_options c = detail::c_options(o);
    sha1crypt_result r;
    [[maybe_unused]] const int rc = sha1crypt_verify_ex(
        pw.get(), pw.size(), st.get(), st.size(), &c,
                              &r);
    return detail::from_c(r, st.get());
}

// The verdict of sha1crypt_hash_ex: the hash string of password under
// setting (a "$sha1$" setting or hash string; a bare salt unless
// SHA1CRYPT_SETTING_PREFIXED), or, without a setting, under a new one from
// o's count and salt; the ceiling holds for both. result::hash is empty on
// a refusal. Throws only std::bad_alloc.
inline result hash_ex(std::string_view password,
                      std::optional<std::string_view> setting,
                      const options &o = {})
{
    const detail::c_string pw(password);
    std::optional<detail::c_string> st;
    if (setting)
        st.emplace(*setting);
    const sha1crypt_options c = detail::c_options(o);
    char out[SHA1CRYPT_OUTPUT_SIZE];
    sha1crypt_result r;
    const int rc = sha1crypt_hash_ex(pw.get(), pw.size(),
                                     st ? st->get() : nullptr,
                                     st ? st->size() : 0, out, sizeof out, &c,
                                     &r);
    result v = detail::from_c(r, rc == SHA1CRYPT_OK ? out
                                                    : st ? st->get() : nullptr);
    if (rc == SHA1CRYPT_OK)
        v.hash = out;
    return v;
}

// The verdict of sha1crypt_inspect: SHA1CRYPT_OK with the reasons to
// replace the stored hash in result::rehash (SHA1CRYPT_REHASH_ flags), or
// the refusal of a string that verify cannot read.
inline result inspect(std::string_view stored, std::uint32_t min_count,
                      std::size_t min_salt_chars = SHA1CRYPT_SALT_DEFAULT)
{
    const detail::c_string st(stored);
    sha1crypt_result r;
    unsigned flags = 0;
    [[maybe_unused]] const int rc = sha1crypt_inspect(
        st.get(), st.size(), min_count, min_salt_chars,
                            &r, &flags);
    result v = detail::from_c(r, st.get());
    v.rehash = flags;
    return v;
}

// A new setting "$sha1$<count>$<salt>$" from the OS random source: the
// count at most count_hint and less than a quarter below it (0: from
// 975001 to 1300000, SHA1CRYPT_COUNT_DEFAULT), salt_chars characters (0:
// SHA1CRYPT_SALT_DEFAULT). Throws sha1crypt::error, saying why, for hints
// 1 to 3 and for a salt too long for the hint's digits, and when the
// random source fails.
inline std::string gensalt(std::uint32_t count_hint = 0,
                           std::size_t salt_chars = SHA1CRYPT_SALT_DEFAULT)
{
    char out[SHA1CRYPT_OUTPUT_SIZE];
    const int rc = sha1crypt_gensalt(count_hint, salt_chars, out, sizeof out);
    detail::check_setting(rc, count_hint, 0, nullptr, salt_chars);
    return out;
}

// A new setting with count (with SHA1CRYPT_COUNT_EXACT in flags, count
// itself; otherwise a hint, as for gensalt) and the given salt, which must
// be of SHA1CRYPT_ALPHABET and short enough for the count. Throws
// sha1crypt::error saying why it refuses them.
inline std::string make_setting(std::uint32_t count, unsigned flags,
                                std::string_view salt)
{
    char out[SHA1CRYPT_OUTPUT_SIZE];
    // An empty view has no data to point at; an empty salt is refused.
    const char *p = salt.data() != nullptr ? salt.data() : "";
    const int rc = sha1crypt_make_setting(count, flags, p, salt.size(), out,
                                          sizeof out);
    detail::check_setting(rc, count, flags, p, salt.size());
    return out;
}

// A new setting with count (exact or a hint, as above) and salt_chars
// characters of salt drawn from the OS random source (0:
// SHA1CRYPT_SALT_DEFAULT).
inline std::string make_setting(std::uint32_t count, unsigned flags = 0,
                                std::size_t salt_chars = 0)
{
    char out[SHA1CRYPT_OUTPUT_SIZE];
    const int rc = sha1crypt_make_setting(count, flags, nullptr, salt_chars,
                                          out, sizeof out);
    detail::check_setting(rc, count, flags, nullptr, salt_chars);
    return out;
}

inline std::string hash(std::string_view password, std::string_view setting,
                        std::stop_token stop);

// The hash string of password under setting: a "$sha1$<count>$<salt>"
// setting, a stored hash string, or a bare salt (its count then drawn as
// gensalt(0) draws it). Throws sha1crypt::error for a malformed setting, an
// empty salt, another scheme's setting, one whose hash string would be
// longer than SHA1CRYPT_HASH_MAX (the error says why), a password or
// setting holding a NUL byte, and when the random source fails.
inline std::string hash(std::string_view password, std::string_view setting)
{
    return hash(password, setting, std::stop_token());
}

// hash(password, setting), stopped when stop is requested: the chain is
// then wiped and sha1crypt::error thrown with SHA1CRYPT_ECANCELED. The
// token is polled about every millisecond.
inline std::string hash(std::string_view password, std::string_view setting,
                        std::stop_token stop)
{
    options o;
    o.max_count = SHA1CRYPT_NO_CEILING;
    o.stop = std::move(stop);
    return hash_ex(password, setting, o).check().hash;
}

// The hash string of password under a new setting with the default count
// (975001 to 1300000) and salt length.
inline std::string hash(std::string_view password)
{
    return hash(password, gensalt());
}

// The status of sha1crypt_verify_progress for password and the stored hash
// string: SHA1CRYPT_OK on a match, SHA1CRYPT_MISMATCH for a wrong
// password, SHA1CRYPT_ELIMIT, without hashing, for a count above max_count,
// and SHA1CRYPT_EINVAL for a stored string that is not a complete hash
// string with a canonical count, or a password or stored string holding a
// NUL byte; SHA1CRYPT_ECANCELED when stop was requested before the chain
// ended (polled about every millisecond).
inline int verify_status(std::string_view password, std::string_view stored,
                         std::uint32_t max_count =
                             std::numeric_limits<std::uint32_t>::max(),
                         std::stop_token stop = {}) noexcept
{
    try {
        options o;
        o.max_count = max_count;
        o.stop = std::move(stop);
        return verify_ex(password, stored, o).status;
    } catch (...) {
        return SHA1CRYPT_EINVAL; // no memory for a long copy
    }
}

// Whether password matches the stored hash string. False for a malformed
// stored string or a password holding a NUL byte; verify_status tells
// these apart.
inline bool verify(std::string_view password, std::string_view stored) noexcept
{
    return verify_status(password, stored) == SHA1CRYPT_OK;
}

// Whether password matches a stored hash string from an untrusted source:
// false, without hashing, when its count is above max_count.
inline bool verify(std::string_view password, std::string_view stored,
                   std::uint32_t max_count) noexcept
{
    return verify_status(password, stored, max_count) == SHA1CRYPT_OK;
}

// The count, salt and digest of a "$sha1$" setting or hash string, and
// whether its count is canonical, or nothing when it is malformed or bare.
// Throws sha1crypt::error when s holds a NUL byte.
inline std::optional<info> parse(std::string_view s)
{
    const detail::c_string str(s, SHA1CRYPT_AS_PARSE);
    sha1crypt_info i;
    if (sha1crypt_parse(str.get(), &i) != SHA1CRYPT_OK)
        return std::nullopt;
    info r{i.count, std::string(i.salt, i.salt_len), std::nullopt,
           sha1crypt_canonical(str.get()) == 1};
    if (i.digest != nullptr)
        r.digest = i.digest;
    return r;
}

// Whether a stored hash falls below the policy, or is longer than
// SHA1CRYPT_HASH_MAX (as version 1.0 wrote some). Throws sha1crypt::error,
// saying why, for a string that verify cannot read.
inline bool needs_rehash(std::string_view stored, std::uint32_t min_count,
                         std::size_t min_salt_chars = SHA1CRYPT_SALT_DEFAULT)
{
    return inspect(stored, min_count, min_salt_chars).check().rehash != 0;
}

} // namespace sha1crypt

// ---------------------------------------------------------------------------
// Batches: many jobs in one call, several hash chains in flight on one core
// (sha1crypt_hash_batch, sha1crypt_verify_batch). A job that fails does not
// fail the batch: each gets its own result, exactly as the single call
// would give it. A password or setting holding a NUL byte fails its own job
// only (SHA1CRYPT_EINVAL, or false for a verify). Spread batches over
// threads for more cores.
// ---------------------------------------------------------------------------

#include <span>
#include <vector>

namespace sha1crypt {

// One job of hash_batch: as for hash(password, setting).
struct hash_request {
    std::string_view password;
    std::string_view setting;
};

// One job of verify_batch: as for verify(password, stored).
struct verify_request {
    std::string_view password;
    std::string_view stored;
};

// The result of one hashing job: the status sha1crypt_hash_r gives it and,
// when that is SHA1CRYPT_OK, its hash string (empty otherwise).
struct hash_result {
    int status;
    std::string hash;
    bool ok() const noexcept { return status == SHA1CRYPT_OK; }
};

namespace detail {

// NUL-terminated copies of a batch's strings in one block, wiped when it
// goes: they include the passwords.
class batch_strings {
public:
    template <class Request, class Field>
    batch_strings(std::span<const Request> requests, Field first,
                  Field second)
    {
        for (const Request &r : requests)
            size_ += (r.*first).size() + (r.*second).size() + 2;
        block_ = std::make_unique<char[]>(size_ == 0 ? 1 : size_);
    }
    batch_strings(const batch_strings &) = delete;
    batch_strings &operator=(const batch_strings &) = delete;
    ~batch_strings() { wipe(block_.get(), size_); }
    // A copy of s, or null when s holds a NUL byte: the C call then refuses
    // the job.
    const char *add(std::string_view s) noexcept
    {
        char *p = block_.get() + used_;
        if (!s.empty())
            std::memcpy(p, s.data(), s.size());
        p[s.size()] = '\0';
        used_ += s.size() + 1;
        return s.find('\0') == std::string_view::npos ? p : nullptr;
    }

private:
    std::unique_ptr<char[]> block_;
    std::size_t size_ = 0;
    std::size_t used_ = 0;
};

} // namespace detail

// Hashes every request in one call; result i is request i's. When stop is
// requested, the jobs not yet finished get SHA1CRYPT_ECANCELED.
inline std::vector<hash_result>
hash_batch(std::span<const hash_request> requests, std::stop_token stop = {})
{
    detail::batch_strings strings(requests, &hash_request::password,
                                  &hash_request::setting);
    std::vector<char> outs(requests.size() * SHA1CRYPT_OUTPUT_SIZE);
    std::vector<sha1crypt_hash_job> jobs(requests.size());
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const char *pw = strings.add(requests[i].password);
        const char *st = strings.add(requests[i].setting);
        jobs[i] = {pw, st, outs.data() + i * SHA1CRYPT_OUTPUT_SIZE,
                   SHA1CRYPT_OUTPUT_SIZE, SHA1CRYPT_EINVAL};
    }
    const int rc = sha1crypt_hash_batch_progress(
        jobs.data(), jobs.size(),
        stop.stop_possible() ? detail::stop_requested : nullptr, &stop);
    if (rc != SHA1CRYPT_ECANCELED)
        detail::check(rc);
    std::vector<hash_result> results(requests.size());
    for (std::size_t i = 0; i < requests.size(); ++i) {
        results[i].status = jobs[i].status;
        if (jobs[i].status == SHA1CRYPT_OK)
            results[i].hash = jobs[i].out;
    }
    return results;
}

// The status of each verify in one call: status i is
// verify_status(requests[i].password, requests[i].stored, max_count), a
// count above max_count giving SHA1CRYPT_ELIMIT without hashing. When stop
// is requested, the jobs not yet finished get SHA1CRYPT_ECANCELED.
inline std::vector<int>
verify_batch_status(std::span<const verify_request> requests,
                    std::uint32_t max_count =
                        std::numeric_limits<std::uint32_t>::max(),
                    std::stop_token stop = {})
{
    detail::batch_strings strings(requests, &verify_request::password,
                                  &verify_request::stored);
    std::vector<sha1crypt_verify_job> jobs(requests.size());
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const char *pw = strings.add(requests[i].password);
        const char *st = strings.add(requests[i].stored);
        jobs[i] = {pw, st, SHA1CRYPT_EINVAL};
    }
    const int rc = sha1crypt_verify_batch_progress(
        jobs.data(), jobs.size(), max_count,
        stop.stop_possible() ? detail::stop_requested : nullptr, &stop);
    if (rc != SHA1CRYPT_ECANCELED)
        detail::check(rc);
    std::vector<int> results(requests.size());
    for (std::size_t i = 0; i < requests.size(); ++i)
        results[i] = jobs[i].status;
    return results;
}

// Whether each password matches its stored hash string, in one call:
// result i is verify(requests[i].password, requests[i].stored, max_count).
inline std::vector<bool>
verify_batch(std::span<const verify_request> requests,
             std::uint32_t max_count =
                 std::numeric_limits<std::uint32_t>::max())
{
    const std::vector<int> st = verify_batch_status(requests, max_count);
    std::vector<bool> results(st.size());
    for (std::size_t i = 0; i < st.size(); ++i)
        results[i] = st[i] == SHA1CRYPT_OK;
    return results;
}

} // namespace sha1crypt

#endif // SHA1CRYPT_HPP
