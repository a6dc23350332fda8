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

bool line_reader::next(input_line &l)
{
    const char *p = nullptr;
    size_t n = 0;
    switch (shadow_reader_line(&r_, &p, &n)) {
    case SHADOW_LINE:
        // A line's end is its '\n' and a '\r' just before it; a last line
        // with no '\n' keeps its '\r'.
        l = input_line{r_.lines, p,
                       r_.newline ? without_line_end(p, n + 1) : n, false};
        return true;
    case SHADOW_TOO_LONG:
        l = input_line{r_.lines, nullptr, 0, true};
        return true;
    case SHADOW_END:
    case SHADOW_MORE:
    case SHADOW_ERROR:
        break;
    }
    return false;
}

} // namespace sha1crypt_cli
