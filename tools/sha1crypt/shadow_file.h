// SPDX-License-Identifier: MIT
// The shared reader of /etc/shadow-shaped files (lib/shadow), in the
// shape audit and verify --user use it: lines from a descriptor, each at
// most a set length, and each taken apart into the account name and its
// hash field.
#pragma once

#include <cstddef>
#include <string_view>

#include "sha1crypt_shadow.h"

namespace sha1crypt_cli {

// The longest line kept; a password file's lines are far shorter.
constexpr size_t shadow_line_max = SHADOW_LINE_MAX;

// Lines of a descriptor, read with read(2) in blocks of block bytes (at
// most 16384), by the shared line reader. A line longer than line_max
// bytes, its '\n' not counted, is reported once as too_long, with its first
// part (over line_max bytes), and skipped to its end, so that memory stays
// near line_max whatever the input. The buffer is wiped when the reader
// goes.
class fd_line_reader {
public:
    explicit fd_line_reader(int fd, size_t line_max = shadow_line_max,
                            size_t block = SHADOW_BLOCK_MAX)
    {
        shadow_reader_init(&r_, fd, line_max, block);
    }
    fd_line_reader(const fd_line_reader &) = delete;
    fd_line_reader &operator=(const fd_line_reader &) = delete;
    ~fd_line_reader() { shadow_reader_free(&r_); }

    enum result { line, too_long, end, error };

    // The next line without its '\n' (the last one may have none), valid
    // until the next call. After error, errno says why.
    result next(std::string_view &out)
    {
        const char *p = nullptr;
        size_t n = 0;
        switch (shadow_reader_next(&r_, &p, &n)) {
        case SHADOW_LINE:
            out = std::string_view(p, n);
            return line;
        case SHADOW_TOO_LONG:
            out = std::string_view(p, n);
            return too_long;
        case SHADOW_END:
            return end;
        case SHADOW_ERROR:
        case SHADOW_MORE: // not from a descriptor
            break;
        }
        return error;
    }

private:
    shadow_reader r_;
};

// One line of a password file taken apart. name and hash point into the
// line.
struct shadow_entry {
    enum kind_t { blank, no_colon, entry } kind = blank;
    std::string_view name; // the first field
    // The second field, up to the next ':' or the end of the line. Lock
    // marks before a "$sha1$" hash are not part of it: they are in lock.
    std::string_view hash;
    std::string_view lock; // the '!' and '*' before a "$sha1$" hash, or empty
};

// Takes a line apart: a final '\r' is dropped, an empty line is blank and
// a line without ':' is no entry. A hash field that starts with '!' or
// '*' marks, as usermod -L and passwd -l leave them, followed by "$sha1$"
// is a locked $sha1$ hash; any other field is kept whole.
inline shadow_entry split_shadow_line(std::string_view line)
{
    ::shadow_entry c;
    shadow_split_line(line.data(), line.size(), &c);
    shadow_entry e;
    if (c.kind == ::shadow_entry::SHADOW_BLANK)
        return e;
    if (c.kind == ::shadow_entry::SHADOW_NO_COLON) {
        e.kind = shadow_entry::no_colon;
        return e;
    }
    e.kind = shadow_entry::entry;
    e.name = std::string_view(c.name, c.name_len);
    e.hash = std::string_view(c.hash, c.hash_len);
    e.lock = std::string_view(c.lock, c.lock_len);
    return e;
}

} // namespace sha1crypt_cli
