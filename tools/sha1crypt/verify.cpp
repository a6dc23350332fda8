// SPDX-License-Identifier: MIT
// sha1crypt verify: a password against a stored hash string.
#include <sha1crypt.h>

#include <cstdio>
#include <iterator>

#include <unistd.h>

#include "argon2_stored.h"
#include "password.h"
#include "stored.h"

namespace sha1crypt_cli {

namespace {

// Runs the command in order of cost: settle where the password comes from, fetch the stored
// string, fix the ceiling, judge the string, and only then read the password and hash. Each step
// that fails returns its exit status at once, so a usage error or a refused hash ends the run
// before any prompt.
int run_verify(const options &opt)
{
    password_source src;
    if (const int rc = choose_password_source(verify_command, opt, src);
        rc != exit_ok)
        return rc;
    // The hash string may be asked from standard input too (--hash-file -), so get_stored is told
    // when the password already claims it. A source on descriptor 0 with no file name counts, and
    // so does typing at the terminal.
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
    // Kept as unsigned long long because read_number stores its result in that type. An N given by
    // the user is bounded to 0..UINT32_MAX, so the later casts to uint32_t lose nothing:
    // 4294967295 passes through unchanged.
    unsigned long long ceiling = SHA1CRYPT_VERIFY_MAX_DEFAULT;
    if (opt.no_max_rounds)
        ceiling = UINT32_MAX;
    else if (opt.max_rounds != nullptr &&
             !read_number(verify_command, "--max-rounds", opt.max_rounds, 0,
                          UINT32_MAX, ceiling))
        return exit_usage;

    // Argon2id strings, wrapped or plain, take their own path with the same ceiling; src is handed
    // over with the password still unread.
    if (is_argon2_kind(stored))
        return verify_argon2_kind(opt, src, stored, uint32_t(ceiling));

    // Checked before the password is asked for: a string verify refuses
    // wastes no one's typing.
    int status = SHA1CRYPT_OK;
    const std::string why = explained(stored.c_str(), stored.size(),
                                      SHA1CRYPT_AS_STORED, uint32_t(ceiling),
                                      &status);
    if (status != SHA1CRYPT_OK) {
        // Only a refusal over the ceiling can be cured by an option, so only it names them. With
        // no --max-rounds given, the text adds that the ceiling was the default.
        if (sha1crypt_status_kind(status) == SHA1CRYPT_KIND_LIMIT)
            complain("refusing the stored hash: %s%s (--max-rounds N sets "
                     "the ceiling, --no-max-rounds lifts it)",
                     why.c_str(),
                     opt.max_rounds == nullptr ? ", the default" : "");
        else
            complain("refusing the stored hash: %s", why.c_str());
        return exit_for(status);
    }

    secret_buffer pw;
    if (const int rc = read_password(src, false, true, pw); rc != exit_ok)
        return rc;
    // The verdict is spoken only to a person at a terminal; a script whose stderr is redirected
    // gets the exit status alone. Failures below are reported even with --quiet.
    const bool tell = !opt.quiet && isatty(STDERR_FILENO);
    const int rc = sha1crypt_verify_max(pw.c_str(), stored.c_str(),
                                        uint32_t(ceiling));
    // A mismatch is an ordinary answer, kept apart from errors that left the question open.
    if (rc == SHA1CRYPT_OK || rc == SHA1CRYPT_MISMATCH) {
        if (tell)
            complain(rc == SHA1CRYPT_OK ? "the password matches"
                                        : "the password does not match");
    } else {
        complain("cannot verify: %s", sha1crypt_strerror(rc));
    }
    return exit_for(rc);
}

// An option that takes a value names a value member of options in the fourth column; a plain
// switch names its flag in the fifth.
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
     "hashing (0 to 4294967295; default {ceiling})"},
    {"--no-max-rounds", 0, nullptr, nullptr, &options::no_max_rounds,
     "no ceiling: verify whatever count the hash asks for"},
    {"--quiet", 'q', nullptr, nullptr, &options::quiet,
     "say nothing at a terminal: the exit status answers"},
    stdin_option,
    password_fd_option,
    password_file_option,
};

} // namespace

// The operand bounds are 0 and 1 because HASH may be left out when --hash-file supplies the
// string.
const command_spec verify_command = {
    "verify",
    "HASH | --hash-file FILE [--user NAME]\n"
    "         [--max-rounds N | --no-max-rounds] [--quiet]\n"
    "         [--stdin | --password-fd N | --password-file FILE]",
    "check a password against a stored hash string",
    "Reads a password and compares it with the stored hash string ($sha1$,\n"
    "wrapped $sha1-argon2id$ or $argon2id$), which is\n"
    "checked first: a malformed one, or one whose count is not written as\n"
    "hashing writes it (it can never match), is refused at once with status\n"
    "3, and so is one whose count, or Argon2id memory or passes, is above\n"
    "the ceiling. With --user NAME\n"
    "the hash is the second field of NAME's line in the --hash-file (lines\n"
    "NAME:HASH[:...]); no such line, two of them, a locked hash ('!' or '*'\n"
    "before it) or an empty one is refused with status 3. The exit status\n"
    "is 0 for a match and 1 for a mismatch; when standard error is a\n"
    "terminal the answer is also said there, unless --quiet. An empty\n"
    "password is checked like any other: it matches only a hash of the\n"
    "empty password.\n",
    verify_options,
    std::size(verify_options),
    0,
    1,
    run_verify,
};

} // namespace sha1crypt_cli
