// SPDX-License-Identifier: MIT
// sha1crypt hash: one password from the terminal or a stream, or many as
// name:password lines with --batch.
#include <sha1crypt.h>

#include <cstdio>
#include <iterator>

#include <unistd.h>

#include "batch.h"
#include "password.h"
#include "settings.h"

namespace sha1crypt_cli {

namespace {

// Says on stderr, once for the run, when plan may give a count below the
// advised floor. Cheap counts have their uses (tests, old systems), so it
// is a warning: the hash is still made.
void warn_low_count(const setting_plan &plan)
{
    // The least count the plan can give is tested, not the one asked for: with --rounds-hint the
    // drawn count may be almost a quarter below the hint, so a hint above the floor can still give
    // a hash below it.
    const uint32_t lowest = lowest_count(plan);
    // A lowest count equal to the advised one passes without a warning.
    if (lowest >= SHA1CRYPT_COUNT_ADVISED_MIN)
        return;
    // An exact plan has a single count, so one number says it all. A hint needs both the number
    // given and the lowest draw, or the message would name a count the user never typed.
    if (plan.exact)
        complain("warning: the count %lu is below %lu, the least advised "
                 "for a password hash; --quiet silences this warning",
                 static_cast<unsigned long>(lowest),
                 static_cast<unsigned long>(SHA1CRYPT_COUNT_ADVISED_MIN));
    else
        complain("warning: --rounds-hint %lu draws counts from %lu, below "
                 "%lu, the least advised for a password hash; --quiet "
                 "silences this warning",
                 static_cast<unsigned long>(plan.count),
                 static_cast<unsigned long>(lowest),
                 static_cast<unsigned long>(SHA1CRYPT_COUNT_ADVISED_MIN));
}

// Refuses bad option mixes first, then fixes the plan that both modes share, and only then touches
// a password. Each step returns its exit status at once, so a later step can rely on the earlier
// ones having succeeded.
int run_hash(const options &opt)
{
    // Value options are kept as text, and a null pointer means the option was not given. This test
    // therefore catches --jobs whatever its value is.
    if (opt.jobs != nullptr && !opt.batch)
        return usage_error(&hash_command, "--jobs goes with --batch");
    // Batch mode takes standard input for its lines, so another password source would compete with
    // it, and a single --salt would be shared by all entries.
    if (opt.batch && (opt.salt != nullptr || opt.force_stdin ||
                      opt.password_fd != nullptr ||
                      opt.password_file != nullptr))
        return usage_error(&hash_command,
                           "--batch reads every password from standard "
                           "input and draws every salt: it takes no --salt, "
                           "--stdin, --password-fd or --password-file");
    // Lines typed at a terminal would show their passwords.
    if (opt.batch && isatty(STDIN_FILENO))
        return usage_error(&hash_command,
                           "--batch reads name:password lines from a file or "
                           "a pipe, not from a terminal, where the passwords "
                           "would show");
    // Filled by make_plan and then only read: by the warning, by the batch run, or by make_setting
    // for one password.
    setting_plan plan;
    if (const int rc = make_plan(hash_command, opt, plan); rc != exit_ok)
        return rc;
    // Placed before the batch branch so that both modes get the warning, and get it once rather
    // than for each line.
    if (!opt.quiet)
        warn_low_count(plan);
    // The batch run takes over completely from here; its status becomes the command's, and nothing
    // below applies to it.
    if (opt.batch)
        return run_batch(hash_command, opt, plan);

    // Conflicting password options are a usage error, so the source is settled before any salt is
    // drawn.
    password_source src;
    if (const int rc = choose_password_source(hash_command, opt, src);
        rc != exit_ok)
        return rc;
    // The setting comes first: a random source that fails is reported
    // before anyone types a password.
    char setting[SHA1CRYPT_OUTPUT_SIZE];
    // Unlike the helpers around it, make_setting returns a library code, not an exit status. It is
    // compared with SHA1CRYPT_OK and must go through exit_for before it is returned.
    if (const int rc = make_setting(plan, setting); rc != SHA1CRYPT_OK) {
        complain("cannot make a new salt: %s", sha1crypt_strerror(rc));
        return exit_for(rc);
    }

    secret_buffer pw;
    // The true asks for confirmation: at a terminal the password is typed twice, since a typing
    // slip would otherwise be hashed unnoticed. A stream is read once whatever this argument is.
    if (const int rc = read_password(src, true, opt.allow_empty, pw);
        rc != exit_ok)
        return rc;

    // The count is the caller's own: no ceiling.
    sha1crypt_options o = SHA1CRYPT_OPTIONS_INIT;
    // --rounds takes counts up to 4294967295, so a lower ceiling here would refuse values the
    // command line accepts. The other fields keep what the initializer gave them.
    o.max_count = SHA1CRYPT_NO_CEILING;
    char out[SHA1CRYPT_OUTPUT_SIZE];
    sha1crypt_result r;
    // The password goes in with its length while the setting is measured to its NUL, which is why
    // the two are passed differently.
    const int rc = sha1crypt_hash_ex(pw.c_str(), pw.size(), setting,
                                     SHA1CRYPT_NUL_TERMINATED, out,
                                     sizeof out, &o, &r);
    // The message may quote the setting because it holds the count and salt, not the password. The
    // reason comes from the result structure, which can say more than the code alone.
    if (rc != SHA1CRYPT_OK) {
        complain("cannot hash under '%s': %s", setting, r.why);
        return exit_for(rc);
    }
    // Reached only after a successful hash, so no partial result is printed. The status is still
    // provisional: main flushes stdout afterwards and turns a failed write into exit_system.
    put_line(out);
    return exit_ok;
}

// Each row sets one of two member pointers: the first for an option with a value, the second for a
// plain flag. parse_args tells them apart by whether the flag pointer is null. Names in braces are
// filled in by with_defaults when help is printed, and a newline in the text starts a new indented
// help line.
constexpr option_spec hash_options[] = {
    {"--rounds", 0, "N", &options::rounds, nullptr,
     "use exactly N iterations (0 to 4294967295; 0 and 1\n"
     "both make one HMAC)"},
    {"--rounds-hint", 0, "N", &options::rounds_hint, nullptr,
     "draw the count at most N and less than a quarter\n"
     "below it, as crypt settings do ({hint_min} to 4294967295);\n"
     "default: {count_default}, counts {count_default_min} to {count_default}"},
    {"--time", 0, "MS", &options::time_ms, nullptr,
     "use the count whose hash takes MS milliseconds\n"
     "here, measured first (see 'sha1crypt calibrate');\n"
     "at most the time of the largest count"},
    {"--salt", 0, "SALT", &options::salt, nullptr,
     "use this salt: 1 to {salt_max} characters of ./0-9A-Za-z"},
    {"--salt-size", 0, "N", &options::salt_size, nullptr,
     "length of each new salt, 1 to {salt_max} (default {salt_default})"},
    {"--allow-empty", 0, nullptr, nullptr, &options::allow_empty,
     "hash an empty password instead of refusing it"},
    stdin_option,
    password_fd_option,
    password_file_option,
    {"--batch", 0, nullptr, nullptr, &options::batch,
     "read name:password lines on standard input and\n"
     "write name:hash lines, in input order"},
    {"--jobs", 'j', "N", &options::jobs, nullptr,
     "with --batch: hash on N threads (1 to 1024;\n"
     "default: the CPUs this process may run on)"},
    {"--quiet", 'q', nullptr, nullptr, &options::quiet,
     "no warning when the count may be below the least\n"
     "advised for a password hash"},
};

} // namespace

// The two zeros are the least and the greatest number of operands, so any operand is refused.
// Because the table has --stdin, parse_args reports such an operand without showing it. The
// synopsis is printed as it stands, so its continuation lines carry their own indentation.
const command_spec hash_command = {
    "hash",
    "[--rounds N | --rounds-hint N | --time MS]\n"
    "         [--salt SALT | --salt-size N] [--allow-empty] [--quiet]\n"
    "         [--stdin | --password-fd N | --password-file FILE]\n"
    "   or: sha1crypt hash --batch [--jobs N]\n"
    "         [--rounds N | --rounds-hint N | --time MS] [--salt-size N]\n"
    "         [--allow-empty] [--quiet] < name:password lines",
    "hash a password, or name:password lines with --batch",
    "Reads a password and prints its hash string. At a terminal the password\n"
    "is typed twice with echo off, the prompts shown on the terminal itself\n"
    "(/dev/tty) whatever stderr is, and asked again (three times in all) when\n"
    "the entries differ or are empty; otherwise it is the first line of\n"
    "standard input, the descriptor or the file, only its final \\n or \\r\\n\n"
    "removed. An empty password is refused unless --allow-empty.\n"
    "\n"
    "By default the count is drawn from {count_default_min} to\n"
    "{count_default} and the salt is {salt_default} characters, both from the OS\n"
    "random source. Counts 0 and 1 both make one HMAC. A hash string holds\n"
    "at most {hash_max} characters, so the salt is at most {salt_room} minus the\n"
    "count's digits long ({salt_at_default} with the default count). A count\n"
    "that may be below {advised_min}, the least advised for a password hash,\n"
    "is warned of on standard error, once for a --batch run, unless --quiet.\n"
    "\n"
    "With --batch, each line 'name:password' of standard input gives a line\n"
    "'name:hash' on standard output, in input order, each with its own salt.\n"
    "A line without ':', with a NUL byte, an empty name or (without\n"
    "--allow-empty) an empty password is reported on standard error with its\n"
    "number and skipped; the exit status is then 3. Lines end as for one\n"
    "password. Each result is written, as a whole line, once hashed. SIGINT,\n"
    "SIGTERM or SIGHUP stops the run after writing the results before the\n"
    "first unfinished line, names the line to resume from, and exits with\n"
    "128 plus the signal's number. A write that fails (a full disk, the file\n"
    "size limit, a closed pipe) leaves the output whole lines, names the\n"
    "line to resume from too, and exits with 4. Progress shows on standard\n"
    "error when it is a terminal and the work takes over a second; when\n"
    "standard input is a regular file, with the line reached of the total\n"
    "and an estimate of the time left.\n",
    hash_options,
    std::size(hash_options),
    0,
    0,
    run_hash,
};

} // namespace sha1crypt_cli
