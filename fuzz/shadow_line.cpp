// SPDX-License-Identifier: MIT
// Fuzz target: the reader of /etc/shadow-shaped files that the sha1crypt
// command (audit, verify --user) and the PAM module share: shadow_reader
// over a descriptor, shadow_split_line on each line, and shadow_find_entry
// for the first line's name.
//
// Input: a byte choosing the line limit (1 to 64, so that the limit is met
// often), a byte choosing the read(2) block size (1 to 32, so that lines
// and the limit fall across blocks), then the file. The file is served
// from a memfd.
//
// Checked against the file split at every '\n' (a last line may have
// none): the reader gives each line in order, too_long exactly for those
// over the limit, then end, and end again. Each line taken apart: a final
// '\r' dropped; blank exactly when nothing is left, no entry exactly when
// no ':' is; else the name is all before the first ':', and the lock marks
// and the hash together are the second field, up to the next ':' or the
// end; lock marks are one or more '!' or '*' and are split off exactly
// when "$sha1$" follows them; every part points into the line. A line over
// the limit comes with its first part. The lookup gives the field of the
// first line of that name, a fault when that line is too long to keep (a
// later line of the name never stands in for it), or no user.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "sha1crypt_shadow.h"
#include "fuzz_check.h"

namespace {

bool inside(std::string_view part, std::string_view whole)
{
    return part.empty() || (part.data() >= whole.data() &&
                            part.data() + part.size() <=
                                whole.data() + whole.size());
}

struct parts {
    decltype(shadow_entry::kind) kind;
    std::string_view name, hash, lock;
};

parts split(std::string_view line)
{
    shadow_entry c;
    shadow_split_line(line.data(), line.size(), &c);
    if (c.kind != shadow_entry::SHADOW_ENTRY)
        return {c.kind, {}, {}, {}};
    return {c.kind, {c.name, c.name_len}, {c.hash, c.hash_len},
            {c.lock, c.lock_len}};
}

void check_split(std::string_view line)
{
    const parts e = split(line);
    std::string_view rest = line;
    if (!rest.empty() && rest.back() == '\r')
        rest.remove_suffix(1);
    if (rest.empty()) {
        FUZZ_CHECK(e.kind == shadow_entry::SHADOW_BLANK);
        return;
    }
    const size_t colon = rest.find(':');
    if (colon == std::string_view::npos) {
        FUZZ_CHECK(e.kind == shadow_entry::SHADOW_NO_COLON);
        return;
    }
    FUZZ_CHECK(e.kind == shadow_entry::SHADOW_ENTRY);
    FUZZ_CHECK(inside(e.name, line) && inside(e.hash, line) &&
               inside(e.lock, line));
    FUZZ_CHECK(e.name == rest.substr(0, colon));
    std::string_view field = rest.substr(colon + 1);
    field = field.substr(0, field.find(':'));
    FUZZ_CHECK(std::string(e.lock) + std::string(e.hash) == field);
    size_t marks = 0;
    while (marks < field.size() &&
           (field[marks] == '!' || field[marks] == '*'))
        ++marks;
    const bool locked =
        marks > 0 && field.substr(marks).substr(0, 6) == "$sha1$";
    FUZZ_CHECK(e.lock.size() == (locked ? marks : 0));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const size_t line_max = 1 + data[0] % 64;
    const size_t block = 1 + data[1] % 32;
    const std::string_view file(reinterpret_cast<const char *>(data) + 2,
                                size - 2);

    const int fd = memfd_create("shadow_line", MFD_CLOEXEC);
    FUZZ_CHECK(fd >= 0);
    for (size_t done = 0; done < file.size();) {
        const ssize_t put = write(fd, file.data() + done, file.size() - done);
        FUZZ_CHECK(put > 0);
        done += size_t(put);
    }
    FUZZ_CHECK(lseek(fd, 0, SEEK_SET) == 0);

    std::vector<std::string_view> want;
    for (size_t at = 0; at < file.size();) {
        const size_t nl = file.find('\n', at);
        const size_t stop = nl == std::string_view::npos ? file.size() : nl;
        want.push_back(file.substr(at, stop - at));
        at = stop + 1;
    }

    shadow_reader lines;
    shadow_reader_init(&lines, fd, line_max, block);
    for (const std::string_view w : want) {
        const char *p = nullptr;
        size_t n = 0;
        const shadow_read r = shadow_reader_next(&lines, &p, &n);
        if (w.size() > line_max) {
            // Handed out with its first part: more than the limit, and no
            // more than the line.
            FUZZ_CHECK(r == SHADOW_TOO_LONG);
            FUZZ_CHECK(n > line_max && n <= w.size() &&
                       std::string_view(p, n) == w.substr(0, n));
            continue;
        }
        FUZZ_CHECK(r == SHADOW_LINE);
        FUZZ_CHECK(std::string_view(p, n) == w);
        check_split(std::string_view(p, n));
    }
    const char *p = nullptr;
    size_t n = 0;
    FUZZ_CHECK(shadow_reader_next(&lines, &p, &n) == SHADOW_END);
    FUZZ_CHECK(shadow_reader_next(&lines, &p, &n) == SHADOW_END);
    shadow_reader_free(&lines);

    // The lookup, for the name of the first entry whose name holds no NUL,
    // with the same limit: the field of the first line of that name, or a
    // fault at a line too long to keep that bears it, or no user.
    std::string user;
    bool named = false;
    for (const std::string_view w : want) {
        const parts e = split(w);
        if (e.kind == shadow_entry::SHADOW_ENTRY &&
            e.name.find('\0') == std::string_view::npos) {
            user.assign(e.name);
            named = true;
            break;
        }
    }
    if (named) {
        shadow_find expect_find = SHADOW_NO_USER;
        std::string expect;
        size_t expect_line = 0;
        for (size_t i = 0; i < want.size(); ++i) {
            const std::string_view w = want[i];
            const std::string_view name = w.substr(0, w.find(':'));
            if (w.size() > line_max) {
                // A name cut where the reader stops keeping the line may
                // be the user's: too close to call here.
                if (name.size() > line_max && user.size() > line_max &&
                    std::string_view(user).substr(0, line_max + 1) ==
                        name.substr(0, line_max + 1))
                    return close(fd), 0;
                if (w.find(':') != std::string_view::npos && name == user) {
                    expect_find = SHADOW_LINE_LONG;
                    expect_line = i + 1;
                    break;
                }
                continue;
            }
            const parts e = split(w);
            if (e.kind == shadow_entry::SHADOW_ENTRY && e.name == user) {
                expect = std::string(e.lock) + std::string(e.hash);
                expect_find = SHADOW_FOUND;
                expect_line = i + 1;
                break;
            }
        }
        FUZZ_CHECK(lseek(fd, 0, SEEK_SET) == 0);
        char field[128];
        size_t line_no = 99;
        const shadow_find f = shadow_find_entry(fd, user.c_str(), line_max,
                                                field, sizeof field, &line_no);
        if (expect_find == SHADOW_FOUND && expect.size() >= sizeof field)
            expect_find = SHADOW_FIELD_LONG;
        FUZZ_CHECK(f == expect_find);
        FUZZ_CHECK(line_no == expect_line);
        if (f == SHADOW_FOUND)
            FUZZ_CHECK(std::string_view(field, expect.size()) == expect &&
                       field[expect.size()] == '\0');
    }
    close(fd);
    return 0;
}
