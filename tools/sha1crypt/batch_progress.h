// SPDX-License-Identifier: MIT
// hash --batch: the progress line and the messages that share stderr.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

#include "cli.h"

namespace sha1crypt_cli {

// Messages and progress share stderr: a message first clears the progress
// line so that the two never run together.
class reporter {
public:
    // total: the lines of the input when known (a regular file), else 0.
    // verb: what the count done is, "hashed" or "wrapped".
    reporter(bool progress, size_t total, const char *verb = "hashed")
        : progress_(progress), total_(total), verb_(verb)
    {
    }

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

    // Shows the count done, the results out through input line `line`,
    // once a second has passed, twice a second; with the total, the line
    // reached and an estimate of the time left at the rate so far.
    void progress(size_t done, size_t line, bool last)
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
        const double elapsed = now - start_ > 0 ? now - start_ : 1;
        char where[64] = "", left[48] = "";
        if (total_ != 0)
            std::snprintf(where, sizeof where, ", line %zu of %zu", line,
                          total_);
        if (total_ != 0 && !last && line > 0 && line <= total_)
            std::snprintf(left, sizeof left, ", about %s left",
                          duration(elapsed * double(total_ - line) /
                                   double(line))
                              .c_str());
        std::fprintf(stderr, "\r%s: %zu %s%s, %.0f/s%s\033[K%s",
                     progname, done, verb_, where, double(done) / elapsed, left,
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

    // "42 s", "17 min", "2.5 h".
    static std::string duration(double s)
    {
        char text[32];
        if (s < 99.5)
            std::snprintf(text, sizeof text, "%.0f s", s);
        else if (s < 99.5 * 60)
            std::snprintf(text, sizeof text, "%.0f min", s / 60);
        else
            std::snprintf(text, sizeof text, "%.1f h", s / 3600);
        return text;
    }

    std::mutex m_;
    bool progress_;
    size_t total_;
    const char *verb_;
    bool shown_ = false;
    bool ever_ = false;
    double start_ = seconds();
    double drawn_ = 0;
};

} // namespace sha1crypt_cli
