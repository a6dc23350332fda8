// SPDX-License-Identifier: MIT
// sha1crypt verify: a password against a stored hash string.
#include <sha1crypt.h>

#include <cstdio>
#include <iterator>

#include <unistd.h>

#include "password.h"
#include "stored.h"

namespace sha1crypt_cli {

namespace {

int run_verify(const options &opt)
{
    password_source src;
    if (const int rc = choose_password_source(verify_command, opt, src);
        rc != exit_ok)
        return rc;
    const bool stdin_taken = src.kind == password_source::terminal ||
                             (src.fd == STDIN_FILENO && src.file == nullptr);
    std::string stored;
    if (const int rc = get_stored(verify_command, opt, stdin_taken, stored);
        rc != exit_ok)
        return rc;
    if (opt.max_rounds != nullptr && opt.no_max_rounds)
        return usage_error(&verify_command,
                           "--max-rounds and --no-max-rounds exclude each "
                           "other");
    unsigned long long ceiling = verify_default_ceiling;
    if (opt.no_max_rounds)
        ceiling = UINT32_MAX;
    else if (opt.max_rounds != nullptr &&
             !read_number(verify_command, "--max-rounds", opt.max_rounds, 0,
                          UINT32_MAX, ceiling))
        return exit_usage;

    // Checked before the password is asked for, read as info and audit
    // read it.
    const hash_reading r = read_hash_string(stored, policy{});
    if (r.form != hash_reading::hash) {
        complain("not a $sha1$ hash string: %s (expected "
                 "$sha1$<count>$<salt>$<28 digest characters>)",
                 r.problem.empty() ? "a setting, without a digest"
                                   : r.problem.c_str());
        return exit_malformed;
    }
    const char *s = stored.c_str();
    if (!r.canonical) {
        complain("no password can match the stored hash: its count '%s' is "
                 "not written as hashing writes it (plain decimal, no leading "
                 "zero, at most 4294967295)",
                 written_count(s).c_str());
        return exit_malformed;
    }
    const sha1crypt_info &info = r.info;
    if (info.count > ceiling) {
        complain("refusing the stored hash: its count %lu exceeds "
                 "--max-rounds %llu%s (--max-rounds N sets the ceiling, "
                 "--no-max-rounds lifts it)",
                 static_cast<unsigned long>(info.count), ceiling,
                 opt.max_rounds == nullptr ? ", the default ceiling" : "");
        return exit_malformed;
    }

    secret_buffer pw;
    if (const int rc = read_password(src, false, true, pw); rc != exit_ok)
        return rc;
    const bool tell = !opt.quiet && isatty(STDERR_FILENO);
    switch (sha1crypt_verify_max(pw.c_str(), s, uint32_t(ceiling))) {
    case SHA1CRYPT_OK:
        if (tell)
            complain("the password matches");
        return exit_ok;
    case SHA1CRYPT_MISMATCH:
        if (tell)
            complain("the password does not match");
        return exit_negative;
    default:
        complain("not a $sha1$ hash string");
        return exit_malformed;
    }
}

constexpr option_spec verify_options[] = {
    {"--hash-file", 0, "FILE", &options::hash_file, nullptr,
     "read the hash string from the first line of FILE\n"
     "('-': standard input) instead of the HASH operand,\n"
     "which other users can see in the process list"},
    {"--user", 0, "NAME", &options::user, nullptr,
     "take NAME's hash from FILE of --hash-file, a\n"
     "name:hash or /etc/shadow-shaped password file"},
    {"--max-rounds", 0, "N", &options::max_rounds, nullptr,
     "refuse a stored hash whose count is above N, without\n"
     "hashing (0 to 4294967295; default 100000000)"},
    {"--no-max-rounds", 0, nullptr, nullptr, &options::no_max_rounds,
     "no ceiling: verify whatever count the hash asks for"},
    {"--quiet", 'q', nullptr, nullptr, &options::quiet,
     "say nothing at a terminal: the exit status answers"},
    stdin_option,
    password_fd_option,
    password_file_option,
};

} // namespace

const command_spec verify_command = {
    "verify",
    "HASH | --hash-file FILE [--user NAME]\n"
    "         [--max-rounds N | --no-max-rounds] [--quiet]\n"
    "         [--stdin | --password-fd N | --password-file FILE]",
    "check a password against a stored hash string",
    "Reads a password and compares it with the stored hash string, which is\n"
    "checked first: a malformed one, or one whose count is not written as\n"
    "hashing writes it (it can never match), is refused at once with status\n"
    "3, and so is one whose count is above the ceiling. With --user NAME\n"
    "the hash is the second field of NAME's line in the --hash-file (lines\n"
    "NAME:HASH[:...]); no such line, two of them, a locked hash ('!' or '*'\n"
    "before it) or an empty one is refused with status 3. The exit status\n"
    "is 0 for a match and 1 for a mismatch; when standard error is a\n"
    "terminal the answer is also said there, unless --quiet.\n",
    verify_options,
    std::size(verify_options),
    0,
    1,
    run_verify,
};

} // namespace sha1crypt_cli
