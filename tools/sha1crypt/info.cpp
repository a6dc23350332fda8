// SPDX-License-Identifier: MIT
// sha1crypt info: what a setting or hash string holds, against a policy.
#include <sha1crypt.h>

#include <cstdio>
#include <iterator>
#include <string>

#include "stored.h"

namespace sha1crypt_cli {

namespace {

// Prints a salt read from an untrusted string, escaping every byte that is
// not printable ASCII so that it cannot drive the terminal.
void put_salt(const char *salt, size_t n)
{
    std::fputs("salt: ", stdout);
    for (size_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(salt[i]);
        if (c > 0x20 && c < 0x7f && c != '\\')
            std::fputc(c, stdout);
        else
            std::printf("\\x%02x", c);
    }
    std::fputc('\n', stdout);
}

int run_info(const options &opt)
{
    std::string stored;
    if (const int rc = get_stored(info_command, opt, false, stored);
        rc != exit_ok)
        return rc;
    unsigned long long min_rounds = 0;
    unsigned long long min_salt = 0;
    if (!read_policy(info_command, opt, min_rounds, min_salt))
        return exit_usage;

    const char *s = stored.c_str();
    sha1crypt_info info{};
    if (sha1crypt_parse(s, &info) != SHA1CRYPT_OK) {
        complain("not a $sha1$ setting or hash string");
        return exit_malformed;
    }
    if (info.salt_len > SHA1CRYPT_SALT_MAX) {
        complain("malformed: the salt is longer than %d characters",
                 SHA1CRYPT_SALT_MAX);
        return exit_malformed;
    }
    const bool canonical = sha1crypt_canonical(s) == 1;
    // A digest part must be a whole one. needs_rehash takes only complete
    // hash strings with a canonical count: it checks the string as hashing
    // would have written it.
    if (info.digest != nullptr) {
        const std::string whole =
            "$sha1$" + std::to_string(info.count) + "$" +
            std::string(info.salt, info.salt_len) + "$" + info.digest;
        if (sha1crypt_needs_rehash(whole.c_str(), 0, 0) < 0) {
            complain("malformed: the digest is not 28 characters of "
                     "./0-9A-Za-z");
            return exit_malformed;
        }
    }

    const size_t length = sha1crypt_hash_length(info.count, info.salt_len);
    const bool low_count = info.count < min_rounds;
    const bool short_salt = info.salt_len < min_salt;
    const bool too_long = length > SHA1CRYPT_HASH_MAX;
    std::printf("count: %lu\n", static_cast<unsigned long>(info.count));
    if (!canonical)
        std::printf("canonical: no (the count is written '%s', as hashing "
                    "never writes it: no password matches)\n",
                    written_count(s).c_str());
    put_salt(info.salt, info.salt_len);
    std::printf("salt size: %zu\n", info.salt_len);
    std::printf("digest: %s\n", info.digest != nullptr ? "present" : "absent");
    if (too_long)
        std::printf("length: %zu (over %d: other systems refuse it)\n", length,
                    SHA1CRYPT_HASH_MAX);
    if (!low_count && !short_salt && canonical && !too_long) {
        put_line("policy: met");
        return exit_ok;
    }
    std::string why;
    auto add = [&why](const std::string &w) {
        why += why.empty() ? "" : ", ";
        why += w;
    };
    if (low_count)
        add("count below " + std::to_string(min_rounds));
    if (short_salt)
        add("salt shorter than " + std::to_string(min_salt) + " characters");
    if (!canonical)
        add("non-canonical count");
    if (too_long)
        add("longer than " + std::to_string(SHA1CRYPT_HASH_MAX) +
            " characters");
    std::printf("policy: not met (%s)\n", why.c_str());
    return exit_negative;
}

constexpr option_spec info_options[] = {
    {"--hash-file", 0, "FILE", &options::hash_file, nullptr,
     "read the string from the first line of FILE ('-':\n"
     "standard input) instead of the HASH operand"},
    {"--min-rounds", 0, "N", &options::min_rounds, nullptr,
     "policy: a count of at least N"},
    {"--min-salt-size", 0, "N", &options::min_salt_size, nullptr,
     "policy: a salt of at least N characters (0 to 60)"},
};

} // namespace

const command_spec info_command = {
    "info",
    "HASH | --hash-file FILE\n"
    "         [--min-rounds N] [--min-salt-size N]",
    "show what a setting or hash string holds",
    "Prints one 'key: value' line each for the count (counts above\n"
    "4294967295 read as 4294967295), a 'canonical: no' line when the count\n"
    "is not written as hashing writes it, the salt (bytes outside printable\n"
    "ASCII, and backslashes, as \\xHH), its size, whether a digest is\n"
    "present, a 'length' line for a string over 97 characters, and the\n"
    "policy: met (status 0) or not met (status 1) with the reasons. A\n"
    "non-canonical count or a string over 97 characters never meets it. No\n"
    "password is read.\n",
    info_options,
    std::size(info_options),
    0,
    1,
    run_info,
};

} // namespace sha1crypt_cli
