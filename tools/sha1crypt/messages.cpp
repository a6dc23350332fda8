// SPDX-License-Identifier: MIT
// Messages on stderr, quoting of untrusted values, number and policy
// option parsing.
#include "cli.h"

#include <sha1crypt.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace sha1crypt_cli {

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

std::string shown(const char *s, size_t n, size_t max_chars)
{
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        if (out.size() >= max_chars) {
            out += "...";
            break;
        }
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
    bool ok = *s != '\0';
    for (const char *p = s; ok && *p != '\0'; ++p) {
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
    value = v;
    return true;
}

bool read_policy(const command_spec &cmd, const options &opt,
                 unsigned long long &min_rounds, unsigned long long &min_salt)
{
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
