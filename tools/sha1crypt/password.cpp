// SPDX-License-Identifier: MIT
// Password input from the terminal, standard input, a descriptor or a file.
#include "password.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "lines.h"
#include "terminal.h"

namespace sha1crypt_cli {

bool take_read(secret_buffer &pw, size_t got)
{
    // The new bytes are not counted in size() yet, so they start here. Only they are searched,
    // because earlier reads had no newline or reading would have stopped.
    const char *start = pw.data() + pw.size();
    const auto *nl = static_cast<const char *>(std::memchr(start, '\n', got));
    if (nl == nullptr) {
        pw.grow_by(got);
        return false;
    }
    // The length passed on includes the newline. For "abc\r\n" the newline is at index 4, the
    // length is 5 and 3 bytes remain. truncate wipes to the end of the block, which also covers
    // bytes that were never counted in size().
    pw.truncate(without_line_end(pw.data(), size_t(nl - pw.data()) + 1));
    return true;
}

read_result check_line(secret_buffer &pw, size_t limit, bool keep_nul)
{
    // The length is tested after the line end is gone, so a line of exactly limit bytes passes.
    if (pw.size() > limit) {
        pw.truncate(0);
        return read_result::too_long;
    }
    if (!keep_nul && std::memchr(pw.data(), '\0', pw.size()) != nullptr) {
        pw.truncate(0);
        return read_result::has_nul;
    }
    return read_result::ok;
}

read_result read_line(int fd, secret_buffer &pw, size_t limit, bool keep_nul)
{
    constexpr size_t chunk = 64 * 1024;
    pw.truncate(0);
    bool any = false;
    for (;;) {
        // The 2 extra bytes make room for "\r\n" after a line of the full limit. With a limit of
        // 10, up to 12 bytes are read; 12 without a newline are already too long. The loop ends at
        // that size, so want can't reach 0 and be mistaken for end of input.
        const size_t want = std::min(chunk, limit + 2 - pw.size());
        // This may move the block, so data() must be called again after it, as the read below
        // does.
        if (!pw.reserve(pw.size() + want, limit + 2))
            return read_result::no_memory;
        const ssize_t got = read(fd, pw.data() + pw.size(), want);
        if (got < 0) {
            // A signal interrupted the read before any data came; what was read so far is kept.
            if (errno == EINTR)
                continue;
            // The caller prints errno, so it must survive the wiping.
            const int saved = errno;
            pw.truncate(0);
            errno = saved;
            return read_result::io_error;
        }
        // End of input also ends a last line that has no newline. Such a line is taken whole,
        // including a '\r' at its end.
        if (got == 0)
            break;
        any = true;
        if (take_read(pw, size_t(got)))
            break;
        if (pw.size() >= limit + 2)
            break; // too long, whatever follows
    }
    // No bytes at all differs from an empty line: a single "\n" sets any and gives ok with size 0.
    if (!any)
        return read_result::no_line;
    return check_line(pw, limit, keep_nul);
}

int choose_password_source(const command_spec &cmd, const options &opt,
                           password_source &src)
{
    const int given = int(opt.force_stdin) + int(opt.password_fd != nullptr) +
                      int(opt.password_file != nullptr);
    if (given > 1)
        return usage_error(&cmd, "--stdin, --password-fd and --password-file "
                                 "exclude each other");
    // The defaults stand for the terminal, and they remain when no option is given and standard
    // input is a terminal.
    src = password_source{};
    if (opt.password_fd != nullptr) {
        unsigned long long fd = 0;
        if (!read_number(cmd, "--password-fd", opt.password_fd, 0, INT_MAX,
                         fd))
            return exit_usage;
        src.kind = password_source::stream;
        src.fd = int(fd);
        src.what = "the password descriptor";
    } else if (opt.password_file != nullptr) {
        src.kind = password_source::stream;
        // read_stream opens the file itself, so a failure to open it shows up when the password is
        // read and not here.
        src.fd = -1;
        src.file = opt.password_file;
        src.what = "the password file";
    } else if (opt.force_stdin || !isatty(STDIN_FILENO)) {
        src.kind = password_source::stream;
        src.fd = STDIN_FILENO;
    }
    return exit_ok;
}

namespace {

// Says what went wrong reading the password from what; returns the status.
int report(read_result r, const char *what)
{
    switch (r) {
    case read_result::ok:
        return exit_ok;
    case read_result::no_line:
        complain("no password: %s is empty", what);
        return exit_system;
    case read_result::has_nul:
        complain("the password from %s contains a NUL byte", what);
        return exit_malformed;
    case read_result::too_long:
        complain("the password from %s is longer than %zu bytes (64 MiB), "
                 "the most this command reads",
                 what, password_max);
        return exit_malformed;
    case read_result::io_error:
        // Reads errno, so callers must keep it intact between the failed read and this call.
        complain("cannot read %s: %s", what, std::strerror(errno));
        return exit_system;
    case read_result::no_memory:
        complain("out of memory reading the password");
        return exit_system;
    }
    return exit_system;
}

int read_stream(const password_source &src, secret_buffer &pw)
{
    int fd = src.fd;
    if (src.file != nullptr) {
        // O_NOCTTY keeps a terminal named as the file from becoming the controlling terminal of
        // this process.
        fd = open(src.file, O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            complain("cannot open the password file '%s': %s",
                     shown(src.file).c_str(), std::strerror(errno));
            return exit_system;
        }
    }
    // A terminal gets echo off, even when read as a plain line.
    const read_result r = isatty(fd) ? read_from_terminal(fd, -1, nullptr, pw,
                                                          password_max)
                                     : read_line(fd, pw, password_max);
    // close may change errno, which report still needs.
    const int saved = errno;
    // Only a descriptor opened here is closed; one given by number stays open for its owner.
    if (src.file != nullptr)
        close(fd);
    errno = saved;
    return report(r, src.what);
}

// The terminal the prompts go to and the password is read from: the
// controlling terminal, opened as getpass(3) opens it, so that a prompt
// shows when stderr is redirected or closed. Without one (a session with
// no controlling terminal), standard input and stderr, as said.
class prompt_terminal {
public:
    prompt_terminal()
    {
        int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
        // The terminal lands on 0, 1 or 2 only when that descriptor was free. The duplicate is at
        // least 3; if duplicating fails, high is -1 and the fallback below reports the saved
        // errno.
        if (fd >= 0 && fd <= STDERR_FILENO) {
            // A standard descriptor was closed: keep it so, or what goes
            // to it (results, messages) would land on the terminal.
            const int high = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
            const int saved = errno;
            close(fd);
            errno = saved;
            fd = high;
        }
        if (fd < 0) {
            complain("cannot open the terminal /dev/tty: %s; prompting on "
                     "standard error and reading standard input",
                     std::strerror(errno));
            // in_ and out_ keep their defaults, standard input and standard error.
            return;
        }
        in_ = out_ = fd;
    }
    ~prompt_terminal()
    {
        // An opened terminal is always above 2, so comparing with standard input tells whether
        // this object owns the descriptor. in_ and out_ are then the same one, hence a single
        // close.
        if (in_ != STDIN_FILENO)
            close(in_);
    }
    prompt_terminal(const prompt_terminal &) = delete;
    prompt_terminal &operator=(const prompt_terminal &) = delete;

    // One entry at the prompt. Returns exit_ok, or exit_negative after
    // saying "no password given" when the user typed end of input.
    int ask(const char *prompt, secret_buffer &pw) const
    {
        const read_result r =
            read_from_terminal(in_, out_, prompt, pw, password_max);
        // Handled before report, which would call this a system error: at a prompt, end of input
        // is the user declining.
        if (r == read_result::no_line) {
            complain("no password given");
            return exit_negative;
        }
        if (r == read_result::io_error) {
            complain("cannot read the password from the terminal: %s",
                     std::strerror(errno));
            return exit_system;
        }
        return report(r, "the terminal");
    }

private:
    int in_ = STDIN_FILENO;
    int out_ = STDERR_FILENO;
};

} // namespace

int read_password(const password_source &src, bool confirm, bool allow_empty,
                  secret_buffer &pw)
{
    if (src.kind == password_source::stream) {
        // A stream is read once: confirm has no effect, and an empty password is refused with no
        // second try.
        const int rc = read_stream(src, pw);
        if (rc == exit_ok && pw.size() == 0 && !allow_empty) {
            complain("the password from %s is empty: give --allow-empty to "
                     "hash the empty password",
                     src.what);
            return exit_malformed;
        }
        return rc;
    }
    const prompt_terminal tty;
    constexpr int attempts = 3;
    // Empty entries and mismatches draw on the same three attempts. Read errors and end of input
    // leave at once.
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        if (const int rc = tty.ask("Password: ", pw); rc != exit_ok)
            return rc;
        if (pw.size() == 0 && !allow_empty) {
            complain("the password is empty: type one, or give "
                     "--allow-empty");
            continue;
        }
        if (!confirm)
            return exit_ok;
        // Declared inside the loop so that its destructor wipes the second entry at the end of
        // each attempt.
        secret_buffer again;
        if (const int rc = tty.ask("Retype password: ", again); rc != exit_ok)
            return rc;
        if (pw.equals(again))
            return exit_ok;
        complain("the two passwords differ");
    }
    // The last rejected entry is still in pw and is wiped before giving up.
    pw.truncate(0);
    complain("no password set after %d attempts", attempts);
    return exit_negative;
}

} // namespace sha1crypt_cli
