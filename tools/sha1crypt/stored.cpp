// SPDX-License-Identifier: MIT
// The stored hash string, from the command line or a file.
#include "stored.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "password.h"

namespace sha1crypt_cli {

int get_stored(const command_spec &cmd, const options &opt, bool stdin_taken,
               std::string &stored)
{
    if (opt.hash_file == nullptr) {
        if (opt.operand_count != 1)
            return usage_error(&cmd, "missing HASH (or --hash-file FILE)");
        stored = opt.operands[0];
        return exit_ok;
    }
    if (opt.operand_count != 0)
        return usage_error(&cmd, "HASH and --hash-file exclude each other");
    const bool from_stdin = std::strcmp(opt.hash_file, "-") == 0;
    if (from_stdin && stdin_taken)
        return usage_error(&cmd, "--hash-file - reads standard input, which "
                                 "the password then needs: give it with "
                                 "--password-fd or --password-file");
    std::string what = "standard input";
    if (!from_stdin) {
        what = "'";
        what += shown(opt.hash_file);
        what += '\'';
    }
    int fd = STDIN_FILENO;
    if (!from_stdin) {
        fd = open(opt.hash_file, O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            complain("cannot open the hash file %s: %s", what.c_str(),
                     std::strerror(errno));
            return exit_system;
        }
    }
    // A hash string is under a hundred characters; a longer first line is
    // no hash string, and reading stops soon after.
    secret_buffer line;
    const read_result r = read_line(fd, line, 4096);
    const int saved = errno;
    if (!from_stdin)
        close(fd);
    switch (r) {
    case read_result::ok:
        stored.assign(line.data(), line.size());
        return exit_ok;
    case read_result::no_line:
        complain("no hash string: %s is empty", what.c_str());
        return exit_malformed;
    case read_result::has_nul:
    case read_result::too_long:
        complain("not a $sha1$ hash string: the first line of %s %s",
                 what.c_str(),
                 r == read_result::has_nul ? "holds a NUL byte"
                                           : "is over 4096 bytes");
        return exit_malformed;
    case read_result::io_error:
        complain("cannot read the hash file %s: %s", what.c_str(),
                 std::strerror(saved));
        return exit_system;
    case read_result::no_memory:
        complain("out of memory reading the hash file");
        return exit_system;
    }
    return exit_system;
}

std::string written_count(const char *s)
{
    const char *p = s + std::strlen("$sha1$");
    const char *end = std::strchr(p, '$');
    return shown(p, end != nullptr ? size_t(end - p) : std::strlen(p), 20);
}

} // namespace sha1crypt_cli
