// SPDX-License-Identifier: MIT
// Reading password files of /etc/shadow's shape.
#include "shadow_file.h"

#include <algorithm>
#include <cerrno>

#include <unistd.h>

namespace sha1crypt_cli {

fd_line_reader::fd_line_reader(int fd, size_t line_max, size_t block)
    : fd_(fd), line_max_(line_max), block_(block != 0 ? block : 1)
{
}

fd_line_reader::result fd_line_reader::next(std::string_view &out)
{
    bool skipping = false;
    for (;;) {
        size_t nl = buf_.find('\n', pos_);
        if (nl == std::string::npos && eof_) {
            if (pos_ == buf_.size() && !skipping)
                return end;
            nl = buf_.size(); // the last line, without a '\n'
        }
        if (nl != std::string::npos) {
            out = std::string_view(buf_).substr(pos_, nl - pos_);
            pos_ = std::min(nl + 1, buf_.size());
            // A line may end in the block that takes it past the limit.
            return skipping || out.size() > line_max_ ? too_long : line;
        }
        // No whole line yet: keep its start, unless it is already too long.
        buf_.erase(0, pos_);
        pos_ = 0;
        if (buf_.size() > line_max_) {
            skipping = true;
            buf_.clear();
        }
        char block[16384];
        const ssize_t got =
            read(fd_, block, std::min(block_, sizeof block));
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

shadow_entry split_shadow_line(std::string_view line)
{
    shadow_entry e;
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    if (line.empty())
        return e;
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
        e.kind = shadow_entry::no_colon;
        return e;
    }
    e.kind = shadow_entry::entry;
    e.name = line.substr(0, colon);
    std::string_view field = line.substr(colon + 1);
    field = field.substr(0, field.find(':'));
    const size_t marks = field.find_first_not_of("!*");
    if (marks != 0 && marks != std::string_view::npos &&
        field.substr(marks, 6) == "$sha1$") {
        e.lock = field.substr(0, marks);
        field.remove_prefix(marks);
    }
    e.hash = field;
    return e;
}

} // namespace sha1crypt_cli
