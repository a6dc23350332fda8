// SPDX-License-Identifier: MIT
// Password files of /etc/shadow's shape, as audit and verify --user read
// them: lines from a descriptor, each at most a set length, and each taken
// apart into the account name and its hash field.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sha1crypt_cli {

// The longest line kept; a password file's lines are far shorter.
constexpr size_t shadow_line_max = 64 * 1024;

// Lines of a descriptor, read with read(2) in blocks of block bytes (at
// most 16384). A line longer than line_max bytes, its '\n' not counted, is
// reported as too_long and skipped to its end, so that memory stays near
// line_max whatever the input.
class fd_line_reader {
public:
    explicit fd_line_reader(int fd, size_t line_max = shadow_line_max,
                         size_t block = 16384);

    enum result { line, too_long, end, error };

    // The next line without its '\n' (the last one may have none), valid
    // until the next call. After error, errno says why.
    result next(std::string_view &out);

private:
    int fd_;
    size_t line_max_;
    size_t block_;
    std::string buf_;
    size_t pos_ = 0;
    bool eof_ = false;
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
shadow_entry split_shadow_line(std::string_view line);

} // namespace sha1crypt_cli
