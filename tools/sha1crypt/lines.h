// SPDX-License-Identifier: MIT
// Lines of input: where a line ends, and name:password lines taken apart.
// No threads, no I/O: the batch reader feeds it what read(2) gave, and a
// fuzz target feeds it the same way.
#pragma once

#include <cstddef>

#include "sha1crypt_shadow.h"

namespace sha1crypt_cli {

// The length of a line without its end. n counts the line's bytes up to and
// including its '\n' when it has one; that '\n' and a '\r' just before it
// are removed, nothing else. A last line with no '\n' keeps a final '\r':
// it is part of the password, whether one password or many are read.
size_t without_line_end(const char *line, size_t n);

// A name:password line taken apart: the name is line[0, name_len), the
// password starts at line + name_len + 1 and runs to the end of the line.
struct entry_fields {
    size_t name_len = 0;
    size_t pw_len = 0;
};

// Splits a line (without its end) at its first ':'. Returns null when it
// gives an entry to hash, else why not, to follow "line N ": a NUL byte,
// no ':', an empty name, a password longer than password_max, or an empty
// one when allow_empty is not set.
const char *split_entry(const char *line, size_t n, bool allow_empty,
                        entry_fields &e);

// One line as line_reader hands it out.
struct input_line {
    size_t number = 0;          // from 1
    const char *text = nullptr; // without its end; valid until space()
    size_t len = 0;
    bool too_long = false;      // over line_max bytes: text is empty
};

// The shared line reader (lib/shadow) over a stream that arrives in pieces
// of any size. A line of more than line_max bytes before its '\n' is handed
// out once, as too_long, as soon as that much of it has come, and the rest
// of it is dropped as it comes: the buffer never holds much more than
// line_max bytes plus what was read last. Everything it held is wiped.
class line_reader {
public:
    explicit line_reader(size_t line_max)
    {
        shadow_reader_init(&r_, -1, line_max, 0);
    }
    line_reader(const line_reader &) = delete;
    line_reader &operator=(const line_reader &) = delete;
    ~line_reader() { shadow_reader_free(&r_); }

    // Room for n bytes to be read into, after the input kept so far; null
    // when out of memory. Lines handed out before are no longer valid.
    char *space(size_t n) { return shadow_reader_space(&r_, n); }

    // Takes got bytes just written at space(); 0 marks the end of input.
    void take(size_t got) { shadow_reader_take(&r_, got); }

    // The next line, when a whole one has come (or the input has ended
    // after a last line without '\n'): true and l set; false until more
    // input is taken.
    bool next(input_line &l);

private:
    shadow_reader r_;
};

} // namespace sha1crypt_cli
