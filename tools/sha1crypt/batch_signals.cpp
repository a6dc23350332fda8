// SPDX-License-Identifier: MIT
// hash --batch: the stop signals' handler.
#include "batch_signals.h"

namespace sha1crypt_cli {

std::atomic<int> caught_signal{0};
// With a lock inside, the handler could deadlock against the thread it interrupted.
static_assert(std::atomic<int>::is_always_lock_free,
              "the signal handler may only touch a lock-free atomic");

extern "C" void note_stop_signal(int sig)
{
    int none = 0;
    // Succeeds only while the value is 0: SIGINT followed by SIGTERM keeps SIGINT, so run()
    // returns 130.
    caught_signal.compare_exchange_strong(none, sig);
}

const char *signal_name(int sig)
{
    switch (sig) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    }
    return "a signal";
}

} // namespace sha1crypt_cli
