// SPDX-License-Identifier: MIT
// sha1crypt audit: the $sha1$ hashes of password files against a policy,
// without hashing anything.
#include <sha1crypt.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "cli.h"

namespace sha1crypt_cli {

namespace {

// The policy's defaults are what the library gives new hashes: counts
// drawn for SHA1CRYPT_COUNT_DEFAULT (at most it and less than a quarter
// below it, so from 975001) and salts of SHA1CRYPT_SALT_DEFAULT characters.
constexpr uint32_t default_min_rounds =
    SHA1CRYPT_COUNT_DEFAULT_MIN;
constexpr size_t default_min_salt = SHA1CRYPT_SALT_DEFAULT;

// The longest line kept; a password file's lines are far shorter.
constexpr size_t line_max = 64 * 1024;

struct tally {
    size_t entries = 0, met = 0, below = 0, malformed = 0, noncanonical = 0,
           skipped = 0;
};

// Lines of a descriptor, at most line_max bytes each: a longer one is
// reported as such and skipped to its end.
class line_reader {
public:
    explicit line_reader(int fd) : fd_(fd) {}

    enum result { line, too_long, end, error };

    result next(std::string_view &out)
    {
        bool skipping = false;
        for (;;) {
            const size_t nl = buf_.find('\n', pos_);
            if (nl != std::string::npos) {
                out = std::string_view(buf_).substr(pos_, nl - pos_);
                pos_ = nl + 1;
                if (skipping)
                    return too_long;
                return line;
            }
            if (eof_) {
                if (pos_ == buf_.size())
                    return skipping ? too_long : end;
                out = std::string_view(buf_).substr(pos_);
                pos_ = buf_.size();
                return skipping ? too_long : line;
            }
            buf_.erase(0, pos_);
            pos_ = 0;
            if (buf_.size() > line_max) {
                skipping = true;
                buf_.clear();
            }
            char block[16384];
            const ssize_t got = read(fd_, block, sizeof block);
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                return error;
            }
            if (got == 0)
                eof_ = true;
            buf_.append(block, size_t(got));
        }
    }

private:
    int fd_;
    std::string buf_;
    size_t pos_ = 0;
    bool eof_ = false;
};

void report(const char *file, size_t line_no, std::string_view name,
            const std::string &what)
{
    std::printf("%s:%zu: %s: %s\n", file, line_no,
                shown(name.data(), name.size(), 32).c_str(), what.c_str());
}

// Classifies one entry and reports it when it falls short.
void check_entry(const char *file, size_t line_no, std::string_view text,
                 uint32_t min_rounds, size_t min_salt, tally &t)
{
    if (!text.empty() && text.back() == '\r')
        text.remove_suffix(1);
    if (text.empty())
        return; // a blank line is no entry
    ++t.entries;
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        ++t.malformed;
        std::printf("%s:%zu: not an entry: no ':' after the name\n", file,
                    line_no);
        return;
    }
    const std::string_view name = text.substr(0, colon);
    std::string_view field = text.substr(colon + 1);
    field = field.substr(0, field.find(':'));
    // Locked accounts ("!", "*"), empty fields and other schemes are not
    // ours to judge.
    if (field.substr(0, 6) != "$sha1$") {
        ++t.skipped;
        return;
    }
    const std::string hash(field);
    const int canonical = sha1crypt_canonical(hash.c_str());
    if (canonical == 0) {
        ++t.noncanonical;
        report(file, line_no, name,
               "non-canonical count: no password can ever match");
        return;
    }
    // needs_rehash refuses what hashing would not have written, digest
    // included; the reasons below are worked out here, to be named.
    sha1crypt_info info{};
    if (canonical < 0 ||
        sha1crypt_needs_rehash(hash.c_str(), min_rounds, min_salt) < 0 ||
        sha1crypt_parse(hash.c_str(), &info) != SHA1CRYPT_OK) {
        ++t.malformed;
        report(file, line_no, name, "malformed $sha1$ hash string");
        return;
    }
    std::string why;
    auto add = [&why](const std::string &w) {
        why += why.empty() ? "" : ", ";
        why += w;
    };
    if (info.count < min_rounds)
        add("count " + std::to_string(info.count) + " below " +
            std::to_string(min_rounds));
    if (info.salt_len < min_salt)
        add("salt of " + std::to_string(info.salt_len) +
            " characters, shorter than " + std::to_string(min_salt));
    if (hash.size() > SHA1CRYPT_HASH_MAX)
        add(std::to_string(hash.size()) + " characters, over " +
            std::to_string(SHA1CRYPT_HASH_MAX));
    if (why.empty()) {
        ++t.met;
        return;
    }
    ++t.below;
    report(file, line_no, name, "below policy: " + why);
}

int audit_fd(int fd, const char *file, uint32_t min_rounds, size_t min_salt,
             tally &t)
{
    line_reader lines(fd);
    size_t line_no = 0;
    for (;;) {
        std::string_view text;
        const line_reader::result r = lines.next(text);
        if (r == line_reader::end)
            return exit_ok;
        if (r == line_reader::error) {
            complain("cannot read '%s': %s", shown(file).c_str(),
                     std::strerror(errno));
            return exit_system;
        }
        ++line_no;
        if (r == line_reader::too_long) {
            ++t.entries;
            ++t.malformed;
            std::printf("%s:%zu: not an entry: longer than %zu bytes\n",
                        file, line_no, line_max);
            continue;
        }
        check_entry(file, line_no, text, min_rounds, min_salt, t);
    }
}

int run_audit(const options &opt)
{
    unsigned long long min_rounds = default_min_rounds;
    unsigned long long min_salt = default_min_salt;
    if (!read_policy(audit_command, opt, min_rounds, min_salt))
        return exit_usage;

    tally t;
    int status = exit_ok;
    std::vector<const char *> files(opt.operands,
                                    opt.operands + opt.operand_count);
    if (files.empty())
        files.push_back("-");
    for (const char *file : files) {
        int fd = STDIN_FILENO;
        if (std::strcmp(file, "-") != 0) {
            fd = open(file, O_RDONLY | O_CLOEXEC | O_NOCTTY);
            if (fd < 0) {
                complain("cannot open '%s': %s", shown(file).c_str(),
                         std::strerror(errno));
                status = exit_system;
                continue;
            }
        }
        if (audit_fd(fd, file, uint32_t(min_rounds), size_t(min_salt), t) !=
            exit_ok)
            status = exit_system;
        if (fd != STDIN_FILENO)
            close(fd);
    }
    std::printf("%zu entries: %zu meet the policy, %zu below it, %zu "
                "malformed, %zu non-canonical, %zu not $sha1$ (skipped)\n",
                t.entries, t.met, t.below, t.malformed, t.noncanonical,
                t.skipped);
    if (status == exit_ok && t.below + t.malformed + t.noncanonical != 0)
        status = exit_negative;
    return status;
}

constexpr option_spec audit_options[] = {
    {"--min-rounds", 0, "N", &options::min_rounds, nullptr,
     "policy: a count of at least N (default 975001, the\n"
     "lowest count of a new hash)"},
    {"--min-salt-size", 0, "N", &options::min_salt_size, nullptr,
     "policy: a salt of at least N characters (0 to 60;\n"
     "default 8, the size of a new salt)"},
};

} // namespace

const command_spec audit_command = {
    "audit",
    "[--min-rounds N] [--min-salt-size N] [FILE...]",
    "list the accounts of password files whose hashes fall short",
    "Reads colon-separated password files (/etc/shadow and files of its\n"
    "shape: the name in the first field, the hash string in the second;\n"
    "standard input when no FILE or for '-') and lists, one line each as\n"
    "FILE:LINE: NAME: REASON, the entries whose $sha1$ hash is below the\n"
    "policy, malformed, or has a non-canonical count (it can never match).\n"
    "Entries of other schemes, locked ('!', '*') or empty are skipped and\n"
    "counted. A summary line follows. Nothing is hashed and no digest is\n"
    "printed. Exit status: 0 when every $sha1$ entry meets the policy, 1\n"
    "when any falls short, 4 when a file cannot be read.\n",
    audit_options,
    std::size(audit_options),
    0,
    -1,
    run_audit,
};

} // namespace sha1crypt_cli
