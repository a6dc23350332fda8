// SPDX-License-Identifier: MIT
// Reading a password from the terminal with echo off, through job control
// and ending signals.
#include "terminal.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace sha1crypt_cli {

namespace {

constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int stop_signals[] = {SIGTSTP, SIGTTIN, SIGTTOU};
constexpr int watched[] = {SIGINT,  SIGTERM, SIGHUP, SIGQUIT,
                           SIGTSTP, SIGTTIN, SIGTTOU};
constexpr size_t watched_count = std::size(watched);

// Set by the handler, read by the reading loop. The handler only notes the
// signal: everything else happens outside it.
volatile sig_atomic_t caught[64];

extern "C" void note_signal(int sig)
{
    caught[sig] = 1;
}

bool any_caught()
{
    for (int sig : watched)
        if (caught[sig])
            return true;
    return false;
}

// Our handlers on the watched signals, and the dispositions they replaced.
// A signal the caller ignored is left ignored.
class signal_watch {
public:
    signal_watch()
    {
        sigemptyset(&set_);
        for (int sig : watched)
            sigaddset(&set_, sig);
    }

    void install()
    {
        for (int sig : watched)
            caught[sig] = 0;
        struct sigaction sa {};
        sa.sa_handler = note_signal;
        sa.sa_mask = set_;
        sa.sa_flags = 0; // no SA_RESTART: a blocked read must return
        for (size_t i = 0; i < watched_count; ++i) {
            sigaction(watched[i], nullptr, &old_[i]);
            mine_[i] = (old_[i].sa_flags & SA_SIGINFO) != 0 ||
                       old_[i].sa_handler != SIG_IGN;
            if (mine_[i])
                sigaction(watched[i], &sa, nullptr);
        }
    }

    void restore()
    {
        for (size_t i = 0; i < watched_count; ++i)
            if (mine_[i])
                sigaction(watched[i], &old_[i], nullptr);
    }

    // Lets sig take its former course now (stopping the process, for the
    // stop signals), then watches it again.
    void deliver(int sig)
    {
        for (size_t i = 0; i < watched_count; ++i) {
            if (watched[i] != sig || !mine_[i])
                continue;
            struct sigaction ours {};
            sigaction(sig, &old_[i], &ours);
            sigset_t one, before;
            sigemptyset(&one);
            sigaddset(&one, sig);
            sigprocmask(SIG_UNBLOCK, &one, &before);
            kill(getpid(), sig);
            sigprocmask(SIG_SETMASK, &before, nullptr);
            sigaction(sig, &ours, nullptr);
        }
        caught[sig] = 0;
    }

    const sigset_t &set() const { return set_; }

private:
    sigset_t set_;
    struct sigaction old_[watched_count];
    bool mine_[watched_count] = {};
};

// Sets the terminal, waiting through stops when the process is in the
// background (tcsetattr there raises SIGTTOU). False on failure or on an
// ending signal.
bool set_terminal(int fd, int when, const termios &t, signal_watch &w)
{
    for (;;) {
        if (tcsetattr(fd, when, &t) == 0)
            return true;
        if (errno != EINTR)
            return false;
        for (int sig : ending_signals)
            if (caught[sig])
                return false;
        for (int sig : stop_signals)
            if (caught[sig])
                w.deliver(sig);
    }
}

// Writes s to fd. A prompt that cannot be written (a closed stderr) is
// not an error: the reading goes on.
void put_prompt(int fd, const char *s)
{
    size_t left = std::strlen(s);
    while (left > 0) {
        const ssize_t n = write(fd, s, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        s += n;
        left -= size_t(n);
    }
}

enum class line_state { done, interrupted };

// Reads the line with the watched signals blocked except while waiting in
// ppoll and reading, so that a signal is never missed between a check and
// a wait.
line_state read_tty_line(int fd, secret_buffer &pw, size_t limit,
                         const sigset_t &open_mask, const sigset_t &watched_set,
                         read_result &r)
{
    constexpr size_t chunk = 4096;
    pw.truncate(0);
    for (;;) {
        if (any_caught())
            return line_state::interrupted;
        pollfd p{fd, POLLIN, 0};
        if (ppoll(&p, 1, nullptr, &open_mask) < 0) {
            if (errno == EINTR)
                continue;
            r = read_result::io_error;
            return line_state::done;
        }
        const size_t want = std::min(chunk, limit + 2 - pw.size());
        if (!pw.reserve(pw.size() + want, limit + 2)) {
            r = read_result::no_memory;
            return line_state::done;
        }
        sigprocmask(SIG_SETMASK, &open_mask, nullptr);
        const ssize_t got = read(fd, pw.data() + pw.size(), want);
        const int saved = errno;
        sigprocmask(SIG_BLOCK, &watched_set, nullptr);
        if (got < 0) {
            if (saved == EINTR)
                continue;
            pw.truncate(0);
            errno = saved;
            r = read_result::io_error;
            return line_state::done;
        }
        if (got == 0) {
            // End of input typed (Ctrl-D), or a terminal that hung up.
            pollfd h{fd, POLLIN, 0};
            if (poll(&h, 1, 0) > 0 && (h.revents & POLLHUP) != 0) {
                pw.truncate(0);
                errno = EIO;
                r = read_result::io_error;
                return line_state::done;
            }
            r = pw.size() == 0 ? read_result::no_line : check_line(pw, limit);
            break;
        }
        if (take_read(pw, size_t(got)) || pw.size() >= limit + 2) {
            r = check_line(pw, limit);
            break;
        }
    }
    return line_state::done;
}

} // namespace

read_result read_from_terminal(int fd, int prompt_fd, const char *prompt,
                               secret_buffer &pw, size_t limit)
{
    // The settings to put back, taken once: after a stop the shell may
    // leave the terminal as it wants it, and the first state is the one
    // the user had.
    termios saved{};
    if (tcgetattr(fd, &saved) != 0)
        return read_result::io_error;
    termios quiet = saved;
    quiet.c_lflag &= tcflag_t(~ECHO);
    quiet.c_lflag |= ECHONL | ICANON;
    // With a prompt, echo goes off before the prompt shows and TCSAFLUSH
    // drops what was typed ahead: nothing typed after the prompt may be
    // dropped or shown. Without one, typed-ahead input is the password.
    const int when_on = prompt != nullptr ? TCSAFLUSH : TCSANOW;
    const int when_off = prompt != nullptr ? TCSAFLUSH : TCSADRAIN;

    signal_watch w;
    for (;;) {
        w.install();
        read_result r = read_result::io_error;
        line_state state = line_state::done;
        int err = 0;
        const bool off = set_terminal(fd, when_on, quiet, w);
        if (!off) {
            err = errno;
        } else {
            sigset_t open_mask;
            sigprocmask(SIG_BLOCK, &w.set(), &open_mask);
            if (prompt != nullptr)
                put_prompt(prompt_fd, prompt);
            state = read_tty_line(fd, pw, limit, open_mask, w.set(), r);
            err = errno;
            sigprocmask(SIG_SETMASK, &open_mask, nullptr);
            if (!set_terminal(fd, when_off, saved, w) && !any_caught())
                err = errno;
            // End of input: ECHONL showed no '\n'.
            if (r == read_result::no_line && prompt != nullptr)
                put_prompt(prompt_fd, "\n");
        }
        w.restore();
        // The terminal is as it was: an ending signal may now end us.
        for (int sig : ending_signals) {
            if (caught[sig]) {
                pw.truncate(0);
                kill(getpid(), sig);
                errno = EINTR;
                return read_result::io_error;
            }
        }
        bool stopped = false;
        for (int sig : stop_signals) {
            if (caught[sig]) {
                caught[sig] = 0;
                kill(getpid(), sig);
                stopped = true;
            }
        }
        if (stopped && state == line_state::interrupted)
            continue; // continued: echo off again and ask anew
        if (state == line_state::interrupted)
            r = read_result::io_error;
        errno = err;
        return r;
    }
}

} // namespace sha1crypt_cli
