// SPDX-License-Identifier: MIT
// hash --batch: the signals that stop a run cleanly, noted by a handler
// that the run puts in place and takes away again.
#pragma once

#include <atomic>
#include <csignal>
#include <iterator>

namespace sha1crypt_cli {

// The signals that stop a run cleanly. The handler only notes the first.
constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};
extern std::atomic<int> caught_signal;

extern "C" void note_stop_signal(int sig);

const char *signal_name(int sig);

// Our handler on the stop signals while the batch runs, and the
// dispositions it replaced, put back at the end. A signal ignored at the
// start (nohup, trap '' TERM) stays ignored. Once it has run, the signal
// is back to its default, so that a second one of the kind ends the
// process at once, should a blocked output hold up the clean stop.
// SIGXFSZ is ignored for the run: a write past the file size limit then
// fails with EFBIG, and the output cuts the file back to whole records and
// says where to resume, where the signal would have ended the process in
// the middle of a record.
class stop_signal_handlers {
public:
    stop_signal_handlers()
    {
        caught_signal.store(0);
        struct sigaction sa {};
        sa.sa_handler = note_stop_signal;
        sigemptyset(&sa.sa_mask);
        // No SA_RESTART: a read or poll the signal lands in returns.
        sa.sa_flags = SA_RESETHAND;
        for (size_t i = 0; i < std::size(stop_signals); ++i) {
            sigaction(stop_signals[i], nullptr, &old_[i]);
            mine_[i] = (old_[i].sa_flags & SA_SIGINFO) != 0 ||
                       old_[i].sa_handler != SIG_IGN;
            if (mine_[i])
                sigaction(stop_signals[i], &sa, nullptr);
        }
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGXFSZ, &ignore, &old_xfsz_);
    }
    ~stop_signal_handlers()
    {
        for (size_t i = 0; i < std::size(stop_signals); ++i)
            if (mine_[i])
                sigaction(stop_signals[i], &old_[i], nullptr);
        sigaction(SIGXFSZ, &old_xfsz_, nullptr);
    }
    stop_signal_handlers(const stop_signal_handlers &) = delete;
    stop_signal_handlers &operator=(const stop_signal_handlers &) = delete;

private:
    struct sigaction old_[std::size(stop_signals)];
    bool mine_[std::size(stop_signals)] = {};
    struct sigaction old_xfsz_ {};
};

} // namespace sha1crypt_cli
