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
    // The length decides where the salt ends, so a NUL byte inside it would be printed as \x00 and
    // not cut the output short.
    for (size_t i = 0; i < n; ++i) {
        // Where char is signed, a byte such as 0xe9 would be negative and %02x would print
        // ffffffe9; the cast keeps it at e9.
        const auto c = static_cast<unsigned char>(salt[i]);
        // A space is escaped too, as the lower bound is exclusive. Escaping the backslash keeps
        // the output unambiguous: a salt holding the four characters \x41 prints as \x5cx41, not
        // like an escaped byte.
        if (c > 0x20 && c < 0x7f && c != '\\')
            std::fputc(c, stdout);
        else
            std::printf("\\x%02x", c);
    }
    std::fputc('\n', stdout);
}

// Prints what the string holds, then how verify would take it, then the policy verdict, which
// alone chooses between exit_ok and exit_negative.
int run_info(const options &opt)
{
    std::string stored;
    if (const int rc = get_stored(info_command, opt, false, stored);
        rc != exit_ok)
        return rc;
    policy p;
    if (!read_policy(info_command, opt, p.min_rounds, p.min_salt))
        return exit_usage;

    const hash_reading r = read_hash_string(stored, p);
    // Must come before any output: a refused string gives only a message on stderr and no
    // half-filled report on stdout.
    if (r.form == hash_reading::malformed) {
        complain("refusing the string: %s", r.problem.c_str());
        return exit_malformed;
    }
    const char *s = stored.c_str();
    // A count written as 5000000000 shows here as 4294967295, the largest value a reading gives.
    std::printf("count: %lu\n", static_cast<unsigned long>(r.info.count));
    if (!r.canonical)
        std::printf("canonical: no (the count is written '%s', as hashing "
                    "never writes it: no password matches)\n",
                    written_count(s).c_str());
    put_salt(r.info.salt, r.info.salt_len);
    std::printf("salt size: %zu\n", r.info.salt_len);
    std::printf("digest: %s\n",
                r.form == hash_reading::hash ? "present" : "absent");
    if (r.length > SHA1CRYPT_HASH_MAX)
        std::printf("length: %zu (over %d: other systems refuse it)\n",
                    r.length, SHA1CRYPT_HASH_MAX);
    // A problem is tested before the ceiling, because the ceiling message offers options that lift
    // it, and those would not help with a problem of another kind.
    if (!r.problem.empty())
        std::printf("verify: refuses it (%s)\n", r.problem.c_str());
    else if (r.above_ceiling)
        std::printf("verify: refuses it by default (%s; --max-rounds or "
                    "--no-max-rounds)\n",
                    r.ceiling_why.c_str());
    else
        put_line("verify: reads it");
    if (r.meets_policy) {
        put_line("policy: met");
        return exit_ok;
    }
    std::string why;
    // The separator goes in front of each reason but the first, when why is still empty: reasons a
    // and b give "a, b".
    for (const std::string &w : r.reasons)
        why += (why.empty() ? "" : ", ") + w;
    std::printf("policy: not met (%s)\n", why.c_str());
    return exit_negative;
}

constexpr option_spec info_options[] = {
    {"--hash-file", 0, "FILE", &options::hash_file, nullptr,
     "read the string from the first line of FILE ('-':\n"
     "standard input) instead of the HASH operand"},
    min_rounds_option,
    min_salt_size_option,
};

} // namespace

// Zero to one operand, since --hash-file can stand in for HASH. The parser therefore lets through
// both and neither, and run_info leaves that choice to get_stored.
const command_spec info_command = {
    "info",
    "HASH | --hash-file FILE\n"
    "         [--min-rounds N] [--min-salt-size N]",
    "show what a setting or hash string holds",
    "Prints one 'key: value' line each for the count (counts above\n"
    "4294967295 read as 4294967295), a 'canonical: no' line when the count\n"
    "is not written as hashing writes it, the salt (bytes outside printable\n"
    "ASCII, and backslashes, as \\xHH), its size in bytes, whether a digest is\n"
    "present, a 'length' line for a string over {hash_max} bytes,\n"
    "whether verify reads it (or why not, in the library's words), and the\n"
    "policy: met (status 0) or not met (status 1) with the reasons. The\n"
    "policy is audit's: by default a count of at least {count_default_min} and\n"
    "a salt of at least {salt_default} bytes. A non-canonical count, a\n"
    "string over {hash_max} bytes or a count above verify's default\n"
    "ceiling ({ceiling}) never meets it. A string verify reads is never\n"
    "malformed here (salts of up to {stored_salt_max} bytes, as version\n"
    "1.0 wrote them); a malformed one, or a setting that hashing refuses,\n"
    "gives status 3 and the reason. No password is read.\n",
    info_options,
    std::size(info_options),
    0,
    1,
    run_info,
};

} // namespace sha1crypt_cli
