// SPDX-License-Identifier: MIT
// sha1crypt audit: the $sha1$ hashes of password files against a policy,
// without hashing anything.
#include <sha1crypt.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "argon2_stored.h"
#include "shadow_file.h"
#include "stored.h"

namespace sha1crypt_cli {

namespace {

// What a listed line is, as the report names it and as --json does.
enum category {
    below_policy,
    above_ceiling,
    malformed,
    non_canonical,
    no_password,
    not_an_entry,
    skipped,       // another scheme, or a lock with no hash behind it
    locked_hash,   // a lock before a $sha1$ hash that meets the policy
};

constexpr const char *category_text[] = {
    "below policy",  "above the ceiling", "malformed $sha1$ hash string",
    "non-canonical count", "no password", "not an entry", "skipped",
    "locked",
};
constexpr const char *category_json[] = {
    "below-policy",  "above-ceiling", "malformed",
    "non-canonical", "no-password",   "not-an-entry", "skipped",
    "locked",
};

// What a hash field that is not "$sha1$" is, for the list of skipped
// entries: a lock alone ("!", "*", "!!"), or another scheme named by its
// "$id$", perhaps behind a lock, or a field of no "$id$" form (a DES hash,
// a placeholder such as "x").
std::string skipped_kind(std::string_view field, bool &locked)
{
    const size_t marks = field.find_first_not_of("!*");
    locked = marks != 0;
    if (marks == std::string_view::npos)
        return "lock only";
    const std::string_view rest = field.substr(marks);
    const size_t end = rest.size() > 1 ? rest.find('$', 1) : rest.npos;
    if (rest[0] != '$' || end == rest.npos)
        return "another scheme (no $id$)";
    std::string kind = "another scheme (";
    kind += shown(rest.data(), end + 1, SHA1CRYPT_PREFIX_LEN + 10);
    kind += ')';
    return kind;
}

struct tally {
    size_t entries = 0, met = 0, below = 0, above_ceiling = 0, malformed = 0,
           noncanonical = 0, no_password = 0, skipped = 0, locked = 0;
    // The way off SHA-1: $sha1$ entries, wrapped and $argon2id$ ones that
    // the library reads, and those of the last below its Argon2id policy.
    size_t sha1 = 0, wrapped = 0, argon2id = 0, argon2id_weak = 0;
};

// Appends s as a JSON string of ASCII characters only: printable ASCII as
// it is ('"' and '\' escaped), every other character of valid UTF-8 as
// \uXXXX (a surrogate pair above U+FFFF), and each byte that is not part
// of valid UTF-8 as \u00XX, the character with the byte's value.
void put_json_string(std::string &out, std::string_view s)
{
    auto put_unit = [&out](uint32_t u) {
        char esc[8];
        std::snprintf(esc, sizeof esc, "\\u%04x", unsigned(u));
        out += esc;
    };
    out += '"';
    for (size_t i = 0; i < s.size();) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        if (b0 >= 0x20 && b0 < 0x7f) {
            if (b0 == '"' || b0 == '\\')
                out += '\\';
            out += char(b0);
            ++i;
            continue;
        }
        // A sequence of valid UTF-8: no overlong form, no surrogate,
        // nothing above U+10FFFF.
        size_t n = 0;
        uint32_t cp = 0, least = 0;
        if (b0 >= 0xc2 && b0 <= 0xdf) {
            n = 2;
            cp = b0 & 0x1fu;
            least = 0x80;
        } else if (b0 >= 0xe0 && b0 <= 0xef) {
            n = 3;
            cp = b0 & 0x0fu;
            least = 0x800;
        } else if (b0 >= 0xf0 && b0 <= 0xf4) {
            n = 4;
            cp = b0 & 0x07u;
            least = 0x10000;
        }
        bool valid = n != 0 && s.size() - i >= n;
        for (size_t k = 1; valid && k < n; ++k) {
            const auto b = static_cast<unsigned char>(s[i + k]);
            valid = (b & 0xc0) == 0x80;
            cp = cp << 6 | (b & 0x3fu);
        }
        valid = valid && cp >= least && cp <= 0x10ffff &&
                (cp < 0xd800 || cp > 0xdfff);
        if (!valid) {
            put_unit(b0);
            ++i;
        } else if (cp >= 0x10000) {
            put_unit(0xd800 + ((cp - 0x10000) >> 10));
            put_unit(0xdc00 + ((cp - 0x10000) & 0x3ff));
            i += n;
        } else {
            put_unit(cp);
            i += n;
        }
    }
    out += '"';
}

class auditor {
public:
    auditor(const policy &p, bool json) : policy_(p), json_(json) {}

    // Audits the lines of fd, read from file. Returns an exit status.
    int audit_fd(int fd, const char *file);

    void put_summary() const;

    bool fell_short() const
    {
        return t_.entries !=
               t_.met + t_.skipped + t_.wrapped + t_.argon2id;
    }

private:
    void check_entry(size_t line_no, std::string_view text);
    void check_argon2(size_t line_no, const shadow_entry &e,
                      std::string_view hash, bool locked);
    void put_migration() const;
    void report(size_t line_no, const std::string_view *name, category cat,
                const std::vector<std::string> &reasons, bool locked,
                const hash_reading *r);

    policy policy_;
    bool json_;
    const char *file_ = "-";
    tally t_;
};

void auditor::report(size_t line_no, const std::string_view *name,
                     category cat, const std::vector<std::string> &reasons,
                     bool locked, const hash_reading *r)
{
    std::string out;
    if (json_) {
        out = "{\"type\":\"entry\",\"file\":";
        put_json_string(out, file_);
        out += ",\"line\":" + std::to_string(line_no) + ",\"name\":";
        if (name != nullptr)
            put_json_string(out, *name);
        else
            out += "null";
        out += ",\"category\":\"";
        out += category_json[cat];
        out += "\",\"reasons\":[";
        for (size_t i = 0; i < reasons.size(); ++i) {
            out += i != 0 ? "," : "";
            put_json_string(out, reasons[i]);
        }
        out += "],\"locked\":";
        out += locked ? "true" : "false";
        const bool read = r != nullptr && r->form != hash_reading::malformed;
        out += ",\"count\":";
        out += read ? std::to_string(r->info.count) : "null";
        out += ",\"salt_size\":";
        out += read ? std::to_string(r->info.salt_len) : "null";
        out += '}';
    } else {
        // Names from the command line and from the file are quoted as
        // messages quote them: no byte of theirs can start a line.
        out = shown(file_, std::strlen(file_), 1024) + ":" +
              std::to_string(line_no) + ": ";
        if (name != nullptr)
            out += shown(name->data(), name->size(), 32) + ": ";
        out += category_text[cat];
        for (size_t i = 0; i < reasons.size(); ++i)
            out += (i == 0 ? ": " : ", ") + reasons[i];
        // A lock that the category already names is not marked again.
        if (locked && cat != locked_hash &&
            !(cat == skipped && reasons[0] == "lock only"))
            out += " (locked)";
    }
    put_line(out.c_str());
}

// Classifies one line and reports it when it falls short.
void auditor::check_entry(size_t line_no, std::string_view text)
{
    const shadow_entry e = split_shadow_line(text);
    if (e.kind == shadow_entry::blank)
        return; // a blank line is no entry
    ++t_.entries;
    if (e.kind == shadow_entry::no_colon) {
        ++t_.malformed;
        report(line_no, nullptr, not_an_entry, {"no ':' after the name"},
               false, nullptr);
        return;
    }
    if (e.hash.empty()) {
        ++t_.no_password;
        report(line_no, &e.name, no_password, {"the hash field is empty"},
               false, nullptr);
        return;
    }
    // Wrapped and $argon2id$ hashes, perhaps behind a lock, are read
    // by the library.
    if (const size_t marks = std::min(e.hash.find_first_not_of("!*"),
                                      e.hash.size());
        is_argon2_kind(e.hash.substr(marks))) {
        check_argon2(line_no, e, e.hash.substr(marks), marks != 0);
        return;
    }
    // Other schemes, and locks with no $sha1$ hash behind them, are not
    // ours to judge: they are listed, with what they are.
    if (e.hash.substr(0, SHA1CRYPT_PREFIX_LEN) != SHA1CRYPT_PREFIX) {
        ++t_.skipped;
        bool locked = false;
        const std::string kind = skipped_kind(e.hash, locked);
        report(line_no, &e.name, skipped, {kind}, locked, nullptr);
        return;
    }
    const bool locked = !e.lock.empty();
    t_.locked += locked;
    ++t_.sha1;
    const std::string hash(e.hash); // r points into it
    const hash_reading r = read_hash_string(hash, policy_);
    if (r.form == hash_reading::malformed) {
        ++t_.malformed;
        report(line_no, &e.name, malformed, {r.problem}, locked, &r);
    } else if (r.form == hash_reading::setting) {
        ++t_.malformed;
        report(line_no, &e.name, malformed, {r.problem}, locked, &r);
    } else if (!r.canonical) {
        ++t_.noncanonical;
        report(line_no, &e.name, non_canonical, {r.problem}, locked, &r);
    } else if (r.above_ceiling) {
        ++t_.above_ceiling;
        report(line_no, &e.name, above_ceiling, r.reasons, locked, &r);
    } else if (!r.meets_policy) {
        ++t_.below;
        report(line_no, &e.name, below_policy, r.reasons, locked, &r);
    } else {
        ++t_.met;
        if (locked) {
            std::string why = "'";
            why += shown(e.lock.data(), e.lock.size(), 8);
            why += "' before a $sha1$ hash that meets the policy";
            report(line_no, &e.name, locked_hash, {why}, locked, &r);
        }
    }
}

// A wrapped or $argon2id$ entry: counted when the library reads it (under
// verify's default ceilings), listed as malformed or above the ceiling with
// the library's sentence when it does not.
void auditor::check_argon2(size_t line_no, const shadow_entry &e,
                           std::string_view hash, bool locked)
{
    t_.locked += locked;
    sha1crypt_argon2_result res;
    const std::string s(hash); // NUL-terminated, NUL bytes kept
    if (sha1crypt_inspect_any(s.c_str(), s.size(), nullptr, &res) !=
        SHA1CRYPT_OK) {
        const bool limit = res.kind == SHA1CRYPT_KIND_LIMIT;
        ++(limit ? t_.above_ceiling : t_.malformed);
        report(line_no, &e.name, limit ? above_ceiling : malformed, {res.why},
               locked, nullptr);
        return;
    }
    if (res.scheme == SHA1CRYPT_SCHEME_WRAPPED) {
        ++t_.wrapped;
    } else {
        ++t_.argon2id;
        t_.argon2id_weak += res.upgrade;
    }
}

// Once wrapped or Argon2id entries are found: how far the way off SHA-1
// has come, before the summary.
void auditor::put_migration() const
{
    if (t_.wrapped + t_.argon2id == 0)
        return;
    const size_t left = t_.sha1 + t_.wrapped + t_.argon2id_weak;
    if (json_) {
        std::string out = "{\"type\":\"migration\",\"sha1\":" +
                          std::to_string(t_.sha1) +
                          ",\"wrapped\":" + std::to_string(t_.wrapped) +
                          ",\"argon2id\":" + std::to_string(t_.argon2id) +
                          ",\"argon2id_below_policy\":" +
                          std::to_string(t_.argon2id_weak) +
                          ",\"to_migrate\":" + std::to_string(left) + "}";
        put_line(out.c_str());
        return;
    }
    std::printf("migration: %zu $sha1$, %zu wrapped, %zu Argon2id (%zu below "
                "its policy); %zu left to migrate\n",
                t_.sha1, t_.wrapped, t_.argon2id, t_.argon2id_weak, left);
}

int auditor::audit_fd(int fd, const char *file)
{
    file_ = file;
    fd_line_reader lines(fd);
    size_t line_no = 0;
    for (;;) {
        std::string_view text;
        const fd_line_reader::result r = lines.next(text);
        if (r == fd_line_reader::end)
            return exit_ok;
        if (r == fd_line_reader::error) {
            complain("cannot read '%s': %s", shown(file).c_str(),
                     std::strerror(errno));
            return exit_system;
        }
        ++line_no;
        if (r == fd_line_reader::too_long) {
            ++t_.entries;
            ++t_.malformed;
            report(line_no, nullptr, not_an_entry,
                   {"longer than " + std::to_string(shadow_line_max) +
                    " bytes"},
                   false, nullptr);
            continue;
        }
        check_entry(line_no, text);
    }
}

void auditor::put_summary() const
{
    put_migration();
    if (json_) {
        const std::pair<const char *, size_t> fields[] = {
            {"entries", t_.entries},
            {"met", t_.met},
            {"below_policy", t_.below},
            {"above_ceiling", t_.above_ceiling},
            {"malformed", t_.malformed},
            {"non_canonical", t_.noncanonical},
            {"no_password", t_.no_password},
            {"skipped", t_.skipped},
            {"locked", t_.locked},
        };
        std::string out = "{\"type\":\"summary\"";
        for (const auto &[key, n] : fields)
            out += ",\"" + std::string(key) + "\":" + std::to_string(n);
        out += '}';
        put_line(out.c_str());
        return;
    }
    std::printf("%s: %zu %s the policy, %zu below it, %zu above the "
                "ceiling, %zu malformed, %zu non-canonical, %zu with no "
                "password, %zu not $sha1$ (skipped); %zu locked\n",
                counted(t_.entries, "entry", "entries").c_str(), t_.met,
                t_.met == 1 ? "meets" : "meet", t_.below, t_.above_ceiling,
                t_.malformed, t_.noncanonical, t_.no_password, t_.skipped,
                t_.locked);
}

int run_audit(const options &opt)
{
    policy p;
    if (!read_policy(audit_command, opt, p.min_rounds, p.min_salt))
        return exit_usage;

    auditor a(p, opt.json);
    int status = exit_ok;
    bool any_read = false; // a summary of no file would pass for a clean one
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
        any_read = true;
        if (a.audit_fd(fd, file) != exit_ok)
            status = exit_system;
        if (fd != STDIN_FILENO)
            close(fd);
    }
    if (any_read)
        a.put_summary();
    if (status == exit_ok && a.fell_short())
        status = exit_negative;
    return status;
}

constexpr option_spec audit_options[] = {
    min_rounds_option,
    min_salt_size_option,
    {"--json", 0, nullptr, nullptr, &options::json,
     "one JSON object a line: one per listed entry, then\n"
     "the summary (ASCII only; see sha1crypt(1))"},
};

} // namespace

const command_spec audit_command = {
    "audit",
    "[--min-rounds N] [--min-salt-size N] [--json] [FILE...]",
    "list the accounts of password files whose hashes fall short",
    "Reads colon-separated password files (/etc/shadow and files of its\n"
    "shape: the name in the first field, the hash string in the second;\n"
    "standard input when no FILE or for '-') and lists, one line each as\n"
    "FILE:LINE: NAME: CATEGORY: REASONS, the entries whose $sha1$ hash is\n"
    "below the policy (the policy of info), above verify's default ceiling\n"
    "({ceiling}), malformed, or has a non-canonical count (it can never\n"
    "match), and those with an empty hash field (no password). A locked\n"
    "$sha1$ hash ('!' or '*' before it) is audited as the hash behind the\n"
    "lock: marked '(locked)' when listed, and listed as 'locked' when it\n"
    "meets the policy. Entries not audited are listed as 'skipped' with\n"
    "what they are: another scheme, named by its $id$ ('another scheme\n"
    "($6$)'; a field of no $id$ form, such as a DES hash, is 'another scheme\n"
    "(no $id$)'), or a lock only ('!', '*'). A summary line follows, unless\n"
    "no file could be read. Wrapped ($sha1-argon2id$) and $argon2id$ hashes\n"
    "are read as verify reads them, listed only when malformed or above\n"
    "the ceiling; once any is found, a line before the summary counts the\n"
    "$sha1$, wrapped and Argon2id entries and those left to migrate ($sha1$,\n"
    "wrapped, and Argon2id below the library's parameters).\n"
    "Bytes of names outside printable ASCII are shown\n"
    "as \\xHH. Nothing is hashed and no digest is printed. Exit status: 0\n"
    "when every entry meets the policy or is skipped, 1 when any falls\n"
    "short, 4 when a file cannot be read.\n",
    audit_options,
    std::size(audit_options),
    0,
    -1,
    run_audit,
};

} // namespace sha1crypt_cli
