// SPDX-License-Identifier: MIT
// hash --batch: the progress line and the messages that share stderr.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "cli.h"

namespace sha1crypt_cli {

// Messages and progress share stderr: a message first clears the progress
// line so that the two never run together.
class reporter {
public:
    explicit reporter(bool progress) : progress_(progress) {}

    __attribute__((format(printf, 2, 3))) void line_error(const char *fmt, ...)
    {
        std::lock_guard<std::mutex> lock(m_);
        if (shown_) {
            std::fputs("\r\033[K", stderr);
            shown_ = false;
        }
        va_list ap;
        va_start(ap, fmt);
        vcomplain(fmt, ap);
        va_end(ap);
    }

    // Shows the count done once a second has passed, twice a second.
    void progress(size_t done, bool last)
    {
        if (!progress_)
            return;
        const double now = seconds();
        if (!last && (now - start_ < 1.0 || now - drawn_ < 0.5))
            return;
        std::lock_guard<std::mutex> lock(m_);
        if (last && !ever_)
            return;
        drawn_ = now;
        ever_ = true;
        shown_ = !last;
        std::fprintf(stderr, "\r%s: %zu hashed, %.0f/s%s", progname, done,
                     double(done) / (now - start_ > 0 ? now - start_ : 1),
                     last ? "\n" : "");
        std::fflush(stderr);
    }

private:
    static double seconds()
    {
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
    }

    std::mutex m_;
    bool progress_;
    bool shown_ = false;
    bool ever_ = false;
    double start_ = seconds();
    double drawn_ = 0;
};

} // namespace sha1crypt_cli
