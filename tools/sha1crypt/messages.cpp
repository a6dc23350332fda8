// SPDX-License-Identifier: MIT
// Messages on stderr, exit statuses, quoting of untrusted values, the
// defaults in help texts, number and policy option parsing.
#include "cli.h"

#include <sha1crypt.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

namespace sha1crypt_cli {

// Shared by complain and usage_error. It consumes ap, so the caller must pair va_start and va_end
// around it and not read ap afterwards. The newline is added here, so formats come without one.
void vcomplain(const char *fmt, va_list ap)
{
    std::fprintf(stderr, "%s: ", progname);
    std::vfprintf(stderr, fmt, ap);
    std::fputc('\n', stderr);
}

void complain(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vcomplain(fmt, ap);
    va_end(ap);
}

// Returns exit_usage in every case, so that a caller can report and leave in one statement. A null
// cmd means that no command is known yet, and the hint then points to the general help.
int usage_error(const command_spec *cmd, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vcomplain(fmt, ap);
    va_end(ap);
    if (cmd != nullptr)
        std::fprintf(stderr, "Try '%s help %s' for more information.\n",
                     progname, cmd->name);
    else
        std::fprintf(stderr, "Try '%s --help' for more information.\n",
                     progname);
    return exit_usage;
}

int exit_for(int status)
{
    switch (sha1crypt_status_kind(status)) {
    case SHA1CRYPT_KIND_OK:
        // The OK kind can also hold statuses other than SHA1CRYPT_OK. Those are valid negative
        // answers, so they become exit_negative and not an error status.
        return status == SHA1CRYPT_OK ? exit_ok : exit_negative;
    case SHA1CRYPT_KIND_INPUT:
    case SHA1CRYPT_KIND_LIMIT:
        return exit_malformed;
    default:
        return exit_system;
    }
}

std::string explained(const char *s, size_t len, int as, uint32_t max_count,
                      int *status)
{
    char why[SHA1CRYPT_WHY_SIZE];
    const int rc = sha1crypt_explain(s, len, as, max_count, nullptr, why,
                                     sizeof why);
    // The explanation is returned whatever the status was; a caller that needs the status too
    // passes a pointer, others pass null.
    if (status != nullptr)
        *status = rc;
    return why;
}

std::string with_defaults(const char *text)
{
    // What the longest hash string leaves for the count's digits and the salt together.
    // salt_at_default below then takes off the digits of the default count, so both follow the
    // library's limits.
    constexpr int salt_room =
        SHA1CRYPT_HASH_MAX - SHA1CRYPT_PREFIX_LEN - 2 - SHA1CRYPT_DIGEST_CHARS;
    const std::pair<std::string_view, unsigned long> values[] = {
        {"count_default", SHA1CRYPT_COUNT_DEFAULT},
        {"count_default_min", SHA1CRYPT_COUNT_DEFAULT_MIN},
        {"ceiling", SHA1CRYPT_VERIFY_MAX_DEFAULT},
        {"advised_min", SHA1CRYPT_COUNT_ADVISED_MIN},
        {"hint_min", SHA1CRYPT_HINT_MIN},
        {"salt_max", SHA1CRYPT_SALT_MAX},
        {"salt_default", SHA1CRYPT_SALT_DEFAULT},
        {"stored_salt_max", SHA1CRYPT_STORED_SALT_MAX},
        {"hash_max", SHA1CRYPT_HASH_MAX},
        {"salt_room", salt_room},
        {"salt_at_default", static_cast<unsigned long>(
                                salt_room -
                                decimal_digits(SHA1CRYPT_COUNT_DEFAULT))},
    };
    std::string out;
    for (const char *p = text; *p != '\0';) {
        // A brace opens a placeholder only if a '}' follows somewhere. For "{ceiling}", end - p is
        // 8 and the name is the 7 characters between the braces.
        const char *end = *p == '{' ? std::strchr(p, '}') : nullptr;
        bool done = false;
        if (end != nullptr) {
            const std::string_view name(p + 1, size_t(end - p - 1));
            for (const auto &[key, value] : values)
                if (name == key) {
                    // The number goes straight to out and p moves past the '}', so replaced text
                    // is not scanned again.
                    out += std::to_string(value);
                    p = end + 1;
                    done = true;
                    break;
                }
        }
        // An unknown name or an unclosed brace is kept as it stands: only the '{' is copied here,
        // and scanning resumes right after it.
        if (!done)
            out += *p++;
    }
    return out;
}

std::string shown(const char *s, size_t n, size_t max_chars)
{
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        // The limit counts output characters, not input bytes, and is tested before each byte. An
        // escape can therefore overshoot it: with a limit of 10 and 9 characters out, one escape
        // makes 13 before the dots are added.
        if (out.size() >= max_chars) {
            out += "...";
            break;
        }
        // Without the cast, a byte from 0x80 up could be negative and print as more than two hex
        // digits. The backslash is escaped as well, so that an escape can't be confused with
        // literal text.
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += char(c);
        } else {
            char esc[5];
            std::snprintf(esc, sizeof esc, "\\x%02x", c);
            out += esc;
        }
    }
    return out;
}

std::string shown(const char *s, size_t max_chars)
{
    return shown(s, std::strlen(s), max_chars);
}

bool read_number(const command_spec &cmd, const char *name, const char *s,
                 unsigned long long min, unsigned long long max,
                 unsigned long long &value)
{
    unsigned long long v = 0;
    // An empty string would pass the loop with v at 0, so it is refused here.
    bool ok = *s != '\0';
    for (const char *p = s; ok && *p != '\0'; ++p) {
        // Only digits pass: no sign, space or base prefix. The limit test works backwards from
        // max: with max 255 and v 25, digit 5 gives 250 / 10 = 25 and passes, while 6 gives 249 /
        // 10 = 24 and is refused. The subtraction is unsigned, so max must be at least 9.
        if (*p < '0' || *p > '9')
            ok = false;
        else if (v > (max - unsigned(*p - '0')) / 10)
            ok = false; // above max, checked before it can overflow
        else
            v = v * 10 + unsigned(*p - '0');
    }
    if (!ok || v < min) {
        usage_error(&cmd,
                    "invalid %s value '%s': expected a decimal number from "
                    "%llu to %llu",
                    name, shown(s).c_str(), min, max);
        return false;
    }
    // Written only on success; after a failure the caller's value is unchanged.
    value = v;
    return true;
}

bool read_policy(const command_spec &cmd, const options &opt,
                 unsigned long long &min_rounds, unsigned long long &min_salt)
{
    // An option that was not given leaves its output alone, so the caller must set the defaults
    // beforehand.
    if (opt.min_rounds != nullptr &&
        !read_number(cmd, "--min-rounds", opt.min_rounds, 0, UINT32_MAX,
                     min_rounds))
        return false;
    return opt.min_salt_size == nullptr ||
           read_number(cmd, "--min-salt-size", opt.min_salt_size, 0,
                       SHA1CRYPT_SALT_MAX, min_salt);
}

int decimal_digits(uint32_t n)
{
    // Starts at 1 because zero is also written with one digit.
    int d = 1;
    while (n >= 10) {
        n /= 10;
        ++d;
    }
    return d;
}

void put_line(const char *s)
{
    std::fputs(s, stdout);
    std::fputc('\n', stdout);
}

} // namespace sha1crypt_cli
