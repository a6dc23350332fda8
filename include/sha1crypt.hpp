// C++ interface to sha1crypt: strings in, strings out, errors as
// sha1crypt::error. Header-only over the C API, so that the library exports
// C symbols alone.
#ifndef SHA1CRYPT_HPP
#define SHA1CRYPT_HPP

#include <sha1crypt.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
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

// A setting or hash string taken apart.
struct info {
    std::uint32_t count;
    std::string salt;
    std::optional<std::string> digest;
};

namespace detail {

// A NUL-terminated copy of a string for the C API, wiped when it goes: it
// may hold a password. Short strings stay on the stack.
class c_string {
public:
    explicit c_string(std::string_view s)
    {
        if (s.find('\0') != std::string_view::npos)
            throw error(SHA1CRYPT_EINVAL, "string contains a NUL byte");
        if (s.size() >= sizeof small_) {
            heap_ = std::make_unique<char[]>(s.size() + 1);
            p_ = heap_.get();
        }
        size_ = s.size() + 1;
        std::memcpy(p_, s.data(), s.size());
        p_[s.size()] = '\0';
    }
    c_string(const c_string &) = delete;
    c_string &operator=(const c_string &) = delete;
    ~c_string()
    {
        // A fill through a volatile pointer: the compiler cannot drop it.
        volatile char *v = p_;
        for (std::size_t i = 0; i < size_; ++i)
            v[i] = 0;
    }
    const char *get() const noexcept { return p_; }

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

} // namespace detail

// A new setting "$sha1$<count>$<salt>$" from the OS random source.
inline std::string gensalt(std::uint32_t count_hint = 0,
                           std::size_t salt_chars = SHA1CRYPT_SALT_DEFAULT)
{
    char out[SHA1CRYPT_OUTPUT_SIZE];
    detail::check(sha1crypt_gensalt(count_hint, salt_chars, out, sizeof out));
    return out;
}

// The hash string of password under setting (a setting, a stored hash
// string or a bare salt).
inline std::string hash(std::string_view password, std::string_view setting)
{
    const detail::c_string pw(password), st(setting);
    char out[SHA1CRYPT_OUTPUT_SIZE];
    detail::check(sha1crypt_hash_r(pw.get(), st.get(), out, sizeof out));
    return out;
}

// The hash string of password under a new setting with the default count
// and salt length.
inline std::string hash(std::string_view password)
{
    return hash(password, gensalt());
}

// Whether password matches the stored hash string. False for a malformed
// stored string or a password holding a NUL byte.
inline bool verify(std::string_view password, std::string_view stored) noexcept
{
    try {
        const detail::c_string pw(password), st(stored);
        return sha1crypt_verify(pw.get(), st.get()) == SHA1CRYPT_OK;
    } catch (...) {
        return false;
    }
}

// The count, salt and digest of a "$sha1$" setting or hash string, or
// nothing when it is malformed or bare.
inline std::optional<info> parse(std::string_view s)
{
    const detail::c_string str(s);
    sha1crypt_info i;
    if (sha1crypt_parse(str.get(), &i) != SHA1CRYPT_OK)
        return std::nullopt;
    info r{i.count, std::string(i.salt, i.salt_len), std::nullopt};
    if (i.digest != nullptr)
        r.digest = i.digest;
    return r;
}

// Whether a stored hash falls below the policy. Throws sha1crypt::error
// for a string that is not a complete hash string.
inline bool needs_rehash(std::string_view stored, std::uint32_t min_count,
                         std::size_t min_salt_chars = SHA1CRYPT_SALT_DEFAULT)
{
    const detail::c_string st(stored);
    const int r = sha1crypt_needs_rehash(st.get(), min_count, min_salt_chars);
    detail::check(r);
    return r == 1;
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
    ~batch_strings()
    {
        volatile char *v = block_.get();
        for (std::size_t i = 0; i < size_; ++i)
            v[i] = 0;
    }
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

// Hashes every request in one call; result i is request i's.
inline std::vector<hash_result>
hash_batch(std::span<const hash_request> requests)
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
    detail::check(sha1crypt_hash_batch(jobs.data(), jobs.size()));
    std::vector<hash_result> results(requests.size());
    for (std::size_t i = 0; i < requests.size(); ++i) {
        results[i].status = jobs[i].status;
        if (jobs[i].status == SHA1CRYPT_OK)
            results[i].hash = jobs[i].out;
    }
    return results;
}

// Whether each password matches its stored hash string, in one call:
// result i is verify(requests[i].password, requests[i].stored).
inline std::vector<bool>
verify_batch(std::span<const verify_request> requests)
{
    detail::batch_strings strings(requests, &verify_request::password,
                                  &verify_request::stored);
    std::vector<sha1crypt_verify_job> jobs(requests.size());
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const char *pw = strings.add(requests[i].password);
        const char *st = strings.add(requests[i].stored);
        jobs[i] = {pw, st, SHA1CRYPT_EINVAL};
    }
    detail::check(sha1crypt_verify_batch(jobs.data(), jobs.size()));
    std::vector<bool> results(requests.size());
    for (std::size_t i = 0; i < requests.size(); ++i)
        results[i] = jobs[i].status == SHA1CRYPT_OK;
    return results;
}

} // namespace sha1crypt

#endif // SHA1CRYPT_HPP
