// SPDX-License-Identifier: MIT
// Lines of input and name:password entries.
#include "lines.h"

#include <cstring>

#include "cli.h"

namespace sha1crypt_cli {

size_t without_line_end(const char *line, size_t n)
{
    // A '\r' goes only after a '\n' has gone, and only one does: "pw\r\n" gives 2, "pw\r\r\n"
    // gives 3 and "pw\r" stays 3.
    if (n > 0 && line[n - 1] == '\n') {
        --n;
        if (n > 0 && line[n - 1] == '\r')
            --n;
    }
    return n;
}

const char *split_entry(const char *line, size_t n, bool allow_empty,
                        entry_fields &e)
{
    if (std::memchr(line, '\0', n) != nullptr)
        return "holds a NUL byte";
    // The first ':' splits, so a password may hold more of them: "a:b:c" gives name_len 1 and
    // pw_len 5 - 1 - 1 = 3.
    const auto *colon = static_cast<const char *>(std::memchr(line, ':', n));
    if (colon == nullptr)
        return "has no ':' between name and password";
    if (colon == line)
        return "has an empty name";
    e.name_len = size_t(colon - line);
    e.pw_len = n - e.name_len - 1;
    if (e.pw_len > password_max)
        return "has a password longer than 64 MiB";
    if (e.pw_len == 0 && !allow_empty)
        return "has an empty password (--allow-empty hashes it)";
    return nullptr;
}

char *line_reader::space(size_t n)
{
    // Bytes already handed out are dropped and both offsets move by the same amount: pos_ 10 and
    // scan_ 25 become 0 and 15.
    if (pos_ > 0) {
        buf_.drop_front(pos_);
        scan_ -= pos_;
        pos_ = 0;
    }
    // What is kept is at most line_max_ bytes of one line.
    if (!buf_.reserve(buf_.size() + n, line_max_ + n))
        return nullptr;
    return buf_.data() + buf_.size();
}

void line_reader::take(size_t got)
{
    if (got == 0)
        ended_ = true;
    else
        buf_.grow_by(got);
}

bool line_reader::next(input_line &l)
{
    for (;;) {
        const char *base = buf_.data();
        const size_t end = buf_.size();
        // Searching from scan_ rather than pos_ keeps a long line that comes in small pieces from
        // being searched again each time.
        const auto *nl =
            scan_ < end ? static_cast<const char *>(
                              std::memchr(base + scan_, '\n', end - scan_))
                        : nullptr;
        if (nl == nullptr)
            break;
        const size_t start = pos_;
        const size_t at = size_t(nl - base);
        pos_ = scan_ = at + 1;
        if (skipping_) { // the end of a line handed out as too long
            skipping_ = false;
            continue;
        }
        l.number = ++lines_;
        l.too_long = at - start > line_max_;
        l.text = l.too_long ? nullptr : base + start;
        l.len = l.too_long ? 0 : without_line_end(base + start, at + 1 - start);
        return true;
    }
    const size_t end = buf_.size();
    scan_ = end;
    // Still inside an overlong line: all that came is dropped, and its number was already counted.
    if (skipping_) {
        buf_.truncate(pos_);
        scan_ = pos_;
        return false;
    }
    // This test precedes the one for the end of input, so an overlong last line without '\n' is
    // also reported as too_long.
    if (end - pos_ > line_max_) {
        l = input_line{++lines_, nullptr, 0, true};
        skipping_ = true;
        buf_.truncate(pos_);
        scan_ = pos_;
        return true;
    }
    if (ended_ && end > pos_) { // the last line, without '\n'
        l = input_line{++lines_, buf_.data() + pos_, end - pos_, false};
        pos_ = scan_ = end;
        return true;
    }
    return false;
}

} // namespace sha1crypt_cli
