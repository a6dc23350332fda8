// sha1crypt: hash, verify and inspect $sha1$ password hashes from the shell.
//
// The password never comes from the command line, where other users can
// read it in the process table: it is read from the terminal with echo off,
// or as one line from standard input. It is held in a buffer of our own that
// is wiped whenever it grows and before the program ends. Results go to
// standard output; prompts and errors to standard error.

#include <sha1crypt.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>

#include <termios.h>
#include <unistd.h>

#include "wipe.h"

using sha1crypt::detail::wipe;

namespace {

constexpr const char *progname = "sha1crypt";

// Exit statuses, as documented in sha1crypt(1).
enum : int {
    exit_ok = 0,        // success, match, policy met
    exit_negative = 1,  // mismatch, policy not met, entries differ
    exit_usage = 2,     // unknown option, missing or extra argument
    exit_malformed = 3, // malformed hash, setting, parameter or password
    exit_system = 4,    // random source, terminal, I/O, memory
};

__attribute__((format(printf, 1, 2))) void complain(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::fprintf(stderr, "%s: ", progname);
    std::vfprintf(stderr, fmt, ap);
    std::fputc('\n', stderr);
    va_end(ap);
}

int usage_error(const char *fmt, const char *arg)
{
    std::fprintf(stderr, "%s: ", progname);
    std::fprintf(stderr, fmt, arg);
    std::fprintf(stderr, "\nTry '%s --help' for more information.\n",
                 progname);
    return exit_usage;
}

constexpr const char help_text[] =
    "Usage: sha1crypt hash [--rounds N] [--salt SALT | --salt-size N] "
    "[--stdin]\n"
    "       sha1crypt verify HASH [--max-rounds N] [--stdin]\n"
    "       sha1crypt info HASH [--min-rounds N] [--min-salt-size N]\n"
    "       sha1crypt --help | --version\n"
    "\n"
    "Hashes a password with the $sha1$ scheme of crypt(3), verifies one\n"
    "against a stored hash string, or shows what a hash string holds.\n"
    "The password is read from the terminal with echo off (twice for\n"
    "'hash'), or else as one line from standard input.\n"
    "\n"
    "  --rounds N         use exactly N iterations (1 to 4294967295);\n"
    "                     default: drawn from 18511 to 24680\n"
    "  --salt SALT        use this salt (1 to 64 characters of ./0-9A-Za-z);\n"
    "                     default: a new one from the OS random source\n"
    "  --salt-size N      length of the new salt (1 to 64, default 8)\n"
    "  --stdin            read the password from standard input even when\n"
    "                     it is a terminal\n"
    "  --max-rounds N     refuse a stored hash whose count exceeds N\n"
    "  --min-rounds N     policy: at least N iterations\n"
    "  --min-salt-size N  policy: a salt of at least N characters\n"
    "\n"
    "Exit status: 0 success or match, 1 mismatch or policy not met,\n"
    "2 usage error, 3 malformed hash, setting, parameter or password,\n"
    "4 system error (random source, terminal, I/O).\n";

// ---------------------------------------------------------------------------
// Command line

enum class command { hash, verify, info };

struct options {
    command cmd = command::hash;
    bool force_stdin = false;
    const char *stored = nullptr; // HASH operand of verify and info
    const char *rounds = nullptr;
    const char *salt = nullptr;
    const char *salt_size = nullptr;
    const char *max_rounds = nullptr;
    const char *min_rounds = nullptr;
    const char *min_salt_size = nullptr;
};

struct option_def {
    std::string_view name;
    const char *options::*value; // null for a flag
    unsigned commands;           // bit per command
};

constexpr unsigned bit(command c) { return 1u << unsigned(c); }

constexpr option_def option_table[] = {
    {"--rounds", &options::rounds, bit(command::hash)},
    {"--salt", &options::salt, bit(command::hash)},
    {"--salt-size", &options::salt_size, bit(command::hash)},
    {"--stdin", nullptr, bit(command::hash) | bit(command::verify)},
    {"--max-rounds", &options::max_rounds, bit(command::verify)},
    {"--min-rounds", &options::min_rounds, bit(command::info)},
    {"--min-salt-size", &options::min_salt_size, bit(command::info)},
};

enum class parse_result { run, help, version, usage };

// Takes the command line apart: a command, then options ("--name value" or
// "--name=value", the last of a repeated option winning) and operands in
// any order, "--" ending the options. Values are checked later.
parse_result parse_args(int argc, char **argv, options &opt)
{
    if (argc < 2) {
        usage_error("%s", "missing command");
        return parse_result::usage;
    }
    const std::string_view first = argv[1];
    if (first == "--help" || first == "-h")
        return parse_result::help;
    if (first == "--version")
        return parse_result::version;
    if (first == "hash")
        opt.cmd = command::hash;
    else if (first == "verify")
        opt.cmd = command::verify;
    else if (first == "info")
        opt.cmd = command::info;
    else {
        usage_error("unknown command '%s'", argv[1]);
        return parse_result::usage;
    }

    int operands = 0;
    bool options_done = false;
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (options_done || arg.size() < 2 || arg[0] != '-') {
            if (opt.cmd == command::hash || operands == 1) {
                usage_error("unexpected argument '%s'", argv[i]);
                return parse_result::usage;
            }
            opt.stored = argv[i];
            ++operands;
            continue;
        }
        if (arg == "--") {
            options_done = true;
            continue;
        }
        if (arg == "--help" || arg == "-h")
            return parse_result::help;
        if (arg == "--version")
            return parse_result::version;

        const size_t eq = arg.find('=');
        const std::string_view name = arg.substr(0, eq);
        const option_def *def = nullptr;
        for (const auto &s : option_table)
            if (s.name == name && (s.commands & bit(opt.cmd)) != 0)
                def = &s;
        if (def == nullptr) {
            usage_error("unknown option '%s' for this command", argv[i]);
            return parse_result::usage;
        }
        if (def->value == nullptr) {
            if (eq != std::string_view::npos) {
                usage_error("option '%s' takes no value", argv[i]);
                return parse_result::usage;
            }
            opt.force_stdin = true;
        } else if (eq != std::string_view::npos) {
            opt.*(def->value) = argv[i] + eq + 1;
        } else if (i + 1 < argc) {
            opt.*(def->value) = argv[++i];
        } else {
            usage_error("option '%s' needs a value", argv[i]);
            return parse_result::usage;
        }
    }
    if (opt.cmd != command::hash && operands == 0) {
        usage_error("%s", "missing HASH argument");
        return parse_result::usage;
    }
    if (opt.salt != nullptr && opt.salt_size != nullptr) {
        usage_error("%s", "--salt and --salt-size exclude each other");
        return parse_result::usage;
    }
    return parse_result::run;
}

// Reads a plain decimal number from min to max: digits only, no sign, no
// blanks, so that "0x10", " 5" or "-1" never pass for a count.
bool read_number(const char *name, const char *s, unsigned long long min,
                 unsigned long long max, unsigned long long &value)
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
        complain("invalid %s value '%s': expected a decimal number from %llu "
                 "to %llu",
                 name, s, min, max);
        return false;
    }
    value = v;
    return true;
}

bool is_itoa64(char c)
{
    return (c >= '.' && c <= '9') || (c >= 'A' && c <= 'Z') ||
           (c >= 'a' && c <= 'z');
}

// ---------------------------------------------------------------------------
// Password input

// A growable buffer for a password. std::string and std::vector leave the
// old block behind unwiped when they grow; this one wipes it before it is
// freed, and wipes everything it holds when destroyed.
class secret_buffer {
public:
    secret_buffer() = default;
    secret_buffer(const secret_buffer &) = delete;
    secret_buffer &operator=(const secret_buffer &) = delete;
    ~secret_buffer()
    {
        if (p_ != nullptr) {
            wipe(p_, cap_);
            std::free(p_);
        }
    }

    char *data() { return p_; }
    const char *c_str() const { return p_; }
    size_t size() const { return len_; }

    // Makes room for n bytes and a terminating NUL. False when out of memory.
    bool reserve(size_t n)
    {
        if (n >= SIZE_MAX / 2)
            return false;
        if (n < cap_)
            return true;
        size_t cap = cap_ == 0 ? 256 : cap_;
        while (cap <= n)
            cap *= 2;
        auto *q = static_cast<char *>(std::malloc(cap));
        if (q == nullptr)
            return false;
        if (p_ != nullptr) {
            std::memcpy(q, p_, len_);
            wipe(p_, cap_);
            std::free(p_);
        }
        p_ = q;
        cap_ = cap;
        return true;
    }

    // Sets the length to n (at most the reserved size), wiping what lies
    // beyond, and terminates the string.
    void truncate(size_t n)
    {
        if (p_ != nullptr)
            wipe(p_ + n, cap_ - n);
        len_ = n;
    }

    void grow_by(size_t n) { len_ += n; }

    bool equals(const secret_buffer &o) const
    {
        return len_ == o.len_ && std::memcmp(p_, o.p_, len_) == 0;
    }

private:
    char *p_ = nullptr;
    size_t len_ = 0;
    size_t cap_ = 0;
};

enum class read_result { ok, no_line, has_nul, io_error, no_memory };

// Reads one line from fd into pw: everything up to the first '\n', or to the
// end of input when there is none. The '\n' and a '\r' just before it are
// removed, nothing else. Bytes read past the line are wiped and ignored.
// Reading goes through read(2), not stdio, so that no copy of the password
// stays in a stdio buffer.
read_result read_line(int fd, secret_buffer &pw)
{
    constexpr size_t chunk = 64 * 1024;
    pw.truncate(0);
    bool any = false;
    for (;;) {
        if (!pw.reserve(pw.size() + chunk))
            return read_result::no_memory;
        const ssize_t got = read(fd, pw.data() + pw.size(), chunk);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            const int saved = errno;
            pw.truncate(0);
            errno = saved;
            return read_result::io_error;
        }
        if (got == 0)
            break;
        any = true;
        const char *start = pw.data() + pw.size();
        const auto *nl =
            static_cast<const char *>(std::memchr(start, '\n', size_t(got)));
        if (nl != nullptr) {
            size_t n = size_t(nl - pw.data());
            if (n > 0 && pw.data()[n - 1] == '\r')
                --n;
            pw.truncate(n);
            break;
        }
        pw.grow_by(size_t(got));
    }
    pw.truncate(pw.size()); // terminates the string
    if (!any)
        return read_result::no_line;
    if (std::memchr(pw.data(), '\0', pw.size()) != nullptr) {
        pw.truncate(0);
        return read_result::has_nul;
    }
    return read_result::ok;
}

// The terminal settings to put back, for the signal handler as well.
struct termios saved_termios;
volatile sig_atomic_t echo_is_off = 0;
constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Restores echo before a signal ends the process, then lets the signal's
// default action take place. Uses only async-signal-safe calls.
extern "C" void restore_echo_and_die(int sig)
{
    if (echo_is_off)
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_termios);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// Prompts on stderr and reads a line from the terminal on stdin with echo
// off. Returns an exit status: exit_ok when pw holds the line.
int read_from_terminal(const char *prompt, secret_buffer &pw)
{
    if (tcgetattr(STDIN_FILENO, &saved_termios) != 0) {
        complain("cannot read the terminal settings: %s", std::strerror(errno));
        return exit_system;
    }
    struct termios quiet = saved_termios;
    quiet.c_lflag &= tcflag_t(~ECHO);
    quiet.c_lflag |= ECHONL | ICANON;

    struct sigaction sa {};
    sa.sa_handler = restore_echo_and_die;
    sigemptyset(&sa.sa_mask);
    struct sigaction old[std::size(ending_signals)];
    for (size_t i = 0; i < std::size(ending_signals); ++i)
        sigaction(ending_signals[i], &sa, &old[i]);

    // Echo goes off before the prompt shows: TCSAFLUSH drops what was typed
    // ahead, and nothing typed after the prompt may be dropped or shown.
    int status = exit_ok;
    echo_is_off = 1;
    if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) != 0) {
        echo_is_off = 0;
        complain("cannot turn off echo on the terminal: %s",
                 std::strerror(errno));
        status = exit_system;
    } else {
        std::fputs(prompt, stderr);
        std::fflush(stderr);
        const read_result r = read_line(STDIN_FILENO, pw);
        const int saved = errno;
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_termios);
        echo_is_off = 0;
        if (r == read_result::no_line)
            std::fputc('\n', stderr); // end of input typed: ECHONL had no '\n'
        errno = saved;
        switch (r) {
        case read_result::ok:
            break;
        case read_result::no_line:
            complain("no password: end of input on the terminal");
            status = exit_system;
            break;
        case read_result::has_nul:
            complain("the password contains a NUL byte");
            status = exit_malformed;
            break;
        case read_result::io_error:
            complain("cannot read the terminal: %s", std::strerror(errno));
            status = exit_system;
            break;
        case read_result::no_memory:
            complain("out of memory reading the password");
            status = exit_system;
            break;
        }
    }
    for (size_t i = 0; i < std::size(ending_signals); ++i)
        sigaction(ending_signals[i], &old[i], nullptr);
    return status;
}

int read_from_stdin(secret_buffer &pw)
{
    switch (read_line(STDIN_FILENO, pw)) {
    case read_result::ok:
        return exit_ok;
    case read_result::no_line:
        complain("no password: standard input is empty");
        return exit_system;
    case read_result::has_nul:
        complain("the password on standard input contains a NUL byte");
        return exit_malformed;
    case read_result::io_error:
        complain("cannot read standard input: %s", std::strerror(errno));
        return exit_system;
    case read_result::no_memory:
        complain("out of memory reading the password");
        return exit_system;
    }
    return exit_system;
}

// Reads the password: from the terminal when stdin is one (asking twice
// when confirm is set) unless --stdin was given, else one line of stdin.
int read_password(const options &opt, bool confirm, secret_buffer &pw)
{
    if (opt.force_stdin || !isatty(STDIN_FILENO))
        return read_from_stdin(pw);
    if (const int rc = read_from_terminal("Password: ", pw); rc != exit_ok)
        return rc;
    if (!confirm)
        return exit_ok;
    secret_buffer again;
    if (const int rc = read_from_terminal("Retype password: ", again);
        rc != exit_ok)
        return rc;
    if (!pw.equals(again)) {
        complain("the two passwords differ");
        return exit_negative;
    }
    return exit_ok;
}

// ---------------------------------------------------------------------------
// Commands

// Writes a result line to stdout. Write failures are caught when stdout is
// flushed and closed at the end.
void put_line(const char *s)
{
    std::fputs(s, stdout);
    std::fputc('\n', stdout);
}

int run_hash(const options &opt)
{
    unsigned long long rounds = 0;
    unsigned long long salt_size = SHA1CRYPT_SALT_DEFAULT;
    if (opt.rounds != nullptr &&
        !read_number("--rounds", opt.rounds, 1, UINT32_MAX, rounds))
        return exit_malformed;
    if (opt.salt_size != nullptr &&
        !read_number("--salt-size", opt.salt_size, 1, SHA1CRYPT_SALT_MAX,
                     salt_size))
        return exit_malformed;
    size_t salt_len = 0;
    if (opt.salt != nullptr) {
        // The alphabet keeps ':' and newlines, which would break a passwd
        // or shadow file, and '$', which ends the salt, out of the string.
        salt_len = std::strlen(opt.salt);
        if (salt_len == 0 || salt_len > SHA1CRYPT_SALT_MAX) {
            complain("invalid --salt: expected 1 to %d characters, got %zu",
                     SHA1CRYPT_SALT_MAX, salt_len);
            return exit_malformed;
        }
        for (size_t i = 0; i < salt_len; ++i)
            if (!is_itoa64(opt.salt[i])) {
                complain("invalid --salt: character %zu is outside the "
                         "alphabet ./0-9A-Za-z",
                         i + 1);
                return exit_malformed;
            }
    }

    // The setting: what was asked for, the rest from the OS random source.
    // A new setting is drawn only when something is missing, so that an
    // explicit count and salt give a reproducible hash.
    char setting[SHA1CRYPT_OUTPUT_SIZE];
    if (opt.rounds == nullptr || opt.salt == nullptr) {
        const int rc = sha1crypt_gensalt(0, size_t(salt_size), setting,
                                         sizeof setting);
        if (rc != SHA1CRYPT_OK) {
            complain("cannot make a new salt: %s", sha1crypt_strerror(rc));
            return rc == SHA1CRYPT_ERANDOM ? exit_system : exit_malformed;
        }
    }
    if (opt.rounds != nullptr || opt.salt != nullptr) {
        sha1crypt_info drawn{};
        if (opt.rounds == nullptr || opt.salt == nullptr) {
            if (sha1crypt_parse(setting, &drawn) != SHA1CRYPT_OK) {
                complain("internal error: cannot read a new setting");
                return exit_system;
            }
        }
        const uint32_t count = opt.rounds != nullptr ? uint32_t(rounds)
                                                     : drawn.count;
        char salt[SHA1CRYPT_SALT_MAX + 1];
        if (opt.salt != nullptr)
            std::memcpy(salt, opt.salt, salt_len + 1);
        else {
            std::memcpy(salt, drawn.salt, drawn.salt_len);
            salt[drawn.salt_len] = '\0';
        }
        std::snprintf(setting, sizeof setting, "$sha1$%lu$%s$",
                      static_cast<unsigned long>(count), salt);
    }

    secret_buffer pw;
    if (const int rc = read_password(opt, true, pw); rc != exit_ok)
        return rc;

    char out[SHA1CRYPT_OUTPUT_SIZE];
    const int rc = sha1crypt_hash_r(pw.c_str(), setting, out, sizeof out);
    if (rc != SHA1CRYPT_OK) {
        complain("cannot hash under '%s': %s", setting, sha1crypt_strerror(rc));
        return rc == SHA1CRYPT_EINVAL ? exit_malformed : exit_system;
    }
    put_line(out);
    wipe(out, sizeof out);
    return exit_ok;
}

int run_verify(const options &opt)
{
    unsigned long long max_rounds = UINT32_MAX;
    if (opt.max_rounds != nullptr &&
        !read_number("--max-rounds", opt.max_rounds, 0, UINT32_MAX,
                     max_rounds))
        return exit_malformed;

    // Checked before the password is asked for. needs_rehash accepts
    // exactly the complete hash strings that verify does.
    sha1crypt_info info{};
    if (sha1crypt_needs_rehash(opt.stored, 0, 0) < 0 ||
        sha1crypt_parse(opt.stored, &info) != SHA1CRYPT_OK) {
        complain("not a $sha1$ hash string (expected "
                 "$sha1$<count>$<salt>$<28 digest characters>)");
        return exit_malformed;
    }
    if (info.count > max_rounds) {
        complain("refusing the stored hash: its count %lu exceeds "
                 "--max-rounds %llu",
                 static_cast<unsigned long>(info.count), max_rounds);
        return exit_malformed;
    }

    secret_buffer pw;
    if (const int rc = read_password(opt, false, pw); rc != exit_ok)
        return rc;
    switch (sha1crypt_verify(pw.c_str(), opt.stored)) {
    case SHA1CRYPT_OK:
        return exit_ok;
    case SHA1CRYPT_MISMATCH:
        return exit_negative;
    default:
        complain("not a $sha1$ hash string");
        return exit_malformed;
    }
}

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
    unsigned long long min_rounds = 0;
    unsigned long long min_salt = 0;
    if (opt.min_rounds != nullptr &&
        !read_number("--min-rounds", opt.min_rounds, 0, UINT32_MAX,
                     min_rounds))
        return exit_malformed;
    if (opt.min_salt_size != nullptr &&
        !read_number("--min-salt-size", opt.min_salt_size, 0,
                     SHA1CRYPT_SALT_MAX, min_salt))
        return exit_malformed;

    sha1crypt_info info{};
    if (sha1crypt_parse(opt.stored, &info) != SHA1CRYPT_OK) {
        complain("not a $sha1$ setting or hash string");
        return exit_malformed;
    }
    if (info.salt_len > SHA1CRYPT_SALT_MAX) {
        complain("malformed: the salt is longer than %d characters",
                 SHA1CRYPT_SALT_MAX);
        return exit_malformed;
    }
    // A digest part must be a whole one: needs_rehash takes only complete
    // hash strings.
    if (info.digest != nullptr && sha1crypt_needs_rehash(opt.stored, 0, 0) < 0) {
        complain("malformed: the digest is not 28 characters of ./0-9A-Za-z");
        return exit_malformed;
    }

    const bool low_count = info.count < min_rounds;
    const bool short_salt = info.salt_len < min_salt;
    std::printf("count: %lu\n", static_cast<unsigned long>(info.count));
    put_salt(info.salt, info.salt_len);
    std::printf("salt size: %zu\n", info.salt_len);
    std::printf("digest: %s\n", info.digest != nullptr ? "present" : "absent");
    if (!low_count && !short_salt) {
        put_line("policy: met");
        return exit_ok;
    }
    std::fputs("policy: not met (", stdout);
    if (low_count)
        std::printf("count below %llu", min_rounds);
    if (low_count && short_salt)
        std::fputs(", ", stdout);
    if (short_salt)
        std::printf("salt shorter than %llu characters", min_salt);
    put_line(")");
    return exit_negative;
}

int run(int argc, char **argv)
{
    options opt;
    switch (parse_args(argc, argv, opt)) {
    case parse_result::help:
        std::fputs(help_text, stdout);
        return exit_ok;
    case parse_result::version:
        std::printf("sha1crypt %s\n", SHA1CRYPT_VERSION);
        return exit_ok;
    case parse_result::usage:
        return exit_usage;
    case parse_result::run:
        break;
    }
    switch (opt.cmd) {
    case command::hash:
        return run_hash(opt);
    case command::verify:
        return run_verify(opt);
    case command::info:
        return run_info(opt);
    }
    return exit_usage;
}

} // namespace

int main(int argc, char **argv)
{
    int status = run(argc, argv);
    // Results are only delivered once stdout has taken them: a full disk or
    // a closed descriptor must not pass for success.
    const bool flushed = std::fflush(stdout) == 0 && !std::ferror(stdout);
    const int flush_errno = errno;
    if (std::fclose(stdout) != 0 || !flushed) {
        if (status == exit_ok || status == exit_negative) {
            complain("cannot write to standard output: %s",
                     std::strerror(flushed ? errno : flush_errno));
            status = exit_system;
        }
    }
    return status;
}
