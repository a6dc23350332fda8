// SPDX-License-Identifier: MIT
// The stored hash string, from the command line, a file or an account's
// entry, and how the commands read it.
#include "stored.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

#include "password.h"
#include "shadow_file.h"

namespace sha1crypt_cli {

namespace {

// The hash field of user's entry in the password file fd (what: its name
// for messages). An entry that is missing or given twice, a locked one and
// an empty field are refused: none of them names one hash to check.
int find_entry(int fd, const std::string &what, const char *user,
               std::string &stored)
{
    fd_line_reader lines(fd);
    const std::string_view name = user;
    size_t line_no = 0, found_at = 0, first_long = 0;
    std::string hash, lock;
    for (;;) {
        std::string_view text;
        const fd_line_reader::result r = lines.next(text);
        if (r == fd_line_reader::end)
            break;
        if (r == fd_line_reader::error) {
            complain("cannot read the hash file %s: %s", what.c_str(),
                     std::strerror(errno));
            return exit_system;
        }
        ++line_no;
        if (r == fd_line_reader::too_long) {
            if (first_long == 0)
                first_long = line_no;
            continue;
        }
        const shadow_entry e = split_shadow_line(text);
        if (e.kind != shadow_entry::entry || e.name != name)
            continue;
        if (found_at != 0) {
            complain("'%s' has more than one entry in %s: lines %zu and %zu",
                     shown(user).c_str(), what.c_str(), found_at, line_no);
            return exit_malformed;
        }
        found_at = line_no;
        hash.assign(e.hash);
        lock.assign(e.lock);
    }
    if (found_at == 0) {
        if (first_long != 0)
            complain("no entry for '%s' in %s (line %zu, over %zu bytes, "
                     "was not read)",
                     shown(user).c_str(), what.c_str(), first_long,
                     shadow_line_max);
        else
            complain("no entry for '%s' in %s", shown(user).c_str(),
                     what.c_str());
        return exit_malformed;
    }
    // A lock must hold here as it does at login: the hash behind it is
    // not checked.
    if (!lock.empty()) {
        complain("the account '%s' is locked ('%s' before its hash on line "
                 "%zu): no password matches it",
                 shown(user).c_str(), shown(lock.c_str(), 8).c_str(),
                 found_at);
        return exit_malformed;
    }
    if (hash.empty()) {
        complain("the account '%s' has no password hash (an empty field on "
                 "line %zu)",
                 shown(user).c_str(), found_at);
        return exit_malformed;
    }
    stored = std::move(hash);
    return exit_ok;
}

} // namespace

int get_stored(const command_spec &cmd, const options &opt, bool stdin_taken,
               std::string &stored)
{
    if (opt.user != nullptr && opt.hash_file == nullptr)
        return usage_error(&cmd, "--user NAME needs --hash-file FILE, the "
                                 "password file that holds NAME's entry");
    if (opt.user != nullptr && *opt.user == '\0')
        return usage_error(&cmd, "--user needs a name");
    if (opt.hash_file == nullptr) {
        if (opt.operand_count != 1)
            return usage_error(&cmd, "missing HASH (or --hash-file FILE)");
        stored = opt.operands[0];
        return exit_ok;
    }
    if (opt.operand_count != 0)
        return usage_error(&cmd, "HASH and --hash-file exclude each other");
    const bool from_stdin = std::strcmp(opt.hash_file, "-") == 0;
    if (from_stdin && stdin_taken)
        return usage_error(&cmd, "--hash-file - reads standard input, which "
                                 "the password then needs: give it with "
                                 "--password-fd or --password-file");
    std::string what = "standard input";
    if (!from_stdin) {
        what = "'";
        what += shown(opt.hash_file);
        what += '\'';
    }
    int fd = STDIN_FILENO;
    if (!from_stdin) {
        fd = open(opt.hash_file, O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            complain("cannot open the hash file %s: %s", what.c_str(),
                     std::strerror(errno));
            return exit_system;
        }
    }
    if (opt.user != nullptr) {
        const int rc = find_entry(fd, what, opt.user, stored);
        if (!from_stdin)
            close(fd);
        return rc;
    }
    // A hash string is under a hundred characters; a longer first line is
    // no hash string, and reading stops soon after. A NUL byte is kept, for
    // the hash string's reader to refuse.
    secret_buffer line;
    const read_result r = read_line(fd, line, 4096, true);
    const int saved = errno;
    if (!from_stdin)
        close(fd);
    switch (r) {
    case read_result::ok:
        stored.assign(line.data(), line.size());
        return exit_ok;
    case read_result::no_line:
        complain("no hash string: %s is empty", what.c_str());
        return exit_malformed;
    case read_result::has_nul: // not returned: NUL bytes are kept
    case read_result::too_long:
        complain("not a $sha1$ hash string: the first line of %s is over "
                 "4096 bytes",
                 what.c_str());
        return exit_malformed;
    case read_result::io_error:
        complain("cannot read the hash file %s: %s", what.c_str(),
                 std::strerror(saved));
        return exit_system;
    case read_result::no_memory:
        complain("out of memory reading the hash file");
        return exit_system;
    }
    return exit_system;
}

std::string written_count(const char *s)
{
    const char *p = s + SHA1CRYPT_PREFIX_LEN;
    const char *end = std::strchr(p, '$');
    return shown(p, end != nullptr ? size_t(end - p) : std::strlen(p), 20);
}

std::string counted(unsigned long long n, const char *one, const char *many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// A refusal for a count that hashing would not write.
bool count_fault(int reason)
{
    return reason >= SHA1CRYPT_WHY_COUNT_EMPTY &&
           reason <= SHA1CRYPT_WHY_COUNT_BIG;
}

hash_reading read_hash_string(const std::string &s, const policy &p)
{
    hash_reading r;
    const char *c = s.c_str();
    int reason = SHA1CRYPT_WHY_NONE;
    char why[SHA1CRYPT_WHY_SIZE];
    const int status = sha1crypt_explain(c, s.size(), SHA1CRYPT_AS_STORED,
                                         UINT32_MAX, &reason, why, sizeof why);
    r.problem = why;
    if (status == SHA1CRYPT_OK) {
        r.form = hash_reading::hash;
    } else if ((count_fault(reason) ||
                reason == SHA1CRYPT_WHY_NO_DIGEST) &&
               sha1crypt_parse(c, &r.info) == SHA1CRYPT_OK) {
        // A non-canonical count with a digest is read as it stands, to show
        // and judge: verify refuses it for the count, before the digest. A
        // setting is judged as hashing takes it.
        if (count_fault(reason) && r.info.digest != nullptr)
            r.form = hash_reading::hash;
        else if (sha1crypt_explain(c, s.size(), SHA1CRYPT_AS_SETTING,
                                   UINT32_MAX, nullptr, why,
                                   sizeof why) == SHA1CRYPT_OK)
            r.form = hash_reading::setting;
    }
    if (r.form == hash_reading::malformed ||
        sha1crypt_parse(c, &r.info) != SHA1CRYPT_OK) {
        r.form = hash_reading::malformed;
        r.problem = why; // the setting's refusal, when it was read as one
        return r;
    }
    r.canonical = sha1crypt_canonical(c) == 1;
    const sha1crypt_info &in = r.info;
    r.length = sha1crypt_hash_length(in.count, in.salt_len);
    if (r.canonical &&
        sha1crypt_explain(c, s.size(), SHA1CRYPT_AS_STORED,
                          SHA1CRYPT_VERIFY_MAX_DEFAULT, nullptr, why,
                          sizeof why) == SHA1CRYPT_ELIMIT) {
        r.above_ceiling = true;
        r.ceiling_why = why;
    }
    // sha1crypt_needs_rehash judges a hash that verify reads; a setting
    // and a non-canonical count are judged by the reasons below alone.
    const bool judged = r.form == hash_reading::hash && r.canonical;
    const int rc = judged ? sha1crypt_needs_rehash(c, uint32_t(p.min_rounds),
                                                   size_t(p.min_salt))
                          : 0;
    if (judged && rc == 0 && !r.above_ceiling) {
        r.meets_policy = true;
        return r;
    }

    auto salt_of = [](size_t n) {
        return "salt of " + counted(n, "character", "characters");
    };
    if (in.count < p.min_rounds)
        r.reasons.push_back("count " + std::to_string(in.count) + " below " +
                            std::to_string(p.min_rounds));
    if (in.salt_len < p.min_salt)
        r.reasons.push_back(salt_of(in.salt_len) + ", shorter than " +
                            std::to_string(p.min_salt));
    if (r.length > SHA1CRYPT_HASH_MAX)
        r.reasons.push_back("hash string of " + std::to_string(r.length) +
                            " characters, over " +
                            std::to_string(SHA1CRYPT_HASH_MAX));
    if (r.above_ceiling)
        r.reasons.push_back(r.ceiling_why + " (verify's default)");
    if (!r.canonical)
        r.reasons.push_back("non-canonical count");
    if (r.reasons.empty() && rc != 0) // needs_rehash found more than is named
        r.reasons.push_back("below the policy");
    r.meets_policy = r.reasons.empty(); // a setting that meets every rule
    return r;
}

} // namespace sha1crypt_cli
