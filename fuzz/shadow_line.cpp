// SPDX-License-Identifier: MIT
// Fuzz target: the sha1crypt command's reader of /etc/shadow-shaped
// files (audit, verify --user): fd_line_reader over a descriptor, then
// split_shadow_line on each line.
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
// when "$sha1$" follows them; every part points into the line.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "../tools/sha1crypt/shadow_file.h"
#include "fuzz_check.h"

using namespace sha1crypt_cli;

namespace {

bool inside(std::string_view part, std::string_view whole)
{
    return part.empty() || (part.data() >= whole.data() &&
                            part.data() + part.size() <=
                                whole.data() + whole.size());
}

void check_split(std::string_view line)
{
    const shadow_entry e = split_shadow_line(line);
    std::string_view rest = line;
    if (!rest.empty() && rest.back() == '\r')
        rest.remove_suffix(1);
    if (rest.empty()) {
        FUZZ_CHECK(e.kind == shadow_entry::blank);
        return;
    }
    const size_t colon = rest.find(':');
    if (colon == std::string_view::npos) {
        FUZZ_CHECK(e.kind == shadow_entry::no_colon);
        return;
    }
    FUZZ_CHECK(e.kind == shadow_entry::entry);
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

    fd_line_reader lines(fd, line_max, block);
    for (const std::string_view w : want) {
        std::string_view got;
        const fd_line_reader::result r = lines.next(got);
        if (w.size() > line_max) {
            FUZZ_CHECK(r == fd_line_reader::too_long);
            continue;
        }
        FUZZ_CHECK(r == fd_line_reader::line);
        FUZZ_CHECK(got == w);
        check_split(got);
    }
    std::string_view got;
    FUZZ_CHECK(lines.next(got) == fd_line_reader::end);
    FUZZ_CHECK(lines.next(got) == fd_line_reader::end);
    close(fd);
    return 0;
}
