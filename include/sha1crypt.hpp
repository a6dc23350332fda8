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

#endif // SHA1CRYPT_HPP
