// SPDX-License-Identifier: MIT
// Fuzz target: the name:password line reader of `sha1crypt hash --batch`
// (tools/sha1crypt/lines.cpp), fed in pieces as read(2) would give them.
//
// Input: a byte for the longest line (0 to 255 bytes), a byte of flags
// (bit 0: --allow-empty), a byte that picks the piece sizes, then the
// stream. The stream goes to line_reader in pieces of 1 to 128 bytes, and
// the lines it hands out must be those of a plain split of the whole
// stream: numbered from 1, cut at each '\n', with that '\n' and a '\r'
// before it removed and nothing else (a last line without '\n' keeps its
// '\r'), and a line of more bytes than the limit before its '\n' handed
// out once as too long. Each line then split by split_entry gives a name
// without ':' and a password that rebuild the line, or a refusal whose
// reason holds for the line.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "lines.h"

using sha1crypt_cli::entry_fields;
using sha1crypt_cli::input_line;
using sha1crypt_cli::line_reader;

namespace {

struct line {
    size_t number;
    bool too_long;
    std::string text;
    bool operator==(const line &) const = default;
};

// The lines of the whole stream, split in one go.
std::vector<line> plain_split(std::string_view s, size_t line_max)
{
    std::vector<line> out;
    size_t number = 0;
    while (!s.empty()) {
        const size_t nl = s.find('\n');
        std::string_view raw = s.substr(0, nl);
        s.remove_prefix(nl == std::string_view::npos ? s.size() : nl + 1);
        ++number;
        if (raw.size() > line_max) {
            out.push_back({number, true, {}});
            continue;
        }
        if (nl != std::string_view::npos && !raw.empty() && raw.back() == '\r')
            raw.remove_suffix(1);
        out.push_back({number, false, std::string(raw)});
    }
    return out;
}

void check_entry(const std::string &text, bool allow_empty)
{
    entry_fields e;
    const char *why = sha1crypt_cli::split_entry(text.data(), text.size(),
                                                 allow_empty, e);
    const size_t colon = text.find(':');
    if (why == nullptr) {
        FUZZ_CHECK(text.find('\0') == std::string::npos);
        FUZZ_CHECK(e.name_len > 0 && e.name_len == colon);
        FUZZ_CHECK(e.name_len + 1 + e.pw_len == text.size());
        FUZZ_CHECK(e.pw_len > 0 || allow_empty);
        return;
    }
    const std::string_view reason(why);
    if (reason == "holds a NUL byte")
        FUZZ_CHECK(text.find('\0') != std::string::npos);
    else if (reason.starts_with("has no ':'"))
        FUZZ_CHECK(colon == std::string::npos);
    else if (reason == "has an empty name")
        FUZZ_CHECK(colon == 0);
    else if (reason.starts_with("has an empty password"))
        FUZZ_CHECK(!allow_empty && colon + 1 == text.size());
    else
        FUZZ_CHECK(false); // a password over 64 MiB cannot come from here
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    const size_t line_max = data[0];
    const bool allow_empty = (data[1] & 1) != 0;
    uint32_t state = data[2];
    const std::string_view stream(reinterpret_cast<const char *>(data) + 3,
                                  size - 3);

    line_reader reader(line_max);
    std::vector<line> got;
    input_line l;
    auto drain = [&] {
        while (reader.next(l)) {
            FUZZ_CHECK(l.too_long ? l.len == 0 : l.len <= line_max);
            got.push_back({l.number, l.too_long,
                           l.too_long ? std::string()
                                      : std::string(l.text, l.len)});
        }
    };
    for (size_t at = 0; at < stream.size();) {
        state = state * 1103515245u + 12345u;
        size_t piece = 1 + (state >> 16) % 128;
        if (piece > stream.size() - at)
            piece = stream.size() - at;
        char *to = reader.space(piece);
        FUZZ_CHECK(to != nullptr);
        std::memcpy(to, stream.data() + at, piece);
        reader.take(piece);
        at += piece;
        drain();
    }
    FUZZ_CHECK(reader.space(1) != nullptr);
    reader.take(0);
    drain();
    FUZZ_CHECK(got == plain_split(stream, line_max));

    for (const line &g : got)
        if (!g.too_long)
            check_entry(g.text, allow_empty);
    return 0;
}
